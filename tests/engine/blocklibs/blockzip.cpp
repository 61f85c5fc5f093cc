// A zip library of the design's first form: ZpInit, ZpSetOptions,
// ZpGetOptions, ZpArchive with its block of 1024 name slots, and
// ZpSetFinalCheck, but no ZpArchiveList. It hands every call to the real
// library, so the engine meets a library that takes 1023 names at most.
#include <brmz320.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

void* Real(const char* name)
{
    static void* library = dlopen(BRMZ320_REAL_PATH, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol)
        std::abort();
    return symbol;
}

template <typename F>
F RealFunction(const char* name)
{
    return reinterpret_cast<F>(Real(name));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t ZpInit(const BrmZipCallbacks* callbacks)
{
    return RealFunction<decltype(&ZpInit)>("ZpInit")(callbacks);
}

__attribute__((visibility("default"))) int32_t ZpSetOptions(const BrmZipOptions* options)
{
    return RealFunction<decltype(&ZpSetOptions)>("ZpSetOptions")(options);
}

__attribute__((visibility("default"))) BrmZipOptions ZpGetOptions(void)
{
    return RealFunction<decltype(&ZpGetOptions)>("ZpGetOptions")();
}

__attribute__((visibility("default"))) int32_t ZpArchive(int32_t count, const char* archivePath, char** names)
{
    return RealFunction<decltype(&ZpArchive)>("ZpArchive")(count, archivePath, names);
}

__attribute__((visibility("default"))) int32_t ZpSetFinalCheck(BrmZipFinalCheck check)
{
    return RealFunction<decltype(&ZpSetFinalCheck)>("ZpSetFinalCheck")(check);
}

} // extern "C"
