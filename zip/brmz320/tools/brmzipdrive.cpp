// brmzipdrive: one ZpArchive call through libbrmz320.so, loaded by file name
// as Tarnel loads it. For the benchmark and for trying the library by hand.
//
//   brmzipdrive [-0..-9] [-r|-R] [-q] [-P password] [-D] [-j] LIBRARY ARCHIVE NAME...
//
// Prints the library's messages on standard output and exits with its result.

#include "brmz320.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_password;

int32_t printText(const char* text, uint32_t count)
{
    // At once: a caller watching the output sees each file as it starts.
    fwrite(text, 1, count, stdout);
    fflush(stdout);
    return 0;
}

// Leaves the buffer as it came; ZipJob::askComment has put the archive's old comment there.
int32_t comment(char*)
{
    return 1;
}

int32_t password(char* buffer, int32_t size, const char*, const char*)
{
    // Without -P the answer is a refusal, on which ZipJob::askPassword ends the job with
    // BRMZ_PARMS. A password longer than the buffer is cut by snprintf to size - 1 bytes.
    if (g_password.empty() || size < 1)
        return 1;
    std::snprintf(buffer, size_t(size), "%s", g_password.c_str());
    return 0;
}

int32_t service(const char*, uint32_t)
{
    // ZipJob stops the job on 1, so 0 lets every file through.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    BrmZipOptions options = {};
    options.level = '6';
    options.date = options.rootFolder = options.tempFolder = "";
    int i = 1;
    // A lone "-" ends the options just as the first word without a dash does.
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        const char* a = argv[i];
        if (a[1] >= '0' && a[1] <= '9' && !a[2])
            options.level = a[1];
        else if (!std::strcmp(a, "-r"))
            options.recurse = 1;
        else if (!std::strcmp(a, "-R"))
            options.recurse = 2;
        else if (!std::strcmp(a, "-q"))
            options.quiet = 1;
        else if (!std::strcmp(a, "-D"))
            options.noFolderEntries = 1;
        else if (!std::strcmp(a, "-j"))
            options.junkFolderNames = 1;
        else if (!std::strcmp(a, "-S"))
            options.includeSystemAndHidden = 1;
        else if (!std::strcmp(a, "-P") && i + 1 < argc) {
            // The password is the next argument, so i moves one further here and the loop's own
            // step then passes it. As the last argument, -P finds no value and falls through to
            // the unknown option.
            options.encrypt = 1;
            g_password = argv[++i];
        } else {
            std::fprintf(stderr, "brmzipdrive: unknown option %s\n", a);
            return 2;
        }
    }
    // The library, the archive and at least one name must be left.
    if (argc - i < 3) {
        std::fprintf(stderr, "usage: brmzipdrive [-0..-9] [-r|-R] [-q] [-S] [-D] [-j] [-P password] LIBRARY ARCHIVE NAME...\n");
        return 2;
    }
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "brmzipdrive: %s\n", dlerror());
        return 2;
    }
    using Init = int32_t (*)(const BrmZipCallbacks*);
    using SetOptions = int32_t (*)(const BrmZipOptions*);
    using Archive = int32_t (*)(int32_t, const char*, char**);
    auto init = reinterpret_cast<Init>(dlsym(library, "ZpInit"));
    auto setOptions = reinterpret_cast<SetOptions>(dlsym(library, "ZpSetOptions"));
    auto archive = reinterpret_cast<Archive>(dlsym(library, "ZpArchive"));
    if (!init || !setOptions || !archive) {
        std::fprintf(stderr, "brmzipdrive: %s lacks the zip functions\n", argv[i]);
        return 2;
    }
    const char* archivePath = argv[i + 1];
    // At most 1023 names are passed on, which leaves a slot for the empty string set after the
    // last of them.
    std::vector<char*> names(1024, nullptr);
    static char empty[1] = {0};
    int count = 0;
    for (int k = i + 2; k < argc && count < 1023; ++k)
        names[size_t(count++)] = argv[k];
    names[size_t(count)] = empty;

    BrmZipCallbacks callbacks = {printText, comment, password, service};
    // The archive call takes neither callbacks nor options as arguments, so both are handed over
    // before it.
    init(&callbacks);
    setOptions(&options);
    const int32_t result = archive(count, archivePath, names.data());
    fflush(stdout);
    return int(result);
}
