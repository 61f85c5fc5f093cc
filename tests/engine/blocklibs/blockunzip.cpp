// An unzip library of the design's first form: Wiz_SingleEntryUnzip with
// lists in the block of 1024 slots, Wiz_Validate and UzpVersion2, but no
// Wiz_SingleEntryUnzipList. It hands every call to the real library.
#include <brmuz320.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

template <typename F>
F RealFunction(const char* name)
{
    static void* library = dlopen(BRMUZ320_REAL_PATH, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol)
        std::abort();
    return reinterpret_cast<F>(symbol);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t Wiz_SingleEntryUnzip(int32_t includeCount, char** includeNames,
                                                                     int32_t excludeCount, char** excludeNames,
                                                                     const BrmUnzipOptions* options,
                                                                     BrmUnzipCallbacks* callbacks)
{
    // The block holds 1023 names: a caller that sent more has lost them.
    if (includeCount > BRMUZ_MAX_NAMES || excludeCount > BRMUZ_MAX_NAMES)
        std::abort();
    return RealFunction<decltype(&Wiz_SingleEntryUnzip)>("Wiz_SingleEntryUnzip")(
        includeCount, includeNames, excludeCount, excludeNames, options, callbacks);
}

__attribute__((visibility("default"))) int32_t Wiz_Validate(const char* archivePath, int32_t allCodes)
{
    return RealFunction<decltype(&Wiz_Validate)>("Wiz_Validate")(archivePath, allCodes);
}

__attribute__((visibility("default"))) void UzpVersion2(BrmUnzipVersion* version)
{
    RealFunction<decltype(&UzpVersion2)>("UzpVersion2")(version);
}

} // extern "C"
