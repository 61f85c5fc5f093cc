// The exported functions of libbrmz320.so.

#include "brmz320.h"

#include "zipjob.h"
#include "zipjoboptions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace brmz {

namespace {

// zip's date forms: "mmddyyyy" or "yyyy-mm-dd", local midnight.
bool parseDate(const std::string& text, time_t& out)
{
    int day = 0, month = 0, year = 0;
    // The trailing %c is there to fail: a result of 3 means that the three numbers used up the
    // whole text. "2024-1-155" has the right length, but leaves its last 5 for tail, gives 4 and
    // is refused.
    char tail = 0;
    if (text.size() == 8 && std::sscanf(text.c_str(), "%2d%2d%4d%c", &month, &day, &year, &tail) == 3) {
    } else if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3) {
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970)
        return false;
    struct tm local = {};
    // struct tm counts years from 1900 and months from 0, so December 2024 is stored as 124 and
    // 11.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // -1 lets mktime work out whether summer time applies on that day; a fixed value would put
    // midnight an hour off for part of the year.
    local.tm_isdst = -1;
    out = mktime(&local);
    return out != time_t(-1);
}

std::string text(const char* value)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty text here.
    return value ? std::string(value) : std::string();
}

} // namespace

ZipJobOptions ZipJobOptions::fromRecord(const BrmZipOptions& record)
{
    ZipJobOptions options;
    options.rootFolder = text(record.rootFolder);
    options.tempFolder = text(record.tempFolder);
    options.encrypt = record.encrypt != 0;
    options.includeHidden = record.includeSystemAndHidden != 0;
    options.noFolderEntries = record.noFolderEntries != 0;
    options.noExtraFields = record.noExtraAttributes != 0;
    options.junkFolderNames = record.junkFolderNames != 0;
    options.verbose = record.verbose != 0;
    options.quiet = record.quiet != 0;
    options.move = record.move != 0;
    options.deleteEntries = record.deleteEntries != 0;
    options.update = record.update != 0;
    options.freshen = record.freshen != 0;
    options.latestTime = record.latestTime != 0;
    options.comment = record.comment != 0;
    // 2 selects patterns, any other nonzero value folders, and 0 neither.
    options.recurse = record.recurse == 2 ? Recurse::Patterns : record.recurse != 0 ? Recurse::Folders : Recurse::None;
    // When both flags are set, lfToCrlf wins.
    if (record.lfToCrlf)
        options.lineEnds = LineEnds::LfToCrLf;
    else if (record.crlfToLf)
        options.lineEnds = LineEnds::CrLfToLf;
    // The level is a character, not a number: '9' gives 9, and anything outside '0' to '9', a zero
    // byte included, gives 6.
    options.level = (record.level >= '0' && record.level <= '9') ? record.level - '0' : 6;
    // The date is parsed only when one of the two flags asks for it, so an unreadable date without
    // a flag is no error. With both flags set, includeAfterDate wins.
    if (record.includeAfterDate || record.excludeAfterDate) {
        time_t date = 0;
        if (!parseDate(text(record.date), date))
            options.badDate = true;
        else if (record.includeAfterDate)
            options.notBefore = date;
        else
            options.notAfter = date;
    }
    return options;
}

} // namespace brmz

namespace {

BrmZipCallbacks g_callbacks = {};
BrmZipFinalCheck g_finalCheck = nullptr;
BrmZipOptions g_options = {};
// These own the texts that the pointers in g_options refer to once ZpSetOptions has run.
std::string g_date, g_root, g_temp;

void setDefaults()
{
    g_options = BrmZipOptions();
    g_options.level = '6';
    g_options.date = g_options.rootFolder = g_options.tempFolder = "";
}

// Its constructor runs when the library is loaded, so the defaults are in place before the first
// exported call. It has to stay below g_options, which it fills.
struct Defaults
{
    Defaults() { setDefaults(); }
} g_defaults;

} // namespace

extern "C" {

BRMZ320_API int32_t ZpInit(const BrmZipCallbacks* callbacks)
{
    if (!callbacks)
        return 0;
    g_callbacks = *callbacks;
    return 1;
}

BRMZ320_API int32_t ZpSetOptions(const BrmZipOptions* options)
{
    if (!options)
        return 0;
    g_options = *options;
    // Copies: the caller's texts need not outlive this call.
    g_date = options->date ? options->date : "";
    g_root = options->rootFolder ? options->rootFolder : "";
    g_temp = options->tempFolder ? options->tempFolder : "";
    // The struct copy above brought in the caller's pointers; they are replaced only after all
    // three strings are assigned, as an assignment may move a string's characters.
    g_options.date = g_date.c_str();
    g_options.rootFolder = g_root.c_str();
    g_options.tempFolder = g_temp.c_str();
    return 1;
}

BRMZ320_API BrmZipOptions ZpGetOptions(void)
{
    // The change goes into a copy, so the stored options stay as they were set. The copy's text
    // pointers still refer to the library's strings, which the next ZpSetOptions may invalidate.
    BrmZipOptions options = g_options;
    options.encryptionSupported = 1;
    return options;
}

namespace {

// Both archive exports end here and differ only in maxNames. The options are converted anew for
// each job, and exceptions become return codes because they must not cross the C interface.
int32_t archive(int32_t count, const char* archivePath, char** names, size_t maxNames)
{
    try {
        brmz::ZipJob job(g_callbacks, brmz::ZipJobOptions::fromRecord(g_options), g_finalCheck);
        return job.run(count, archivePath, names, maxNames);
    } catch (const std::bad_alloc&) {
        return BRMZ_MEM;
    } catch (...) {
        return BRMZ_LOGIC;
    }
}

} // namespace

BRMZ320_API int32_t ZpArchive(int32_t count, const char* archivePath, char** names)
{
    return archive(count, archivePath, names, BRMZ_MAX_NAMES);
}

BRMZ320_API int32_t ZpArchiveList(int32_t count, const char* archivePath, char** names)
{
    return archive(count, archivePath, names, SIZE_MAX);
}

BRMZ320_API int32_t ZpSetFinalCheck(BrmZipFinalCheck check)
{
    g_finalCheck = check;
    return 1;
}

} // extern "C"
