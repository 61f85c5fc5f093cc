// The exported functions of the unzip library; everything else is hidden.
#include "brmuz320.h"

#include "unzipper.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The version levels this library answers for: those of the Info-ZIP UnZip
// whose options, codes and messages it keeps.
constexpr BrmVersionBytes kUnzipLevel = {6, 0, 0, 0};
// Both levels go out unchanged through UzpVersion2(), so a change here alters what a host program
// is told.
constexpr BrmVersionBytes kZipInfoLevel = {3, 0, 0, 0};
constexpr char kReleaseDate[] = "22 December 2026";
constexpr uint32_t kFlagUsesZlib = 0x2;

// One callback for the whole process: null until Wiz_SetConfirm() stores one, then handed to the
// Unzipper that an unzip call builds.
BrmUnzipConfirm g_confirm = nullptr;

// N is deduced from the array itself, so a plain pointer does not compile. Text that is too long
// is cut: a 10-byte field takes 9 characters and the terminator. Bytes after the terminator keep
// their old contents.
template <size_t N>
void putText(char (&field)[N], const char* text)
{
    const size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

} // namespace

extern "C" {

int32_t Wiz_SingleEntryUnzip(int32_t includeCount, char** includeNames, int32_t excludeCount,
                             char** excludeNames, const BrmUnzipOptions* options,
                             BrmUnzipCallbacks* callbacks)
{
    // Null structures and negative counts are turned away before the Unzipper constructor
    // dereferences or uses them.
    if (!options || !callbacks || includeCount < 0 || excludeCount < 0)
        return BRMUZ_PARAM;
    // Callers use the C interface, so an exception must not leave this function. Running out of
    // memory keeps its own code, and everything else becomes BRMUZ_BADERR.
    try {
        brmuz::Unzipper unzipper(includeCount, includeNames, excludeCount, excludeNames, *options, *callbacks,
                                 g_confirm);
        return unzipper.run();
    } catch (const std::bad_alloc&) {
        return BRMUZ_MEM;
    } catch (...) {
        return BRMUZ_BADERR;
    }
}

int32_t Wiz_SingleEntryUnzipList(int32_t includeCount, char** includeNames, int32_t excludeCount,
                                 char** excludeNames, const BrmUnzipOptions* options,
                                 BrmUnzipCallbacks* callbacks)
{
    // The lists are read by their counts alone: the same call.
    return Wiz_SingleEntryUnzip(includeCount, includeNames, excludeCount, excludeNames, options, callbacks);
}

int32_t Wiz_Validate(const char* archivePath, int32_t allCodes)
{
    int32_t code;
    try {
        code = brmuz::Unzipper::validate(archivePath);
    } catch (const std::bad_alloc&) {
        code = BRMUZ_MEM;
    } catch (...) {
        code = BRMUZ_BADERR;
    }
    // With allCodes set, BRMUZ_WARN or BRMUZ_MEM reaches the caller as it is. Without it the
    // answer is yes or no: BRMUZ_WARN becomes BRMUZ_OK and BRMUZ_MEM becomes BRMUZ_NOZIP.
    if (allCodes)
        return code;
    return (code == BRMUZ_OK || code == BRMUZ_WARN) ? BRMUZ_OK : BRMUZ_NOZIP;
}

int32_t Wiz_SetConfirm(BrmUnzipConfirm confirm)
{
    g_confirm = confirm;
    return 1;
}

void UzpVersion2(BrmUnzipVersion* version)
{
    // The caller must set length before the call, as it tells how much room there is. A shorter
    // structure is left untouched; a longer one is filled only as far as this layout goes, and
    // length then reports that size.
    if (!version || version->length < sizeof(BrmUnzipVersion))
        return;
    version->length = sizeof(BrmUnzipVersion);
    version->flags = kFlagUsesZlib;
    putText(version->beta, "");
    putText(version->date, kReleaseDate);
    // zlibVersion() names the zlib loaded at run time, which can differ from the headers used to
    // build.
    putText(version->zlib, zlibVersion());
    version->unzip = kUnzipLevel;
    version->zipinfo = kZipInfoLevel;
    version->os2dll = kUnzipLevel;
    version->windll = kUnzipLevel;
}

} // extern "C"
