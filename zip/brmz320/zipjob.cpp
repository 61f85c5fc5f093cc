/*
 * Runs one zip job from the check of its arguments to the installed archive, and answers with a
 * BRMZ code. run enters the root folder, and runChecked then takes the steps in a fixed order:
 * read the old archive, choose the items, check the room, ask for password and comment, write,
 * install. m_items is the state the steps share: collect fills it, plan decides what happens to
 * each item, addItems gives it its libzip index, and the item methods mark what was written or
 * failed. A writing may be repeated, so the marks for messages already given stay in the items
 * from one attempt to the next.
 */
#include "zipjob.h"

#include "archivefile.h"
#include "compressionqueue.h"
#include "entrydata.h"
#include "entrysource.h"

#include <plain/memory.h>
#include <plain/wildcard.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace brmz {

namespace {

// Stored low byte first, these ids read "UT" and "ux" in the archive.
constexpr uint16_t kExtendedTimestamp = 0x5455;
constexpr uint16_t kUnixOwner = 0x7875;

void putLittleEndian32(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = uint8_t(value >> (8 * i));
}

// The largest file the file system of folder holds, where it is one whose
// limit is known: FAT, through the kernel or a driver in user space, holds
// files up to 4 GiB - 1. (pathconf's FILESIZEBITS answers 32 for every file
// system the C library does not know, tmpfs and FUSE ones among them.)
uint64_t largestFile(const std::string& folder)
{
    constexpr unsigned long kFat = 0x4d44, kFuse = 0x65735546;
    struct statfs fs;
    // An unknown limit is given as UINT64_MAX, which no size in checkRoom exceeds, so a lookup
    // that fails does not refuse the job.
    if (statfs(folder.c_str(), &fs) != 0)
        return UINT64_MAX;
    if ((unsigned long)fs.f_type == kFat)
        return 0xFFFFFFFFu;
    struct stat st;
    if ((unsigned long)fs.f_type != kFuse || stat(folder.c_str(), &st) != 0)
        return UINT64_MAX;
    // The driver's name is in the mount table: "... major:minor ... - fuse.NAME ...".
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table)
        return UINT64_MAX;
    // The third field of a mountinfo line has this same major:minor form, so the mount is found by
    // its device and no path has to be matched.
    const std::string device = std::to_string(major(st.st_dev)) + ':' + std::to_string(minor(st.st_dev));
    uint64_t largest = UINT64_MAX;
    char* line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, table) > 0) {
        char id[32], parent[32], numbers[64];
        if (std::sscanf(line, "%31s %31s %63s", id, parent, numbers) != 3 || device != numbers)
            continue;
        // The number of optional fields before the separator varies, so the type is looked for
        // after " - " and not by counting fields.
        const char* fields = std::strstr(line, " - ");
        char type[128] = {};
        if (fields && std::sscanf(fields + 3, "%127s", type) == 1
            && std::strcmp(type, "fuse.fusefat") == 0)
            largest = 0xFFFFFFFFu;
        // Further lines with this device are other mounts of the same file system.
        break;
    }
    std::free(line);
    std::fclose(table);
    return largest;
}

// Makes the root folder current for the call and gives the previous one back.
class CurrentFolder
{
public:
    // Kept as a descriptor, so fchdir finds the way back even if the folder was renamed meanwhile.
    // When open fails, m_saved is -1 and the destructor leaves the current folder as it is.
    CurrentFolder() : m_saved(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~CurrentFolder()
    {
        if (m_changed && m_saved >= 0 && fchdir(m_saved) != 0) {
            // Nothing more can be done: the folder we came from is gone.
        }
        if (m_saved >= 0)
            ::close(m_saved);
    }
    bool enter(const std::string& folder)
    {
        if (chdir(folder.c_str()) != 0)
            return false;
        m_changed = true;
        return true;
    }

private:
    int m_saved;
    bool m_changed = false;
};

bool patternMatches(const std::string& pattern, const std::string& name)
{
    // The whole name is tried first, so the pattern "sub/" matches the folder entry "sub/" as well
    // as "sub" does.
    if (brm::plain::WildcardMatch(pattern, name))
        return true;
    // "sub" names the folder entry "sub/" too.
    if (name.size() > 1 && name.back() == '/')
        return brm::plain::WildcardMatch(pattern, std::string_view(name).substr(0, name.size() - 1));
    return false;
}

} // namespace

ZipJob::ZipJob(const BrmZipCallbacks& callbacks, const ZipJobOptions& options, BrmZipFinalCheck finalCheck)
    : m_callbacks(callbacks)
    , m_finalCheck(finalCheck)
    , m_options(options)
    , m_reporter(callbacks.print, options.quiet, options.verbose)
{
}

ZipJob::~ZipJob()
{
    // The workers end before libzip's sources, which hand out their work.
    m_queue.reset();
    m_zip.reset();
    std::fill(m_password.begin(), m_password.end(), '\0');
}

// The argument checks all come before the folder is changed, so a call refused by them leaves the
// process as it was. A count of 0 passes even with a null list: collect or deleteEntries then
// decides whether anything is left to do.
int ZipJob::run(int count, const char* archivePath, char** names, size_t maxNames)
{
    if (!archivePath || !*archivePath) {
        m_reporter.error("Invalid command arguments", "no zip file name");
        return BRMZ_PARMS;
    }
    m_archivePath = archivePath;
    if (count < 0 || size_t(count) > maxNames) {
        m_reporter.error("Invalid command arguments", "too many names");
        return BRMZ_PARMS;
    }
    if (count > 0 && !names) {
        m_reporter.error("Invalid command arguments", "no name list");
        return BRMZ_PARMS;
    }
    for (int i = 0; i < count; ++i) {
        if (!names[i]) {
            m_reporter.error("Invalid command arguments", "missing name");
            return BRMZ_PARMS;
        }
    }
    if (m_options.badDate) {
        m_reporter.error("Invalid command arguments", "invalid date");
        return BRMZ_PARMS;
    }

    // Lives until run returns, as a relative archive path and relative names are looked up from
    // the root folder in every later step. The current folder belongs to the whole process, so
    // other threads see the change too.
    CurrentFolder folder;
    if (!m_options.rootFolder.empty() && !folder.enter(m_options.rootFolder)) {
        // errno is handed on first, before building the next message can overwrite it.
        m_reporter.ioError(errno);
        m_reporter.error("Invalid command arguments", "cannot change to " + m_options.rootFolder);
        return BRMZ_PARMS;
    }
    return runChecked(count, names);
}

// A step that gives anything but BRMZ_OK ends the job with that code. Password and comment are
// asked for after checkRoom, so nobody is asked for them in a job that cannot be written for lack
// of room.
int ZipJob::runChecked(int count, char** names)
{
    int result = openExisting();
    if (result != BRMZ_OK)
        return result;
    // Read once: the setting's store is a file.
    const CompressionQueue::Workers workers = CompressionQueue::defaultWorkers();
    m_workers = workers.count;
    m_adaptiveWorkers = workers.adaptive;
    if (m_options.deleteEntries)
        result = deleteEntries(count, names);
    else {
        result = collect(count, names);
        if (result == BRMZ_OK)
            result = plan();
    }
    if (result != BRMZ_OK)
        return result;
    // Set by plan when every item is up to date and no comment is to be changed: the job ends here
    // without a writing.
    if (m_onlyChecks)
        return BRMZ_NONE;
    result = checkRoom();
    if (result != BRMZ_OK)
        return result;
    result = askPassword();
    if (result != BRMZ_OK)
        return result;
    askComment();
    result = write();
    if (result != BRMZ_OK)
        return result;
    return finish();
}

// Copies what the later steps need of the old archive into members: index and time of each entry,
// the number of entries and the comment. The libzip handle is closed again before the return. No
// archive at the path is a success too, with m_existed left false.
int ZipJob::openExisting()
{
    m_archive = std::make_unique<ArchiveFile>(m_archivePath, m_options.tempFolder);
    if (!m_archive->openExisting()) {
        m_reporter.ioError(errno);
        m_reporter.error("Could not open for reading", m_archivePath);
        return BRMZ_OPEN;
    }
    m_existed = m_archive->exists();
    if (!m_existed)
        return BRMZ_OK;

    const struct stat& st = m_archive->existingStat();
    // An existing path that is empty or no regular file is not given to libzip; it keeps this code
    // and ends below in BRMZ_FORM.
    int zipError = ZIP_ER_NOZIP;
    brmzip::ZipArchive archive;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        zip_error_t error;
        zip_error_init(&error);
        // The source is ours until zip_open_from_source succeeds and libzip's from then on.
        // Without the release both would free it; after a failure the wrapper does.
        brmzip::ZipSource source(m_archive->createSource(&error));
        if (source) {
            archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
            if (archive)
                source.release(); // the archive's now
            else
                zipError = zip_error_code_zip(&error);
        }
        zip_error_fini(&error);
    }
    if (!archive) {
        // A failed read or seek points to a file that is cut short, which has a message and a code
        // of its own.
        if (zipError == ZIP_ER_READ || zipError == ZIP_ER_SEEK) {
            m_reporter.error("Unexpected end of zip file", m_archivePath);
            return BRMZ_EOF;
        }
        m_reporter.warning("missing end signature--probably not a zip file (did you");
        m_reporter.warning("remember to use binary mode when you transferred it?)");
        m_reporter.warning("(if you are trying to read a damaged archive try -F)");
        m_reporter.error("Zip file structure invalid", m_archivePath);
        return BRMZ_FORM;
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    // Counts every entry, those the loop below passes over included. dropStandIns computes places
    // in the written archive from this number, so the size of m_oldEntries cannot stand in for it.
    m_oldCount = size_t(std::max<zip_int64_t>(entries, 0));
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t st;
        // Raw bytes, without libzip's conversion to UTF-8: plan looks these names up by the exact
        // zipName.
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
            continue;
        // An entry without a time gets 0, so a file with any time after 1970 counts as newer in
        // plan.
        m_oldEntries.emplace(name, OldEntry{zip_uint64_t(i), (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0});
    }
    int length = 0;
    // The length comes separately because a comment may hold NUL bytes.
    if (const char* comment = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW))
        m_oldComment.assign(comment, size_t(std::max(length, 0)));
    // Gone before the file it reads from.
    archive.reset();
    // Reading is done through a fresh object when the archive is written.
    m_archive = std::make_unique<ArchiveFile>(m_archivePath, m_options.tempFolder);
    return BRMZ_OK;
}

int ZipJob::deleteEntries(int count, char** names)
{
    if (!m_existed) {
        m_reporter.warning(m_archivePath + " not found or empty");
        m_reporter.error("Nothing to do!", m_archivePath);
        return BRMZ_NONE;
    }
    // Sorted by index, so that deletions and their messages follow the order of the archive.
    std::vector<std::pair<zip_uint64_t, std::string>> byIndex;
    for (const auto& entry : m_oldEntries)
        byIndex.emplace_back(entry.second.index, entry.first);
    std::sort(byIndex.begin(), byIndex.end());

    // One flag for each entry, so that one matched by two patterns, as "a.txt" is by "a*" and
    // "*.txt", is deleted and reported once.
    std::vector<bool> doomed(byIndex.size(), false);
    for (int i = 0; i < count; ++i) {
        const std::string pattern = names[i];
        bool matched = false;
        for (size_t k = 0; k < byIndex.size(); ++k) {
            if (patternMatches(pattern, byIndex[k].second)) {
                doomed[k] = true;
                matched = true;
            }
        }
        if (!matched)
            m_reporter.warning("name not matched: " + pattern);
    }
    for (size_t k = 0; k < byIndex.size(); ++k) {
        if (doomed[k]) {
            m_oldToDelete.push_back(byIndex[k].first);
            m_deletedNames.push_back(byIndex[k].second);
        }
    }
    // With a comment to change the job goes on even when no name matched.
    if (m_oldToDelete.empty() && !m_options.comment) {
        m_reporter.error("Nothing to do!", m_archivePath);
        return BRMZ_NONE;
    }
    return BRMZ_OK;
}

int ZipJob::collect(int count, char** names)
{
    FileCollector collector(m_options, m_reporter);
    struct stat st;
    // The archive must not be packed into itself. Device and inode identify it under another path
    // too; when it does not exist yet there is nothing to exclude.
    if (stat(m_archivePath.c_str(), &st) == 0)
        collector.exclude(st.st_dev, st.st_ino);
    bool ok = true;
    if (m_options.recurse == ZipJobOptions::Recurse::Patterns) {
        std::vector<std::string> patterns;
        for (int i = 0; i < count; ++i)
            patterns.emplace_back(names[i]);
        ok = collector.addPatterns(patterns);
    } else {
        collector.listAhead(std::vector<std::string>(names, names + count), m_workers);
        for (int i = 0; i < count && ok; ++i)
            ok = collector.addName(names[i]);
    }
    if (!ok) {
        m_reporter.error("Invalid command arguments", "cannot repeat names in zip file");
        return BRMZ_PARMS;
    }
    m_items.reserve(m_items.size() + collector.candidates().size());
    for (Candidate& candidate : collector.candidates()) {
        Item item;
        item.file = std::move(candidate);
        m_items.push_back(std::move(item));
    }
    // An empty list is still a job when an existing archive is to get a comment; without an
    // archive there would be nothing to carry it.
    if (m_items.empty() && !(m_options.comment && m_existed)) {
        m_reporter.error("Nothing to do!", m_archivePath);
        return BRMZ_NONE;
    }
    return BRMZ_OK;
}

bool ZipJob::newer(time_t fileTime, time_t entryTime) const
{
    // Entry times have the two-second steps of the zip format.
    struct tm local;
    // An odd second is rounded down as in the entry: a file of 12:00:05 is stored as 12:00:04, and
    // without this step it would count as newer than its own entry at every update.
    if (localtime_r(&fileTime, &local))
        fileTime -= local.tm_sec & 1;
    return fileTime > entryTime;
}

// Decides what becomes of each collected item. Freshen drops names the archive lacks, freshen and
// update keep up-to-date ones as current, and what remains is added or replaces its old entry.
int ZipJob::plan()
{
    // Without an archive there is nothing to freshen, while update goes on and adds every file.
    if ((m_options.freshen || m_options.update) && !m_existed) {
        m_reporter.warning(m_archivePath + " not found or empty");
        if (m_options.freshen) {
            m_reporter.error("Nothing to do!", m_archivePath);
            return BRMZ_NONE;
        }
    }
    std::vector<Item> planned;
    planned.reserve(m_items.size());
    for (Item& item : m_items) {
        const auto old = m_oldEntries.find(item.file.zipName);
        const bool inArchive = old != m_oldEntries.end();
        if (m_options.freshen || m_options.update) {
            if (!inArchive && m_options.freshen)
                continue;
            if (inArchive && !newer(item.file.mtime, old->second.mtime)) {
                // Up to date in the archive: kept as it is (zip -m still
                // takes the file away).
                item.current = true;
                planned.push_back(std::move(item));
                continue;
            }
        }
        if (inArchive) {
            item.action = m_options.freshen ? Action::Freshen : Action::Update;
            // Marks the item as a replacement: writeAttempt deletes this entry when the item is
            // written, and itemFailed has the archive written again if the new file cannot be
            // read.
            item.oldIndex = zip_int64_t(old->second.index);
        } else {
            item.action = Action::Add;
        }
        if (!item.file.folder) {
            // Folders are not encrypted, so askPassword asks only when this is set.
            m_anyFile = true;
            // AT_EACCESS tests with the effective user and group, as opening the file will; the
            // plain test would use the real ones. The errno is kept in knownError, which leaves
            // the file out of the writing and its old entry in place.
            if (!item.file.openError && !item.file.readChecked && faccessat(AT_FDCWD, item.file.diskPath.c_str(), R_OK, AT_EACCESS) != 0)
                item.knownError = errno;
            else
                item.knownError = item.file.openError;
            // With level 0 or an empty file there is nothing to compress, so the method is settled
            // before the data is read.
            item.storeAtAdd = m_options.level == 0 || item.file.size == 0;
        }
        planned.push_back(std::move(item));
    }
    m_items = std::move(planned);

    const bool anyAction = std::any_of(m_items.begin(), m_items.end(), [](const Item& i) { return !i.current; });
    if (!anyAction && !m_options.comment)
        m_onlyChecks = true;
    return BRMZ_OK;
}

// Refuses a job that cannot fit before anything is written. The sum must be a lower bound: too low
// a figure merely lets the writing run into the limit itself, too high a one would refuse a job
// that fits.
int ZipJob::checkRoom()
{
    // The least the archive can take: every header of its entries and its
    // central directory, the bytes stored as they are, and what deflate
    // leaves of the others (it makes no data smaller than 1/1032 of itself).
    constexpr uint64_t kTimestampField = 9, kAesOverhead = 16 + 2 + 10 + 2 * 11;
    uint64_t least = 22 + 56 + 20; // end records, Zip64's included
    uint64_t entries = 0, nameBytes = 0;
    for (const Item& it : m_items) {
        if (it.current || it.knownError)
            continue;
        ++entries;
        nameBytes += it.file.zipName.size();
        // 30 bytes of local header and 46 of directory record, each followed by the name and the
        // extra field: "a.txt" with timestamps counts 76 + 10 + 18 = 104 bytes.
        least += 30 + 46 + 2 * it.file.zipName.size() + (m_options.noExtraFields ? 0 : 2 * kTimestampField);
        if (it.file.folder)
            continue;
        const bool stored = it.storeAtAdd && !m_options.encrypt;
        // A file of 1 MiB counts in full when stored and 1048576 / 1032 = 1016 bytes otherwise.
        // Stored files that are encrypted also take the smaller figure, which keeps the sum a
        // lower bound.
        least += stored ? it.file.size : it.file.size / 1032;
        if (m_options.encrypt)
            least += kAesOverhead;
    }
    // The temporary folder is checked where one is given, else the archive's own: "out/a.zip"
    // gives "out", "a.zip" gives "." and "/a.zip" gives "/".
    std::string folder = m_options.tempFolder;
    if (folder.empty()) {
        const size_t slash = m_archivePath.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_archivePath.substr(0, slash);
    }
    struct statvfs fs;
    // A file system that gives no size (some in user space) tells nothing
    // of its free space either.
    if (statvfs(folder.c_str(), &fs) == 0 && fs.f_blocks > 0) {
        // f_bfree includes the blocks reserved for root, f_bavail leaves them out. Both count in
        // units of f_frsize.
        const uint64_t free = uint64_t(geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
        if (least > free) {
            m_reporter.ioError(ENOSPC);
            m_reporter.error("Output file write failure", "the archive needs at least " + std::to_string(least)
                                                              + " bytes, " + std::to_string(free)
                                                              + " bytes are free there");
            return BRMZ_WRITE;
        }
    }
    {
        const uint64_t largest = largestFile(folder);
        if (least > largest) {
            m_reporter.ioError(EFBIG);
            m_reporter.error("Entry too big to split, read, or write",
                             "the archive needs at least " + std::to_string(least) + " bytes, files there hold at most "
                                 + std::to_string(largest) + " bytes");
            return BRMZ_BIG;
        }
    }
    // What writing holds for each entry (libzip's entry and directory
    // record, its source, the queue's job, the names again), and the work
    // prepared ahead: 16 MiB and 10 MiB a worker.
    const uint64_t need = entries * 640 + nameBytes * 3 + (uint64_t(16) << 20)
                          + uint64_t(std::max(m_workers, 1u)) * (uint64_t(10) << 20);
    // A negative answer counts as nothing left. For 1000 entries with names of 20 bytes and 4
    // workers, need is 640000 + 60000 bytes + 16 MiB + 40 MiB, which the message shows as 56 MiB.
    const uint64_t left = uint64_t(std::max<int64_t>(brm::plain::RemainingMemory(), 0));
    if (need > left) {
        m_reporter.error("Out of memory", "writing " + std::to_string(entries) + " entries needs about "
                                              + std::to_string(need >> 20) + " MiB, " + std::to_string(left >> 20)
                                              + " MiB are left");
        return BRMZ_MEM;
    }
    return BRMZ_OK;
}

int ZipJob::askPassword()
{
    if (!m_options.encrypt || !m_anyFile)
        return BRMZ_OK;
    // Asked once for the whole job, with the name of the first file to be written; all files are
    // encrypted with the same password.
    std::string firstName;
    for (const Item& item : m_items) {
        if (!item.file.folder && !item.current) {
            firstName = item.file.zipName;
            break;
        }
    }
    if (firstName.empty())
        return BRMZ_OK;
    char buffer[256] = {};
    // Starts as a refusal, so that a caller without a password callback gets BRMZ_PARMS and not an
    // archive without encryption.
    int32_t refused = 1;
    if (m_callbacks.password)
        refused = m_callbacks.password(buffer, int32_t(sizeof buffer), "Enter password: ", firstName.c_str());
    // The callback may have filled the buffer to its end; the NUL set here ends the string, so at
    // most 255 bytes count as the password.
    buffer[sizeof buffer - 1] = 0;
    m_password.assign(buffer, strnlen(buffer, sizeof buffer));
    std::memset(buffer, 0, sizeof buffer);
    if (refused != 0 || m_password.empty()) {
        m_password.clear();
        m_reporter.error("Invalid command arguments", "zero length password not allowed");
        return BRMZ_PARMS;
    }
    return BRMZ_OK;
}

void ZipJob::askComment()
{
    // writeEmpty takes its comment from m_comment even when nobody was asked, so the old one is
    // put there first.
    m_comment = m_oldComment;
    if (!m_options.comment || !m_callbacks.comment)
        return;
    std::vector<char> buffer(BRMZ_COMMENT_BUFFER, 0);
    // The callback finds the old comment in the buffer, with one byte kept for the ending NUL.
    std::memcpy(buffer.data(), m_oldComment.data(), std::min<size_t>(m_oldComment.size(), BRMZ_COMMENT_BUFFER - 1));
    m_callbacks.comment(buffer.data());
    buffer[BRMZ_COMMENT_BUFFER - 1] = 0;
    m_comment.assign(buffer.data(), strnlen(buffer.data(), BRMZ_COMMENT_BUFFER - 1));
    // writeAttempt sets the comment only on a difference; otherwise libzip keeps the one it read.
    m_commentChanged = m_comment != m_oldComment;
}

// Announces an item before it is written; false means that the caller's service callback has
// stopped the job.
bool ZipJob::startItem(size_t item)
{
    // Unreadable files with lower numbers get their messages first, and the service callback can
    // stop the job during these, hence the check that follows.
    reportKnownFailures(item);
    if (m_stopped)
        return false;
    m_nextToReport = item + 1;
    Item& it = m_items[item];
    // Announced in an earlier attempt: the item is written again without a second message or
    // service call.
    if (it.reported)
        return true;
    if (m_callbacks.service) {
        // The callback takes 32 bits. A larger size is given as 0xFFFFFFFF, since a plain cast
        // would turn 4 GiB into 0.
        const uint32_t size = uint32_t(std::min<uint64_t>(it.file.size, 0xFFFFFFFFu));
        if (m_callbacks.service(it.file.zipName.c_str(), size) == 1) {
            m_stopped = true;
            return false;
        }
    }
    // Indexed by the item's Action, so Add, Update and Freshen have to keep the values 0, 1 and 2.
    static const char* verbs[] = {"  adding", "updating", "freshening"};
    m_reporter.entryStart(verbs[int(it.action)], it.file.zipName);
    return true;
}

// m_nextToReport only moves forward here, so an item is looked at once in an attempt. startItem
// calls this for the items before its own, and writeAttempt with the full count for those behind
// the last one written.
void ZipJob::reportKnownFailures(size_t upTo)
{
    // Files known to be unreadable are not given to libzip; their messages
    // come where the file would have been.
    for (; m_nextToReport < upTo && !m_stopped; ++m_nextToReport) {
        Item& it = m_items[m_nextToReport];
        if (!it.knownError || it.reported)
            continue;
        // Keeps the messages from being given again when the archive is written another time.
        it.reported = true;
        if (m_callbacks.service) {
            const uint32_t size = uint32_t(std::min<uint64_t>(it.file.size, 0xFFFFFFFFu));
            if (m_callbacks.service(it.file.zipName.c_str(), size) == 1) {
                m_stopped = true;
                return;
            }
        }
        static const char* verbs[] = {"  adding", "updating", "freshening"};
        m_reporter.entryStart(verbs[int(it.action)], it.file.zipName);
        m_reporter.systemWarning(it.knownError);
        m_reporter.warning("could not open for reading: " + it.file.zipName);
    }
}

// The job number is the one addItems gave the file. Folders get no job there, so this may be
// called for files only.
std::unique_ptr<EntryData> ZipJob::takeData(size_t item)
{
    return m_queue->take(m_items[item].job);
}

void ZipJob::storeItem(size_t item)
{
    Item& it = m_items[item];
    // addItems has settled the method of these: stored, or with encryption libzip's default, as
    // the data is framed as deflate.
    if (it.storeAtAdd)
        return;
    // libzip reads the method of a new entry when it starts writing it, so
    // the method can still follow what deflate gave: stored when deflate did
    // not make the data smaller.
    zip_set_file_compression(m_zip.get(), zip_uint64_t(it.index), ZIP_CM_STORE, 0);
}

// Answers whether the writing can go on without this file.
bool ZipJob::itemFailed(size_t item, int error)
{
    Item& it = m_items[item];
    // The entry it replaces was deleted from this writing: only writing
    // again brings it back. Any other goes on, its stand-in dropped after.
    const bool goOn = it.oldIndex < 0;
    // Seen by writeAttempt once zip_close has failed, and the reason it asks for another attempt.
    if (!goOn && m_failedItem == SIZE_MAX)
        m_failedItem = item;
    if (it.reported && it.skipped)
        return goOn;
    // Keeps the item out of the next attempt, out of the totals of what was read and out of
    // moveSources.
    it.skipped = true;
    it.reported = true;
    m_reporter.systemWarning(error);
    m_reporter.warning("could not open for reading: " + it.file.zipName);
    return goOn;
}

void ZipJob::itemDone(size_t item, bool deflated, uint64_t size, uint64_t packed)
{
    Item& it = m_items[item];
    // Written to while it was read: the archive holds what was read, which
    // may be no consistent copy of the file.
    if (!it.file.folder && !m_stopped && !it.sizeChanged && size != it.file.size
        && m_options.lineEnds == ZipJobOptions::LineEnds::Keep) {
        // With converted line ends a different size is no sign of a change, hence the test for
        // Keep. The flag prevents a second message and makes finish answer BRMZ_OPEN.
        it.sizeChanged = true;
        m_reporter.sizeChanged(it.file.zipName);
    }
    // Taken in every attempt, even for an item already reported: finish adds these figures up, and
    // moveSources compares the size with the file on disk.
    it.packed = packed;
    it.file.size = size;
    if (it.reported)
        return;
    it.reported = true;
    m_reporter.entryDone(deflated, size, packed);
}

void ZipJob::binaryKept(size_t item)
{
    // A file whose messages were given in an earlier attempt gets no second warning.
    if (m_items[item].reported)
        return;
    m_reporter.warning(m_options.lineEnds == ZipJobOptions::LineEnds::LfToCrLf ? "has binary so -l ignored"
                                                                               : "has binary so -ll ignored");
}

bool ZipJob::isFolder(size_t item) const
{
    return m_items[item].file.folder;
}

time_t ZipJob::mtimeOf(size_t item) const
{
    return m_items[item].file.mtime;
}

int ZipJob::write()
{
    // The loop ends because a retry follows a failed item that itemFailed has marked as skipped,
    // and addItems leaves those out: each round has fewer files than the one before.
    for (;;) {
        bool retry = false;
        const int result = writeAttempt(retry);
        if (!retry)
            return result;
    }
}

// Gives libzip an entry for every item still to be written, and builds the list of jobs for the
// workers beside it. libzip reads the sources in zip_close and not here, so the queue can be made
// last, when the list is complete.
int ZipJob::addItems(zip_t* archive)
{
    std::vector<EntryJob> jobs;
    // The sources of an earlier attempt go only now, after the archive that read from them is
    // gone.
    m_sources.clear();
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& it = m_items[i];
        // Stays -1 for an item left out of this attempt; finish, latestTime and moveSources tell
        // by it what was written.
        it.index = -1;
        if (it.skipped || it.knownError || it.current)
            continue;
        auto source = std::make_unique<EntrySource>(*this, i);
        zip_error_t error;
        zip_error_init(&error);
        brmzip::ZipSource zs(source->createSource(&error));
        zip_error_fini(&error);
        if (!zs)
            return BRMZ_MEM;
        const zip_int64_t index = zip_file_add(archive, it.file.zipName.c_str(), zs.get(), ZIP_FL_ENC_GUESS);
        if (index < 0)
            return zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_MEMORY ? BRMZ_MEM : BRMZ_LOGIC;
        zs.release(); // the archive's now
        it.index = index;
        m_sources.push_back(std::move(source));

        const zip_uint64_t idx = zip_uint64_t(index);
        // The Unix mode is in the upper half and the DOS folder bit in the lower: a file of mode
        // 0100644 gives 0x81A40000, a folder of mode 040755 gives 0x41ED0010.
        const uint32_t attributes = (uint32_t(it.file.mode & 0xFFFF) << 16) | (it.file.folder ? 0x10u : 0u);
        zip_file_set_external_attributes(archive, idx, 0, ZIP_OPSYS_UNIX, attributes);
        if (!m_options.noExtraFields) {
            // Extended timestamp: the modification time to the second.
            const uint32_t t = uint32_t(it.file.mtime);
            // The leading 1 says that a modification time follows. These 5 bytes and the 4 of the
            // field's head make the 9 that checkRoom counts.
            const uint8_t field[5] = {1, uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)};
            zip_file_extra_field_set(archive, idx, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                                     ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
            // The owner, as Info-ZIP zip stores it ("ux": version 1, then the
            // user and the group, four bytes each), so a restore as root can
            // give it back.
            uint8_t owner[11] = {1, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0};
            // Bytes 1 and 6 hold the length of the number behind them, so the user goes to offset
            // 2 and the group to offset 7.
            putLittleEndian32(owner + 2, uint32_t(it.file.uid));
            putLittleEndian32(owner + 7, uint32_t(it.file.gid));
            zip_file_extra_field_set(archive, idx, kUnixOwner, ZIP_EXTRA_FIELD_NEW, owner, sizeof owner,
                                     ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
        }
        // An encrypted file's data comes framed as deflate even when stored
        // (EntryData::framed): its method stays libzip's default.
        if (it.file.folder || (it.storeAtAdd && !m_options.encrypt)) {
            zip_set_file_compression(archive, idx, ZIP_CM_STORE, 0);
        }
        if (!it.file.folder) {
            EntryJob job;
            job.diskPath = it.file.diskPath.c_str();
            job.size = it.file.size;
            job.store = it.storeAtAdd;
            // The place the job is about to get in the list. Folders and items left out have none,
            // so it can be lower than the item's own number.
            it.job = jobs.size();
            jobs.push_back(std::move(job));
            // The workers encrypt the data; libzip only marks the entry
            // (no password of its own: it copies what it is given as it is).
            if (m_options.encrypt && zip_file_set_encryption(archive, idx, ZIP_EM_AES_256, nullptr) != 0)
                return BRMZ_LOGIC;
        }
    }
    PrepareSettings settings;
    settings.level = m_options.level;
    settings.lineEnds = m_options.lineEnds;
    // A pointer to the member, which the destructor overwrites only after the queue is gone.
    if (m_options.encrypt)
        settings.password = &m_password;
    unsigned workers = m_workers;
    // Storing is reading and copying: one thread reading ahead is all it
    // gains from, more only contend for the lock.
    if (settings.level == 0 && settings.lineEnds == ZipJobOptions::LineEnds::Keep && !m_options.encrypt)
        workers = std::min(workers, 1u);
    m_queue = std::make_unique<CompressionQueue>(settings, std::move(jobs), workers, m_adaptiveWorkers);
    return BRMZ_OK;
}

// One full try at writing the archive, with a fresh ArchiveFile and libzip handle. BRMZ_OK with
// retry set asks write for another try; in every other case the result stands.
int ZipJob::writeAttempt(bool& retry)
{
    retry = false;
    m_archive = std::make_unique<ArchiveFile>(m_archivePath, m_options.tempFolder);
    if (!m_archive->openExisting()) {
        m_reporter.ioError(errno);
        m_reporter.error("Could not open for reading", m_archivePath);
        return BRMZ_OPEN;
    }

    zip_error_t error;
    zip_error_init(&error);
    brmzip::ZipSource source(m_archive->createSource(&error));
    if (source) {
        // ZIP_CREATE is given only when there was no archive at the start; one that existed has to
        // open as a zip file.
        m_zip.reset(zip_open_from_source(source.get(), m_existed ? 0 : ZIP_CREATE, &error));
        if (m_zip)
            source.release(); // the archive's now
    }
    const int openError = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!m_zip) {
        if (openError == ZIP_ER_MEMORY)
            return BRMZ_MEM;
        m_reporter.error("Zip file structure invalid", m_archivePath);
        return BRMZ_FORM;
    }
    zip_t* archive = m_zip.get();

    // An entry is replaced only by a file that is read; one that cannot be
    // read leaves the entry the archive had.
    m_oldGone = m_oldToDelete;
    for (const Item& it : m_items) {
        if (it.oldIndex >= 0 && !it.skipped && !it.knownError && !it.current)
            m_oldGone.push_back(zip_uint64_t(it.oldIndex));
    }
    // libzip only marks the entries here and the indexes do not shift before zip_close, so the
    // order of the deletions does not matter.
    for (zip_uint64_t index : m_oldGone)
        zip_delete(archive, index);
    int result = addItems(archive);
    if (result != BRMZ_OK)
        return result;
    // A null comment removes the old one. The length is limited to what the format's 16-bit field
    // can hold.
    if (m_commentChanged)
        zip_set_archive_comment(archive, m_comment.empty() ? nullptr : m_comment.c_str(),
                                zip_uint16_t(std::min<size_t>(m_comment.size(), 0xFFFF)));

    // Of 5 old entries with 2 gone, 3 are kept. The min keeps the unsigned difference from
    // wrapping.
    const size_t kept = m_oldCount - std::min(m_oldCount, m_oldGone.size());
    const bool anyAdded = std::any_of(m_items.begin(), m_items.end(), [](const Item& i) { return i.index >= 0; });
    // The walk over the items starts anew with each attempt; those already reported pass in
    // silence.
    m_nextToReport = 0;
    if (kept == 0 && !anyAdded) {
        // libzip removes an archive left without entries; zip keeps it empty.
        for (const std::string& name : m_deletedNames)
            m_reporter.deleting(name);
        reportKnownFailures(m_items.size());
        m_queue.reset();
        m_zip.reset();
        // The caller's last chance to stop the job, asked after the file messages and before the
        // empty archive is written. An answer of 1 stops it.
        if (!m_stopped && m_finalCheck && m_finalCheck() == 1)
            m_stopped = true;
        if (m_stopped) {
            m_reporter.error("Interrupted", "aborting");
            return BRMZ_ABORT;
        }
        if (!m_deletedNames.empty())
            m_reporter.warning("zip file empty");
        if (!m_archive->writeEmpty(m_comment))
            return installFailed(m_archive->writeError());
        return BRMZ_OK;
    }

    for (const std::string& name : m_deletedNames)
        m_reporter.deleting(name);
    // A failure from the attempt before must not lead to another retry.
    m_failedItem = SIZE_MAX;
    const int closed = zip_close(archive);
    if (closed == 0) {
        m_zip.release(); // freed by zip_close
        m_queue.reset();
        // startItem reports only the failures before a written item; those behind the last one are
        // still due.
        reportKnownFailures(m_items.size());
        if (!m_stopped && std::any_of(m_items.begin(), m_items.end(), [this](const Item& i) { return standIn(i); })) {
            result = dropStandIns();
            if (result != BRMZ_OK)
                return result;
        }
        if (!m_stopped && m_finalCheck && m_finalCheck() == 1)
            m_stopped = true;
        if (m_stopped) {
            m_archive->discard();
            m_reporter.error("Interrupted", "aborting");
            return BRMZ_ABORT;
        }
        return BRMZ_OK;
    }

    // Read now, as the error belongs to the archive that m_zip frees below.
    const int zipError = zip_error_code_zip(zip_get_error(archive));
    m_queue.reset();
    m_zip.reset();
    m_archive->discard();
    // These messages have been given and must not come again in a retry. The deletions themselves
    // are repeated from m_oldToDelete.
    m_deletedNames.clear();
    // A stop or an unreadable file also makes zip_close fail, so both are looked at before the
    // errors of the output file, and libzip's own code decides last.
    if (m_stopped) {
        m_reporter.error("Interrupted", "aborting");
        return BRMZ_ABORT;
    }
    if (m_failedItem != SIZE_MAX) {
        // A file that replaces an entry could not be read after all: write
        // the archive again without it, keeping the entry. Messages already
        // given are not given twice.
        recheckUnwritten();
        retry = true;
        return BRMZ_OK;
    }
    if (m_archive->createFailed()) {
        m_reporter.ioError(m_archive->writeError());
        if (!m_options.tempFolder.empty()) {
            m_reporter.error("Temporary file failure", m_options.tempFolder);
            return BRMZ_TEMP;
        }
        m_reporter.error("Could not create output file", m_archivePath);
        return BRMZ_CREAT;
    }
    if (zipError == ZIP_ER_MEMORY) {
        m_reporter.error("Out of memory", "writing " + m_archivePath);
        return BRMZ_MEM;
    }
    if (m_archive->writeError()) {
        m_reporter.ioError(m_archive->writeError());
        m_reporter.error("Output file write failure", "write error on zip file");
        return BRMZ_WRITE;
    }
    if (zipError == ZIP_ER_READ || zipError == ZIP_ER_SEEK) {
        m_reporter.error("Unexpected end of zip file", m_archivePath);
        return BRMZ_EOF;
    }
    m_reporter.error("Zip file structure invalid", m_archivePath);
    return BRMZ_FORM;
}

void ZipJob::recheckUnwritten()
{
    // A tree deleted or made unreadable meanwhile costs one more writing,
    // not one for each of its files.
    for (Item& it : m_items) {
        if (it.skipped || it.knownError || it.current || it.file.folder)
            continue;
        if (faccessat(AT_FDCWD, it.file.diskPath.c_str(), R_OK, AT_EACCESS) == 0)
            continue;
        // Saved before the messages below can change errno.
        const int error = errno;
        if (!it.reported) {
            // Its messages come where the file would have been.
            it.knownError = error;
            continue;
        }
        // Already announced, so reportKnownFailures would pass over it and its warning has to come
        // here. Either mark, this one or knownError, keeps the file out of the next attempt.
        it.skipped = true;
        m_reporter.systemWarning(error);
        m_reporter.warning("could not open for reading: " + it.file.zipName);
    }
}

// Takes the entries of files that failed while they were added out of the archive just written.
// The temporary file is opened as an archive of its own and rewritten without them, and finish
// then installs m_archive as in any other job.
int ZipJob::dropStandIns()
{
    size_t added = 0, standIns = 0;
    for (const Item& it : m_items) {
        added += it.index >= 0;
        standIns += standIn(it);
    }
    ArchiveFile copy(m_archive->tempPath(), std::string());
    if (!copy.openExisting())
        return installFailed(errno);
    zip_error_t error;
    zip_error_init(&error);
    brmzip::ZipArchive written;
    brmzip::ZipSource source(copy.createSource(&error));
    if (source) {
        written.reset(zip_open_from_source(source.get(), 0, &error));
        if (written)
            source.release(); // the archive's now
    }
    const int openError = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!written) {
        m_archive->discard();
        if (openError == ZIP_ER_MEMORY)
            return BRMZ_MEM;
        m_reporter.error("Zip file structure invalid", m_archivePath);
        return BRMZ_FORM;
    }
    const zip_int64_t count = zip_get_num_entries(written.get(), 0);
    // Fewer entries than were added would make the subtraction for kept wrap.
    if (count < 0 || uint64_t(count) < added) {
        m_archive->discard();
        return BRMZ_LOGIC;
    }
    if (uint64_t(count) == standIns) {
        // Nothing else was written: an archive without entries, as zip
        // leaves it.
        written.reset();
        copy.discard();
        m_archive->discard();
        if (!m_archive->writeEmpty(m_comment))
            return installFailed(m_archive->writeError());
        return BRMZ_OK;
    }
    // The written archive holds the entries kept, in their order, then the
    // added ones in theirs: a stand-in's place follows from its index.
    const zip_uint64_t kept = zip_uint64_t(count) - added;
    for (const Item& it : m_items) {
        if (!standIn(it))
            continue;
        // libzip numbers added entries from the old count on, deleted ones still included. With 5
        // old entries, 2 of them gone and 3 added, the file holds 6 and kept is 3, so index 6 lies
        // at 3 + 6 - 5 = 4.
        const zip_uint64_t at = kept + zip_uint64_t(it.index) - m_oldCount;
        const char* name = zip_get_name(written.get(), at, ZIP_FL_ENC_RAW);
        // Checks the computed place by name before deleting, so that a wrong count cannot cost
        // another entry.
        if (!name || it.file.zipName != name) {
            m_archive->discard();
            return BRMZ_LOGIC;
        }
        zip_delete(written.get(), at);
    }
    if (zip_close(written.get()) == 0) {
        written.release(); // freed by zip_close
        // Puts the rewritten archive in the place of the temporary file it was read from.
        if (!copy.install())
            return installFailed(errno);
        return BRMZ_OK;
    }
    const int zipError = zip_error_code_zip(zip_get_error(written.get()));
    written.reset();
    copy.discard();
    m_archive->discard();
    if (zipError == ZIP_ER_MEMORY) {
        m_reporter.error("Out of memory", "writing " + m_archivePath);
        return BRMZ_MEM;
    }
    if (copy.createFailed() || copy.writeError()) {
        m_reporter.ioError(copy.writeError() ? copy.writeError() : EIO);
        m_reporter.error("Output file write failure", "write error on zip file");
        return BRMZ_WRITE;
    }
    m_reporter.error("Zip file structure invalid", m_archivePath);
    return BRMZ_FORM;
}

// An error of 0, where no cause is known, is reported as EIO. Callers pass errno by value, so the
// reporter cannot change it first.
int ZipJob::installFailed(int error)
{
    m_reporter.ioError(error ? error : EIO);
    m_reporter.error("Temporary file failure", m_archivePath);
    m_archive->discard();
    return BRMZ_TEMP;
}

// The newest time among the files written and the old entries that remain. Items that were up to
// date count through their old entry; 0 means no time was found, and finish then leaves the
// archive's time alone.
time_t ZipJob::latestTime() const
{
    time_t latest = 0;
    for (const Item& it : m_items) {
        if (it.index >= 0 && !it.skipped)
            latest = std::max(latest, it.file.mtime);
    }
    // Entries deleted or replaced in the last attempt no longer count. A set, as it is asked once
    // for every old entry.
    const std::unordered_set<zip_uint64_t> gone(m_oldGone.begin(), m_oldGone.end());
    for (const auto& entry : m_oldEntries) {
        if (!gone.count(entry.second.index))
            latest = std::max(latest, entry.second.mtime);
    }
    return latest;
}

int ZipJob::finish()
{
    if (m_archive->committed()) {
        const time_t latest = m_options.latestTime ? latestTime() : 0;
        if (!m_archive->install())
            return installFailed(errno);
        if (latest > 0) {
            // Access and modification time both get the value, at the final path and therefore
            // after install.
            const struct timespec times[2] = {{latest, 0}, {latest, 0}};
            utimensat(AT_FDCWD, m_archivePath.c_str(), times, 0);
        }
    }
    uint64_t readCount = 0, readBytes = 0, skippedCount = 0, skippedBytes = 0, packedBytes = 0;
    bool sizeChanged = false;
    // Goes by the last attempt: an item with an index that was not skipped was read, a failed one
    // counts as skipped, and one that was up to date adds to neither sum.
    for (const Item& it : m_items) {
        if (it.index >= 0 && !it.skipped) {
            sizeChanged = sizeChanged || it.sizeChanged;
            ++readCount;
            readBytes += it.file.size;
            packedBytes += it.packed;
        } else if (it.knownError || it.skipped) {
            ++skippedCount;
            skippedBytes += it.file.size;
        }
    }
    // The sources go only now, since a failed install has returned above.
    if (m_options.move)
        moveSources();
    m_reporter.totals(readBytes, packedBytes);
    // A single unreadable file makes the result BRMZ_OPEN, though the archive with the others is
    // in place.
    if (skippedCount > 0) {
        m_reporter.unreadableSummary(readCount, readBytes, skippedCount, skippedBytes);
        return BRMZ_OPEN;
    }
    // Unlike zip, a copy that may be torn is not reported as a success.
    return sizeChanged ? BRMZ_OPEN : BRMZ_OK;
}

void ZipJob::moveSources()
{
    // Only what the archive now holds, and only if it did not change since.
    std::vector<std::string> folders;
    for (const Item& it : m_items) {
        // Up-to-date items are in the archive already and are taken away too; others must have
        // been written in this run.
        if ((it.index < 0 || it.skipped) && !it.current)
            continue;
        if (it.file.folder) {
            folders.push_back(it.file.diskPath);
            continue;
        }
        struct stat st;
        // lstat looks at the path itself, as unlink removes a link and not its target. A link goes
        // without the comparison of time and size made for other files.
        if (lstat(it.file.diskPath.c_str(), &st) != 0)
            continue;
        if (!S_ISLNK(st.st_mode) && (st.st_mtime != it.file.mtime || uint64_t(st.st_size) != it.file.size))
            continue;
        unlink(it.file.diskPath.c_str());
    }
    // Deepest first; a folder that still holds something stays.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a > b; });
    // In descending order "a/b" comes before "a", because a path sorts after its own beginning, so
    // inner folders are gone when rmdir reaches the outer one.
    for (const std::string& folder : folders)
        rmdir(folder.c_str());
}

} // namespace brmz
