// The benchmark's driver: one Wiz_SingleEntryUnzip through the library, loaded
// by file name from this program's folder as Tarnel loads it.
//   brmunzipdrive [-t|-l] [-o] [-q|-qq] [-a] [-P password] ARCHIVE [FOLDER]
// -a answers every service call "go on" through a confirm, as a caller that
// hands the questions on does (the library then goes ahead of the answers).
#include "brmuz320.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int32_t onPrint(const char* text, uint32_t count)
{
    std::fwrite(text, 1, count, stdout);
    return 0;
}

int32_t onReplace(const char*)
{
    return BRMUZ_DO_NOT_OVERWRITE;
}

std::string password;

// The one password given, then none: a wrong one ends the entry.
int32_t onPassword(char* buffer, int32_t size, const char*, const char*)
{
    if (password.empty() || size <= 0 || password.size() >= size_t(size))
        return 1;
    std::memcpy(buffer, password.c_str(), password.size() + 1);
    return 0;
}

int32_t onService(const char*, uint32_t)
{
    return 0;
}

int32_t onConfirm(uint32_t pending)
{
    return int32_t(pending);
}

unsigned long listed = 0;

void onMessage(uint32_t, uint32_t, int16_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, char, const char*,
               const char*, uint32_t, char)
{
    ++listed;
}

} // namespace

int main(int argc, char** argv)
{
    BrmUnzipOptions options;
    std::memset(&options, 0, sizeof options);
    options.useFolderNames = 1;
    bool ahead = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string flag = argv[arg];
        if (flag == "-t") options.test = 1;
        else if (flag == "-l") options.list = 1;
        else if (flag == "-o") options.overwrite = 1;
        else if (flag == "-q") options.quietLevel = 1;
        else if (flag == "-qq") options.quietLevel = 2;
        else if (flag == "-a") ahead = true;
        else if (flag == "-P" && arg + 1 < argc) password = argv[++arg];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[arg]);
            return 10;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: %s [-t|-l] [-o] [-q|-qq] [-a] [-P password] ARCHIVE [FOLDER]\n", argv[0]);
        return 10;
    }
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) < 0)
        return 10;
    std::string library = self;
    library = library.substr(0, library.rfind('/') + 1) + "libbrmuz320.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto unzip = handle ? reinterpret_cast<decltype(&Wiz_SingleEntryUnzip)>(dlsym(handle, "Wiz_SingleEntryUnzip")) : nullptr;
    if (!unzip) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 10;
    }
    options.archivePath = argv[arg];
    options.extractFolder = arg + 1 < argc ? argv[arg + 1] : "";
    BrmUnzipCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.print = onPrint;
    callbacks.replace = onReplace;
    callbacks.password = onPassword;
    callbacks.message = onMessage;
    if (ahead) {
        auto setConfirm = reinterpret_cast<decltype(&Wiz_SetConfirm)>(dlsym(handle, "Wiz_SetConfirm"));
        if (!setConfirm) {
            std::fprintf(stderr, "no Wiz_SetConfirm\n");
            return 10;
        }
        callbacks.service = onService;
        setConfirm(onConfirm);
    }
    const int32_t result = unzip(0, nullptr, 0, nullptr, &options, &callbacks);
    if (options.list)
        std::printf("%lu entries, %u bytes\n", listed, callbacks.totalSize);
    return result;
}
