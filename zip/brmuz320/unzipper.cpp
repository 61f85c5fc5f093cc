/*
 * Carries out one unzip request: it lists, tests or extracts the selected entries of an archive,
 * or prints its comment. run() passes the entries one by one to listEntry(), testEntry() or
 * extractEntry(); the last two call openData() and then readData(), which pushes the bytes into a
 * Sink. With a confirm callback, new files can be made before the caller's answer: they wait
 * nameless in m_unconfirmed until confirmOldest() publishes or discards them, and settle() empties
 * that queue before steps that depend on it. Links and folder attributes come last, and result()
 * turns the counters and flags into the return code.
 */
#include "unzipper.h"

#include <crc32.h>
#include <plain/paths.h>
#include <plain/text.h>
#include <plain/wildcard.h>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace brmuz {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kPasswordSize = 256;
// Prompts for one entry. The password that worked for an earlier entry is tried first and does not
// count.
constexpr int kPasswordTries = 3;
// A link that declares more bytes than this is reported as corrupt in extractEntry(), without
// reading its target into memory.
constexpr uint64_t kMaxLinkTarget = 4095;
// A service callback that takes this long (a round trip on the bus does)
// leaves time to decompress the next entry meanwhile.
constexpr auto kSlowService = std::chrono::microseconds(50);
// Entries extracted ahead of their confirmation go in groups of at most
// this many, or bytes: the answers of one group are asked for while the next
// is extracted. A bigger entry waits for its answer, as it takes long anyway.
constexpr size_t kGroupEntries = 32;
// Compared after an entry has been added, so two files of 1 MiB fill a group, and a group can pass
// the limit by less than one entry of kMaxAheadEntry.
constexpr uint64_t kGroupBytes = 2u << 20;
constexpr uint64_t kMaxAheadEntry = 1u << 20;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf() returns the length the whole text needs, even when it did not fit. A text of 600
// characters is cut in the first pass, then written again into 601 bytes and trimmed to 600. The
// arguments are started anew for the second pass, because the first has used up the va_list.
std::string format(const char* pattern, ...)
{
    char small[512];
    va_list args;
    va_start(args, pattern);
    const int length = std::vsnprintf(small, sizeof small, pattern, args);
    va_end(args);
    if (length < 0)
        return std::string();
    if (size_t(length) < sizeof small)
        return std::string(small, size_t(length));
    std::string text(size_t(length) + 1, '\0');
    va_start(args, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
    text.resize(size_t(length));
    return text;
}

// Totals too large for a 32-bit field stop at its maximum instead of wrapping: 5 GiB is given as
// 4,294,967,295, not as 1 GiB.
uint32_t clamp32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value); }

const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

// The verb of an extraction line, as Info-ZIP UnZip writes it for each method.
const char* extractVerb(uint16_t method)
{
    // The leading spaces bring each verb to eleven characters, so that the names after them line
    // up.
    switch (method) {
    case 0: return " extracting";
    case 12: return " bunzipping";
    default: return "  inflating";
    }
}

// What the decompressor is said to have failed at.
const char* decompressVerb(uint16_t method)
{
    switch (method) {
    case 8:
    case 9: return "inflate";
    case 12: return "bunzip2";
    default: return "extract";
    }
}

// The value is octal: a line with 0022 is read as 022. The space in the pattern also matches the
// tab that stands there. Without /proc or without that line, 022 is assumed.
mode_t currentUmask()
{
    // Read from /proc so that the process's umask is never changed, even briefly.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    return 022;
}

// Whether the archive's copy is newer than the file on disk. DOS times have a
// two-second step, so the file's time is rounded up to it first.
bool archiveIsNewer(const Entry& entry, const struct stat& st)
{
    // An entry stored as 1002 for a file of second 1001 must not count as newer than that file:
    // 1001 becomes 1002, and equal times are not newer. Without the rounding, such a file would be
    // replaced again on each run.
    time_t disk = st.st_mtim.tv_sec;
    if (disk & 1)
        ++disk;
    return entry.fileTime.tv_sec > disk;
}

} // namespace

// The confirm callback is kept only together with a service callback, because run() queues a
// question for confirmation only after a service call. Null path strings become empty ones here;
// run() still looks at the option itself to tell a missing archive path.
Unzipper::Unzipper(int32_t includeCount, char** includeNames, int32_t excludeCount, char** excludeNames,
                   const BrmUnzipOptions& options, BrmUnzipCallbacks& callbacks, BrmUnzipConfirm confirm)
    : m_options(options)
    , m_callbacks(callbacks)
    , m_confirm(callbacks.service ? confirm : nullptr)
{
    m_quiet = std::clamp(options.quietLevel, 0, 2);
    m_caseSensitive = options.caseSensitive != 0;
    m_archivePath = options.archivePath ? options.archivePath : "";
    m_folderText = options.extractFolder ? options.extractFolder : "";
    // When several are set, listing wins over the comment, and the comment over testing. With none
    // of them the mode keeps its initial value.
    if (options.list)
        m_mode = Mode::List;
    else if (options.displayComment)
        m_mode = Mode::Comment;
    else if (options.test)
        m_mode = Mode::Test;

    // A null array and null or empty names are passed over, so they neither match anything nor
    // turn up later as unmatched. Backslashes become slashes, the separator of names in a zip.
    auto take = [](int32_t count, char** names, std::vector<Pattern>& out) {
        for (int32_t i = 0; names && i < count; ++i) {
            if (!names[i] || !*names[i])
                continue;
            Pattern pattern;
            pattern.text = names[i];
            std::replace(pattern.text.begin(), pattern.text.end(), '\\', '/');
            pattern.wildcards = brm::plain::HasWildcards(pattern.text);
            out.push_back(pattern);
        }
    };
    take(includeCount, includeNames, m_include);
    take(excludeCount, excludeNames, m_exclude);
    // The index stores positions in the lists, so it is built once both are complete; inserting or
    // removing a pattern later would make it point at the wrong ones.
    indexLiterals(m_include, m_includeLiterals);
    indexLiterals(m_exclude, m_excludeLiterals);
}

// --- messages -------------------------------------------------------------

void Unzipper::print(const std::string& text)
{
    // Takes no account of m_quiet, so the callers decide on that themselves, as the listing does.
    if (m_callbacks.print && !text.empty())
        m_callbacks.print(text.c_str(), uint32_t(text.size()));
}

std::string Unzipper::displayPath(const std::string& output) const
{
    if (m_folderText.empty())
        return output;
    // Shown in UTF-8 whatever the caller gave.
    return brm::plain::JoinPath(brm::plain::ToValidUtf8(m_folderText), brm::plain::ToValidUtf8(output));
}

// --- selection ------------------------------------------------------------

std::u32string Unzipper::literalKey(const std::string& text) const
{
    // The characters the wildcard matcher compares, folded as it folds them.
    return brm::plain::CharacterKey(text, !m_caseSensitive);
}

// Several patterns can share one key. With case ignored, "A.txt" and "a.txt" fall together, and
// one entry then marks both as matched, so that neither is reported as missing.
void Unzipper::indexLiterals(std::vector<Pattern>& patterns,
                             std::unordered_map<std::u32string, std::vector<size_t>>& literals) const
{
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (!patterns[i].wildcards)
            literals[literalKey(patterns[i].text)].push_back(i);
    }
}

bool Unzipper::matches(std::vector<Pattern>& patterns, const std::string& name,
                       const std::unordered_map<std::u32string, std::vector<size_t>>& literals)
{
    bool found = false;
    // Names without wildcards are looked up, so that a long list of chosen
    // entries costs no more than a short one.
    if (!literals.empty()) {
        const auto hit = literals.find(literalKey(name));
        if (hit != literals.end()) {
            for (size_t i : hit->second)
                patterns[i].matched = true;
            found = true;
        }
    }
    // The loop goes on after a hit: each pattern's matched flag is read at the end of the run for
    // the warnings and the return code, so one pattern must not hide another that fits the same
    // name.
    for (Pattern& pattern : patterns) {
        if (pattern.wildcards && brm::plain::WildcardMatch(pattern.text, name)) {
            pattern.matched = true;
            found = true;
        }
    }
    return found;
}

// Without an include list all entries are candidates, and an exclusion wins over an inclusion. An
// entry the include list leaves out is not tried against the exclusions: with "*.c" included and
// "a.h" excluded, a.h is never compared, and the run ends with the warning that this exclusion was
// not matched.
bool Unzipper::selected(const Entry& entry)
{
    if (m_include.empty() && m_exclude.empty())
        return true;
    if (!m_include.empty() && !matches(m_include, entry.name, m_includeLiterals))
        return false;
    return m_exclude.empty() || !matches(m_exclude, entry.name, m_excludeLiterals);
}

// --- the run ----------------------------------------------------------------

int32_t Unzipper::openArchive()
{
    std::string detail;
    switch (m_archive.open(m_archivePath, detail)) {
    case Archive::OpenResult::Ok:
        return BRMUZ_OK;
    case Archive::OpenResult::NotFound:
        warn(format("unzip:  cannot find or open %s.\n", m_archivePath.c_str()));
        return BRMUZ_NOZIP;
    // With output on, the usual archive line introduces the message; in the quiet modes the name
    // goes out as a warning instead, so that the text below still says which archive it means.
    case Archive::OpenResult::NotZip:
        if (m_quiet == 0)
            info(format("Archive:  %s\n", m_archivePath.c_str()));
        else
            warn(format("[%s]\n", m_archivePath.c_str()));
        warn("  End-of-central-directory signature not found.  Either this file is not\n"
             "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
             "  latter case the central directory and zipfile comment will be found on\n"
             "  the last disk(s) of this archive.\n");
        warn(format("unzip:  cannot find zipfile directory in %s.\n", m_archivePath.c_str()));
        return BRMUZ_NOZIP;
    case Archive::OpenResult::Damaged:
        warn(format("error [%s]:  start of central directory not found;\n"
                    "  zipfile corrupt (%s).\n", m_archivePath.c_str(), detail.c_str()));
        return BRMUZ_BADERR;
    case Archive::OpenResult::NoMemory:
        warn("error:  not enough memory\n");
        return BRMUZ_MEM;
    }
    return BRMUZ_BADERR;
}

int32_t Unzipper::run()
{
    // Cleared before the first return, so that a run that fails early leaves no numbers of an
    // earlier one with the caller.
    m_callbacks.totalSizeCompressed = 0;
    m_callbacks.totalSize = 0;
    m_callbacks.compressionFactor = 0;
    m_callbacks.numMembers = 0;
    m_callbacks.commentLength = 0;
    if (!m_options.archivePath || m_options.toStdout)
        return BRMUZ_PARAM;

    // The nonzero codes end the run here, with their message already printed by openArchive();
    // this relies on BRMUZ_OK being 0.
    if (const int32_t code = openArchive())
        return code;
    m_callbacks.commentLength = uint16_t(std::min<size_t>(m_archive.comment().size(), 0xFFFF));

    // A caller that takes the listing through the message callback builds its own display, so no
    // text is mixed into it.
    const bool showArchive = m_mode != Mode::List || !m_callbacks.message;
    if (showArchive) {
        info(format("Archive:  %s\n", m_archivePath.c_str()));
        // The comment comes with the archive line, and alone when asked for.
        if (!m_archive.comment().empty() && (m_quiet == 0 || m_mode == Mode::Comment))
            print(m_archive.comment() + "\n");
    }
    // Comes before the test for an empty archive, so that the comment of one without entries is
    // shown without a warning.
    if (m_mode == Mode::Comment)
        return BRMUZ_OK;
    if (m_archive.count() == 0) {
        warn(format("warning [%s]:  zipfile is empty\n", m_archivePath.c_str()));
        return BRMUZ_WARN;
    }
    // Overlaps let a small archive unpack to an enormous size by using the same packed data many
    // times. Listing decompresses nothing and is still allowed.
    if (m_mode != Mode::List && m_archive.hasOverlaps()) {
        warn("error: invalid zip file with overlapped components (possible zip bomb)\n");
        return BRMUZ_BOMB;
    }
    if (m_mode == Mode::Extract) {
        if (const int error = m_folder.open(m_folderText)) {
            warn(format("checkdir:  cannot create extraction directory: %s\n           %s\n",
                        m_folderText.c_str(), std::strerror(error)));
            return BRMUZ_ERR;
        }
        // Read once for the whole run. An umask of 022 gives new files 0644 when the archive
        // stores no permissions. Owners are restored only when running as root, as ordinary users
        // may not give files away.
        m_umask = currentUmask();
        m_defaultMode = 0666 & ~m_umask;
        m_restoreOwners = ::geteuid() == 0;
    }
    if (m_mode != Mode::List)
        m_buffer.resize(kBufferSize);
    if (m_mode == Mode::List && !m_callbacks.message && m_quiet <= 1) {
        print("  Length      Date    Time    Name\n"
              "---------  ---------- -----   ----\n");
    }

    for (uint64_t i = 0; i < m_archive.count(); ++i) {
        Entry entry;
        if (!m_archive.entry(i, entry)) {
            warn(format("error:  cannot read entry %llu of %s\n", (unsigned long long)(i + 1), m_archivePath.c_str()));
            worsen(BRMUZ_ERR);
            continue;
        }
        if (!selected(entry))
            continue;
        // Counted before the entry is handled, so the totals given to the caller describe the
        // selection, including entries that are then skipped, refused or found damaged.
        m_totalSize += entry.size;
        m_totalPacked += entry.packedSize;
        ++m_members;
        if (m_mode == Mode::List) {
            listEntry(entry);
            continue;
        }
        if (m_callbacks.service) {
            // While the caller answers, the entry is decompressed on the side
            // (not needed when the answers come later anyway).
            if (m_serviceSlow && !m_confirm && ReadAhead::eligible(entry))
                m_readAhead.start(m_archive, entry);
            // The time this call takes decides whether the next entry is read ahead, so the extra
            // work starts and ends with the caller's speed, one entry later. The steady clock is
            // not disturbed when the system time is set.
            const auto asked = std::chrono::steady_clock::now();
            const bool stop = m_callbacks.service(entry.name.c_str(), uint32_t(entry.name.size())) != 0;
            m_serviceSlow = std::chrono::steady_clock::now() - asked >= kSlowService;
            // One slot for each question, also when the entry will write no file or the caller has
            // just said stop. confirmOldest() deals in numbers only, so the slots must correspond
            // one to one, in order, to the service calls. The last slot belongs to the entry now
            // being handled.
            if (m_confirm)
                m_unconfirmed.push_back(std::make_unique<Unconfirmed>());
            if (stop) {
                // What came before the answered stop still gets its place.
                settle();
                m_stopped = true;
                break;
            }
        }
        // extractEntry() returns false when the run has to end, and true for an entry that merely
        // failed or was skipped. testEntry() has no result and reports a stop through m_stopped.
        if (m_mode == Mode::Test)
            testEntry(entry);
        else if (!extractEntry(entry))
            break;
        if (m_stopped)
            break;
        // A group is full: its questions go on their way, and the answers of
        // the group before are taken in.
        if (m_unconfirmed.size() - m_handedOn >= kGroupEntries || m_groupBytes >= kGroupBytes) {
            // m_handedOn counts the slots of the group before. At the first 32 entries it is 0, so
            // the callback is asked about none and cannot stop the run, and m_handedOn becomes 32.
            // At 64 slots the oldest 32 are confirmed and removed, and the 32 that remain become
            // the group before.
            if (!confirmOldest(m_handedOn))
                break;
            m_handedOn = m_unconfirmed.size();
            m_groupBytes = 0;
        }
    }
    // Also reached after a full disk: files finished before it are whole and may still get their
    // names.
    if (!m_stopped && !settle())
        m_stopped = true;

    m_callbacks.totalSizeCompressed = clamp32(m_totalPacked);
    m_callbacks.totalSize = clamp32(m_totalSize);
    m_callbacks.compressionFactor = CompressionFactor(m_totalSize, m_totalPacked);
    m_callbacks.numMembers = clamp32(m_members);

    // After an early end the unmatched names would mean nothing, as the entries not reached might
    // have matched them. The totals above are given all the same.
    if (m_stopped || m_diskFull)
        return result();
    if (m_mode == Mode::List)
        listFooter();
    if (m_mode == Mode::Extract) {
        // Links before folders: making a link changes the modification time of the folder it is
        // put in, which finishFolders() then sets.
        finishLinks();
        finishFolders();
    }
    for (const Pattern& pattern : m_include) {
        if (!pattern.matched)
            warn(format("caution: filename not matched:  %s\n", brm::plain::ToValidUtf8(pattern.text).c_str()));
    }
    for (const Pattern& pattern : m_exclude) {
        if (!pattern.matched)
            warn(format("caution: excluded filename not matched:  %s\n", brm::plain::ToValidUtf8(pattern.text).c_str()));
    }
    if (m_mode == Mode::Test)
        testSummary();
    return result();
}

// The first condition that holds decides, so their order is the order of importance: a stop, a
// full disk, a real error, a name that matched nothing, unsupported entries, wrong passwords, and
// last a mere warning. A wrong password counts as a warning when other entries were processed, and
// gives BRMUZ_BADPWD when none was.
int32_t Unzipper::result() const
{
    if (m_stopped)
        return BRMUZ_CTRLC;
    if (m_diskFull)
        return BRMUZ_DISK;
    if (m_worst >= BRMUZ_ERR)
        return m_worst;
    for (const Pattern& pattern : m_include) {
        if (!pattern.matched)
            return BRMUZ_FIND;
    }
    if (m_unsupported)
        return BRMUZ_UNSUP;
    if (m_badPassword)
        return m_processed ? BRMUZ_WARN : BRMUZ_BADPWD;
    return m_worst;
}

// --- listing ----------------------------------------------------------------

void Unzipper::listEntry(const Entry& entry)
{
    // localtime_r() fills this local structure, so another thread's conversion cannot change it.
    // Months count from 0 and years from 1900 in it, hence the additions below.
    struct tm local {};
    localtime_r(&entry.listTime, &local);
    ++m_processed;
    if (m_callbacks.message) {
        const std::string method = MethodName(entry.method, entry.generalFlags);
        // Held to the range of int16_t before the cast below, which would otherwise wrap: 40,000
        // would arrive as -25,536.
        const int factor = std::clamp(CompressionFactor(entry.size, entry.packedSize), -32768, 32767);
        m_callbacks.message(clamp32(entry.packedSize), clamp32(entry.size), int16_t(factor),
                            uint32_t(local.tm_mday), uint32_t(local.tm_mon + 1), uint32_t(local.tm_year + 1900),
                            uint32_t(local.tm_hour), uint32_t(local.tm_min), entry.isText ? 't' : 'b',
                            entry.name.c_str(), method.c_str(), entry.crc, entry.encrypted() ? 'E' : ' ');
        return;
    }
    if (m_quiet <= 1) {
        print(format("%9llu  %04d-%02d-%02d %02d:%02d   %s\n", (unsigned long long)entry.size,
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     entry.name.c_str()));
    }
}

void Unzipper::listFooter()
{
    if (m_callbacks.message || m_quiet > 1)
        return;
    print(format("---------                     -------\n"
                 "%9llu                     %llu file%s\n",
                 (unsigned long long)m_totalSize, (unsigned long long)m_members, plural(m_members)));
}

// --- reading entries ----------------------------------------------------------

bool Unzipper::supported(const Entry& entry)
{
    // Encryption is checked for folders too, but the method is not, as a folder has no data to
    // decompress. A refusal counts in m_unsupported and leaves m_worst alone; result() and
    // testSummary() read that counter.
    if (entry.encrypted() && !EntryReader::encryptionSupported(entry.encryption)) {
        warn(format("   skipping: %-22s  unsupported encryption method\n", entry.name.c_str()));
        ++m_unsupported;
        return false;
    }
    if (!entry.isFolder && !EntryReader::compressionSupported(entry.method)) {
        warn(format("   skipping: %-22s  unsupported compression method %u\n", entry.name.c_str(),
                    unsigned(entry.method)));
        ++m_unsupported;
        return false;
    }
    return true;
}

EntryReader::Status Unzipper::openData(const Entry& entry)
{
    // Set afresh by each call, and tells readData() whether to use the finished copy or m_reader.
    // When the entry was not read ahead, or not correctly, it is opened here as usual and its
    // errors are reported in the normal way.
    m_haveReadAhead = m_readAhead.take(entry, m_readAheadData);
    if (m_haveReadAhead)
        return EntryReader::Status::Ok;
    if (!entry.encrypted())
        return m_reader.open(m_archive.handle(), entry, std::string());
    // Archives often use one password throughout, so the last one that worked is tried without
    // asking. Any answer but WrongPassword is final, including Damaged: another password would not
    // help there.
    if (!m_password.empty()) {
        const EntryReader::Status status = m_reader.open(m_archive.handle(), entry, m_password);
        if (status != EntryReader::Status::WrongPassword)
            return status;
    }
    std::string prompt = format("[%s] %s password: ", m_archivePath.c_str(), entry.name.c_str());
    // A refusal holds for the rest of the run, so a caller who cancels once is not asked again for
    // each encrypted entry. The remembered password is still tried for those.
    for (int attempt = 0; attempt < kPasswordTries && !m_passwordRefused; ++attempt) {
        char buffer[kPasswordSize] = {};
        if (!m_callbacks.password
            || m_callbacks.password(buffer, int32_t(sizeof buffer), prompt.c_str(), entry.name.c_str()) != 0
            || buffer[0] == '\0') {
            // No password given: none is asked for again in this run.
            m_passwordRefused = true;
            break;
        }
        // The callback fills the buffer, so the last byte is forced to zero before it is read as a
        // string: at most 255 characters are taken. The password is remembered below only if it
        // opened the entry.
        buffer[sizeof buffer - 1] = '\0';
        const std::string password = buffer;
        std::memset(buffer, 0, sizeof buffer);
        const EntryReader::Status status = m_reader.open(m_archive.handle(), entry, password);
        if (status == EntryReader::Status::Ok)
            m_password = password;
        if (status != EntryReader::Status::WrongPassword)
            return status;
        prompt = "password incorrect--reenter: ";
    }
    return EntryReader::Status::WrongPassword;
}

bool Unzipper::writeAll(Sink& sink, const char* data, size_t length)
{
    // write() may take only part of the data, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. The error is copied into the sink at once, because
    // later calls may change errno before writeFailure() looks at it.
    while (length > 0) {
        const ssize_t n = ::write(sink.fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            sink.error = errno;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool Unzipper::deliver(Sink& sink, const char* data, size_t length)
{
    // Computed before any conversion of line ends, as the archive's CRC is that of the original
    // bytes. After this the data goes to the string if there is one, else to the descriptor, and
    // with neither it is dropped, which is all that testing needs.
    if (sink.computeCrc)
        sink.crc = brmzip::Crc32(sink.crc, data, length);
    if (sink.text) {
        sink.text->append(data, length);
        return true;
    }
    if (sink.fd < 0)
        return true;
    if (!sink.convertLineEnds)
        return writeAll(sink, data, length);
    // Every line end (LF, CR or CR LF) becomes CR LF.
    char converted[8192];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        // One input character gives at most two bytes, so the buffer is emptied while there is
        // still room for both.
        if (used + 2 > sizeof converted) {
            if (!writeAll(sink, converted, used))
                return false;
            used = 0;
        }
        const char c = data[i];
        // This LF belongs to the CR just converted. The flag lives in the sink because the pair
        // may be split between two calls: "a" CR, then LF "b", still gives one line end. It is
        // cleared here, so that CR LF LF gives two.
        if (c == '\n' && sink.lastWasCr) {
            sink.lastWasCr = false;
            continue;
        }
        sink.lastWasCr = c == '\r';
        if (c == '\n' || c == '\r') {
            converted[used++] = '\r';
            converted[used++] = '\n';
        } else {
            converted[used++] = c;
        }
    }
    return writeAll(sink, converted, used);
}

// A used-up quota and a file over the size limit are treated like a full disk, which ends the run,
// as further entries would probably meet the same. Other write errors cost only the entry.
Unzipper::DataError Unzipper::writeFailure(const Sink& sink)
{
    return (sink.error == ENOSPC || sink.error == EDQUOT || sink.error == EFBIG) ? DataError::DiskFull
                                                                                  : DataError::Write;
}

Unzipper::DataError Unzipper::readData(const Entry& entry, Sink& sink)
{
    if (m_haveReadAhead) {
        // Its size and CRC were checked when it was read.
        m_haveReadAhead = false;
        sink.crc = entry.crc;
        // Turned off so that deliver() does not calculate the checked sum again and add it to the
        // one set above.
        sink.computeCrc = false;
        return deliver(sink, m_readAheadData.data(), m_readAheadData.size()) ? DataError::None : writeFailure(sink);
    }
    sink.crc = uint32_t(crc32_z(0, nullptr, 0));
    // When the reader checks the CRC itself and the bytes reach the file unchanged, a second
    // calculation is saved: the sum can still be found from the file if it is needed. Strings,
    // converted text and tested entries keep their own.
    if (sink.fd >= 0 && !sink.convertLineEnds && m_reader.crcChecked())
        sink.computeCrc = false;
    uint64_t total = 0;
    for (;;) {
        // Never more than one byte past the declared size: data that goes on
        // is an error, not a reason to fill the disk.
        const uint64_t want = std::min<uint64_t>(m_buffer.size(), entry.size - total + 1);
        // With 100 bytes declared, the first call asks for at most 101. After 100 it asks for 1,
        // and 0 then confirms the end, while another byte makes the total 101 and the entry
        // corrupt before that piece is delivered. The total is never above the size at this point,
        // so the subtraction cannot wrap.
        const int64_t n = m_reader.read(m_buffer.data(), size_t(want));
        if (n < 0) {
            return m_reader.failure() == EntryReader::Failure::Authentication ? DataError::Authentication
                                                                               : DataError::Corrupt;
        }
        if (n == 0)
            break;
        total += uint64_t(n);
        if (total > entry.size)
            return DataError::Corrupt;
        if (!deliver(sink, m_buffer.data(), size_t(n)))
            return writeFailure(sink);
    }
    // Data that ends early is corrupt even if the decompressor was content with it.
    if (total != entry.size)
        return DataError::Corrupt;
    if (m_reader.crcFailed()) {
        if (!sink.computeCrc) {
            // The CRC of what was written, for the message.
            for (off_t at = 0;;) {
                // Computing was turned off only for files written without conversion, so the file
                // holds exactly the bytes that were decompressed. The read starts at offset 0 and
                // leaves the file position alone.
                const ssize_t n = ::pread(sink.fd, m_buffer.data(), m_buffer.size(), at);
                if (n <= 0)
                    break;
                sink.crc = brmzip::Crc32(sink.crc, m_buffer.data(), size_t(n));
                at += n;
            }
        }
        return DataError::Crc;
    }
    // Entries without a stored CRC are judged by their size and by what the reader itself
    // verifies.
    return (sink.computeCrc && entry.crcStored && sink.crc != entry.crc) ? DataError::Crc : DataError::None;
}

// lineOpen says that a line such as "inflating: name" stands on the screen without its line end.
// The message then continues that line or breaks it first; otherwise it has to name the entry
// itself. A full disk sets its own flag rather than worsening the code, as result() looks at that
// flag before m_worst.
void Unzipper::reportDataError(DataError error, const Entry& entry, const std::string& shown,
                               uint32_t actualCrc, bool lineOpen)
{
    switch (error) {
    case DataError::None:
        return;
    case DataError::Crc:
        if (!lineOpen)
            warn(format("%-22s ", shown.c_str()));
        warn(format(" bad CRC %08x  (should be %08x)\n", actualCrc, entry.crc));
        worsen(BRMUZ_ERR);
        return;
    case DataError::Corrupt:
        if (lineOpen)
            warn(format("\n  error:  invalid compressed data to %s\n", decompressVerb(entry.method)));
        else
            warn(format("  error:  invalid compressed data to %s %s\n", decompressVerb(entry.method),
                        entry.name.c_str()));
        worsen(BRMUZ_ERR);
        return;
    case DataError::Authentication:
        if (!lineOpen)
            warn(format("%-22s ", shown.c_str()));
        warn(" bad authentication code (damaged data)\n");
        worsen(BRMUZ_ERR);
        return;
    case DataError::DiskFull:
        warn(format("%swrite error (disk full?).\n", lineOpen ? "\n" : ""));
        m_diskFull = true;
        return;
    case DataError::Write:
        warn(format("%serror:  cannot write %s\n", lineOpen ? "\n" : "", shown.c_str()));
        worsen(BRMUZ_ERR);
        return;
    }
}

// --- testing ----------------------------------------------------------------

void Unzipper::testEntry(const Entry& entry)
{
    if (!supported(entry))
        return;
    // Testing shows nothing but its messages; a password asked for waits
    // for the answers so far.
    if (entry.encrypted() && !settle())
        return;
    const std::string line = format("    testing: %-22s  ", entry.name.c_str());
    if (entry.isFolder) {
        info(line + " OK\n");
        ++m_processed;
        return;
    }
    switch (openData(entry)) {
    case EntryReader::Status::Ok:
        break;
    case EntryReader::Status::WrongPassword:
        warn(format("   skipping: %-22s  incorrect password\n", entry.name.c_str()));
        ++m_badPassword;
        return;
    case EntryReader::Status::Damaged:
        // Printed before the error, so that the message continues this line. The wrong password
        // message above names the entry itself and needs no line before it.
        info(line);
        reportDataError(DataError::Corrupt, entry, entry.name, 0, m_quiet == 0);
        return;
    }
    info(line);
    // Given neither a descriptor nor a string: the entry is decompressed and checked, and its
    // bytes are dropped.
    Sink sink;
    const DataError error = readData(entry, sink);
    if (error == DataError::None) {
        info(" OK\n");
        ++m_processed;
    } else {
        reportDataError(error, entry, entry.name, sink.crc, m_quiet == 0);
    }
}

void Unzipper::testSummary()
{
    const char* archive = m_archivePath.c_str();
    const uint64_t skipped = m_badPassword + m_unsupported;
    // Skipped entries have lines of their own below and are not called errors here. With five
    // entries, two of them with a wrong password and three good, the summary says that no errors
    // were detected for the 3 files tested, and then that 2 files were skipped.
    if (result() >= BRMUZ_ERR && result() != BRMUZ_UNSUP && result() != BRMUZ_BADPWD)
        warn(format("At least one error was detected in %s.\n", archive));
    else if (skipped == 0)
        warn(format("No errors detected in compressed data of %s.\n", archive));
    else if (m_processed == 0)
        warn(format("Caution:  zero files tested in %s.\n", archive));
    else
        warn(format("No errors detected in %s for the %llu file%s tested.\n", archive,
                    (unsigned long long)m_processed, plural(m_processed)));
    if (m_badPassword)
        warn(format("%llu file%s skipped because of incorrect password.\n",
                    (unsigned long long)m_badPassword, plural(m_badPassword)));
    if (m_unsupported)
        warn(format("%llu file%s skipped because of unsupported compression or encoding.\n",
                    (unsigned long long)m_unsupported, plural(m_unsupported)));
}

// --- extracting ---------------------------------------------------------------

bool Unzipper::settle()
{
    // With nothing waiting the callback is not troubled. Otherwise all slots are asked about, and
    // the queue is empty afterwards whatever the answer, so pointers into a slot must not be used
    // after this call. False means that the run is to stop.
    if (m_unconfirmed.empty())
        return !m_stopped;
    const bool go = confirmOldest(m_unconfirmed.size());
    m_handedOn = 0;
    m_groupBytes = 0;
    return go;
}

bool Unzipper::confirmOldest(size_t wanted)
{
    wanted = std::min(wanted, m_unconfirmed.size());
    // The answer is the number of oldest questions that may go on. It is held between 0 and the
    // number asked, so a negative one means that none may. An answer of 3 to 5 questions names the
    // files of the first three; the other two, and anything made after them, are discarded and the
    // run stops.
    const int32_t answered = m_confirm ? m_confirm(uint32_t(wanted)) : int32_t(wanted);
    const size_t go = size_t(std::clamp<int32_t>(answered, 0, int32_t(wanted)));
    // Those answered go on get their names; from a stop on, nothing stays.
    std::vector<std::unique_ptr<Unconfirmed>> done;
    if (go < wanted) {
        done.swap(m_unconfirmed);
        m_stopped = true;
    } else {
        done.assign(std::make_move_iterator(m_unconfirmed.begin()),
                    std::make_move_iterator(m_unconfirmed.begin() + ptrdiff_t(wanted)));
        m_unconfirmed.erase(m_unconfirmed.begin(), m_unconfirmed.begin() + ptrdiff_t(wanted));
    }
    for (size_t i = 0; i < done.size(); ++i) {
        Unconfirmed& entry = *done[i];
        if (!entry.hasFile)
            continue;
        FileWriters::File& file = entry.written;
        // A writer may still be at work on this file, so its error and contents may be looked at
        // only after this wait. That holds for discarded files as well, which are destroyed at the
        // end of this function.
        if (entry.handedOver)
            m_writers.wait(file);
        if (i < go && file.error == EOPNOTSUPP) {
            // No files without a name here after all: named at once.
            m_unnamedFiles = false;
            file.error = writeNamed(file);
        }
        if (i >= go) {
            file.file.discard();
        } else if (const int error = file.error ? file.error : file.file.publish()) {
            file.file.discard();
            if (!cannotCreate(entry.display, error, false))
                m_stopped = true;
        }
        // The counterpart of the pin in extractEntry(). It comes last, because the folder is
        // needed until the file has its name or is gone.
        if (entry.handedOver)
            m_folder.unpin(file.folder);
    }
    return !m_stopped;
}

// The way out for a file system without nameless files: the contents kept in memory are written to
// a file made by createFile() and then committed. It returns 0 or an errno value; after a failed
// write that value comes from the sink, as discarding the file may change errno.
int Unzipper::writeNamed(FileWriters::File& file)
{
    ExtractionFolder::Place place;
    place.folder = file.folder;
    place.leaf = file.leaf;
    ExtractionFolder::PendingFile named;
    if (const int error = m_folder.createFile(place, named))
        return error;
    Sink sink;
    sink.fd = named.fd();
    if (!writeAll(sink, file.data.data(), file.data.size())) {
        named.discard();
        return sink.error;
    }
    // Swapping with an empty string gives the memory back now; clear() would keep it until the
    // slot goes.
    std::string().swap(file.data);
    return named.commit(file.mode, file.time, file.hasOwner ? &file.owner : nullptr);
}

// The last slot must be the one run() made for this very entry and must not hold a file yet, as
// extractEntry() fills it through back(). Encrypted entries are left out because they may ask for
// a password.
bool Unzipper::mayGoAhead(const Entry& entry, const std::string& output) const
{
    // Only what shows nothing: a file in memory's reach, no question asked.
    if (!m_confirm || !m_unnamedFiles || m_unconfirmed.empty() || m_unconfirmed.back()->hasFile || entry.isFolder
        || entry.isSymlink || entry.encrypted() || entry.size > kMaxAheadEntry)
        return false;
    // A waiting file has no name yet, so a second entry of the same name would seem new. Refusing
    // it here makes extractEntry() settle first, and mayWrite() then sees the file and decides.
    for (const std::unique_ptr<Unconfirmed>& waiting : m_unconfirmed) {
        if (waiting->hasFile && waiting->output == output)
            return false;
    }
    return true;
}

// Turns the outcome of a folder operation into a message and says whether to go on with the entry.
// Call it right after that operation, since the path and the error shown are those m_folder keeps.
// A name that leads outside is a warning; a folder that cannot be had is an error. Neither ends
// the run.
bool Unzipper::checkPlace(ExtractionFolder::Status status, const Entry& entry)
{
    switch (status) {
    case ExtractionFolder::Status::Ok:
        return true;
    case ExtractionFolder::Status::Unsafe:
        warn(format("   skipping: %-22s  name leads outside the extraction folder\n", entry.name.c_str()));
        worsen(BRMUZ_WARN);
        return false;
    case ExtractionFolder::Status::NotAFolder:
        warn(format("checkdir error:  %s exists but is not directory\n"
                    "                 unable to process %s.\n",
                    displayPath(m_folder.failedPath()).c_str(), entry.name.c_str()));
        worsen(BRMUZ_ERR);
        return false;
    case ExtractionFolder::Status::CannotCreate:
        warn(format("checkdir error:  cannot create %s\n"
                    "                 %s\n"
                    "                 unable to process %s.\n",
                    displayPath(m_folder.failedPath()).c_str(), std::strerror(m_folder.error()),
                    entry.name.c_str()));
        worsen(BRMUZ_ERR);
        return false;
    }
    return false;
}

// On false the owner is left as it was, so callers pass it on only after a true.
bool Unzipper::ownerOf(const Entry& entry, ExtractionFolder::Owner& owner) const
{
    uint32_t uid = 0;
    uint32_t gid = 0;
    if (!m_restoreOwners || !m_archive.owner(entry.index, uid, gid))
        return false;
    owner.uid = uid_t(uid);
    owner.gid = gid_t(gid);
    return true;
}

mode_t Unzipper::fileMode(const Entry& entry) const
{
    // Set-id and sticky bits are never restored.
    if (entry.unixMode & 0777)
        return mode_t(entry.unixMode & 0777);
    // The umask is already taken off the default, so with 022 this gives 0644, or 0444 for an
    // entry marked read-only. Permissions stored in the archive are returned above without
    // applying the umask.
    return entry.readOnly ? (m_defaultMode & ~mode_t(0222)) : m_defaultMode;
}

bool Unzipper::mayWrite(const Entry& entry, bool exists, const struct stat& st, const std::string& display)
{
    // Freshening only updates what is there, so it refuses new files. The structure st means
    // something only when exists is true.
    if (!exists)
        return !m_options.freshen;
    // Stands before the overwrite options, so even with them a file that is as new as the
    // archive's copy is kept.
    if ((m_options.extractOnlyNewer || m_options.freshen) && !archiveIsNewer(entry, st))
        return false;
    if (m_overwriteAll || m_options.overwrite)
        return true;
    // Without permission to ask, or without a callback, an existing file is kept. The answers for
    // all files are remembered in the two flags and hold for the rest of the run.
    if (m_overwriteNone || !m_options.promptToOverwrite || !m_callbacks.replace)
        return false;
    switch (m_callbacks.replace(display.c_str())) {
    case BRMUZ_OVERWRITE_THIS:
        return true;
    case BRMUZ_OVERWRITE_ALL:
        m_overwriteAll = true;
        return true;
    case BRMUZ_OVERWRITE_NONE:
        m_overwriteNone = true;
        return false;
    default:
        return false;
    }
}

void Unzipper::extractFolder(const Entry& entry, const std::string& output, const std::string& display)
{
    if (m_options.freshen)
        return;
    bool created = false;
    if (!checkPlace(m_folder.makeFolder(output, created), entry))
        return;
    if (created)
        info(format("   creating: %s\n", display.c_str()));
    // Mode, time and owner are only noted here and set by finishFolders(). Set now, a mode without
    // write permission could keep later entries out of the folder, and each file put into it would
    // change its time.
    Folder folder;
    folder.output = output;
    folder.mode = entry.unixMode;
    folder.time = entry.fileTime;
    folder.hasOwner = ownerOf(entry, folder.owner);
    m_folders.push_back(folder);
    ++m_processed;
}

// Returns false only when the run has to end: on a stop or a full disk. An entry that is skipped,
// refused or damaged has been reported and counted, and gives true.
bool Unzipper::extractEntry(const Entry& entry)
{
    std::string output = entry.name;
    if (!m_options.useFolderNames) {
        if (entry.isFolder)
            return true;
        // "a/b.txt" becomes "b.txt". A name without a slash stays whole, as rfind() then returns
        // npos and adding 1 gives 0.
        output = output.substr(output.rfind('/') + 1);
    }
    if (m_options.spacesToUnderscores)
        std::replace(output.begin(), output.end(), ' ', '_');
    // Names are shown and used cleaned ("./a" is "a"); a name that leaves the
    // folder is refused here, and again where it is resolved.
    if (!ExtractionFolder::cleanPath(output, output) || (output.empty() && !entry.isFolder)) {
        checkPlace(ExtractionFolder::Status::Unsafe, entry);
        return true;
    }
    const std::string display = displayPath(output);
    if (entry.isFolder) {
        // Making a folder has an effect on disk at once, so the answers so far are taken in first.
        if (!settle())
            return false;
        if (output.empty())
            ++m_processed; // the extraction folder itself
        else
            extractFolder(entry, output, display + "/");
        return true;
    }
    if (!supported(entry))
        return true;

    // Where it goes, without creating anything yet: a missing folder means a
    // missing file, and folders are made only for what is really written.
    ExtractionFolder::Place place;
    ExtractionFolder::Status status = m_folder.resolve(output, false, place);
    bool placed = status == ExtractionFolder::Status::Ok;
    // A folder that does not exist yet is no failure: placed stays false, the file counts as new,
    // and the folder is made further down once the entry is really to be written. Any other
    // problem is reported now.
    if (!placed && !(status == ExtractionFolder::Status::CannotCreate && m_folder.error() == ENOENT)) {
        checkPlace(status, entry);
        return true;
    }
    // Before its answer, only a new file in a folder that exists: anything
    // else waits for the answers so far.
    struct stat existing {};
    bool exists = placed && ExtractionFolder::exists(place, existing);
    bool ahead = placed && !exists && mayGoAhead(entry, output);
    if (!ahead && !m_unconfirmed.empty()) {
        // What waited may have taken the name meanwhile (the same name twice).
        if (!settle())
            return false;
        exists = placed && ExtractionFolder::exists(place, existing);
    }
    if (!mayWrite(entry, exists, existing, display)) {
        if (exists)
            ++m_processed; // kept as it is, as asked
        return true;
    }

    switch (openData(entry)) {
    case EntryReader::Status::Ok:
        break;
    case EntryReader::Status::WrongPassword:
        warn(format("   skipping: %-22s  incorrect password\n", entry.name.c_str()));
        ++m_badPassword;
        return true;
    case EntryReader::Status::Damaged:
        reportDataError(DataError::Corrupt, entry, display, 0, false);
        return true;
    }
    if (entry.isSymlink) {
        // The data of a link entry is the path it points to. It is read into a string, checked and
        // noted; the link itself is made in finishLinks().
        std::string target;
        Sink sink;
        sink.text = &target;
        const DataError error = entry.size > kMaxLinkTarget ? DataError::Corrupt : readData(entry, sink);
        if (error != DataError::None) {
            reportDataError(error, entry, display, sink.crc, false);
            return true;
        }
        // Refused at once when the name alone says it leaves the folder; the
        // levels it passes through are checked when links are made, at the end.
        const std::string parent = output.substr(0, output.rfind('/') + 1);
        std::string resolved;
        if (target.empty() || target.find('\0') != std::string::npos || target[0] == '/'
            || !ExtractionFolder::cleanPath(parent + target, resolved)) {
            warn(format("   skipping: %-22s  symbolic link leads outside the extraction folder\n",
                        entry.name.c_str()));
            worsen(BRMUZ_WARN);
            return true;
        }
        info(format("    linking: %-22s  -> %s \n", display.c_str(), target.c_str()));
        m_links.push_back({output, display, target, entry.name});
        return true;
    }

    // Only now, with the overwrite question settled and the data opened, are missing folders made.
    // A place found before is used as it is.
    if (!placed && !checkPlace(m_folder.resolve(output, true, place), entry))
        return true;

    const bool convert = m_options.crToCrlf != 0;
    const char* tag = !convert ? "" : entry.size == 0 ? "[empty] " : entry.isText ? "[text]  " : "[binary]";
    info(format("%s: %-22s  %s", extractVerb(entry.method), display.c_str(), tag));
    // Tells the error messages below whether the line just printed still waits for its end.
    const bool lineOpen = m_quiet == 0;

    ExtractionFolder::Owner owner;
    const bool hasOwner = ownerOf(entry, owner);
    const mode_t mode = fileMode(entry);
    // Its mode from the start when the umask takes nothing of it.
    const mode_t createMode = (mode & m_umask) == 0 ? mode : 0;
    if (ahead && !convert && m_writers.available()) {
        // Checked whole in memory, then written by the writers while the
        // next entries are read; named once confirmed.
        Unconfirmed& slot = *m_unconfirmed.back();
        FileWriters::File& file = slot.written;
        Sink sink;
        sink.text = &file.data;
        file.data.reserve(size_t(entry.size));
        const DataError error = readData(entry, sink);
        // hasFile is still false here, so confirmOldest() passes over the slot: the question stays
        // counted, but there is nothing to name.
        if (error != DataError::None) {
            std::string().swap(file.data);
            reportDataError(error, entry, display, sink.crc, lineOpen);
            return true;
        }
        // Keeps the folder available after this entry is done, for the writer and for the naming
        // later; confirmOldest() releases it.
        m_folder.pin(place.folder);
        file.folder = place.folder;
        file.leaf = place.leaf;
        file.mode = mode;
        file.createMode = createMode;
        file.time = entry.fileTime;
        file.hasOwner = hasOwner;
        file.owner = owner;
        slot.hasFile = true;
        slot.handedOver = true;
        slot.output = output;
        slot.display = display;
        m_groupBytes += entry.size;
        // All fields must be set before this call, since a writer may start at once; from here on
        // the file is not touched until confirmOldest() has waited for it. It lies in a slot held
        // by pointer, so its address stays the same while the queue grows or loses its oldest
        // slots.
        m_writers.write(file);
        info("\n");
        ++m_processed;
        return true;
    }

    // A new file is written without a name and named when whole (ahead of
    // its answer, once confirmed); one that replaces another, under a
    // temporary name renamed over it.
    ExtractionFolder::PendingFile own;
    // A file made ahead must outlive this function, so it lives in the slot; any other is finished
    // before the return and can be local.
    ExtractionFolder::PendingFile* pending = ahead ? &m_unconfirmed.back()->written.file : &own;
    // Starting from "not supported" sends a file that replaces another, or a file system known to
    // lack nameless files, straight to createFile() below.
    int created = EOPNOTSUPP;
    if (!exists && m_unnamedFiles) {
        created = m_folder.createUnnamed(place, *pending, ahead, createMode);
        if (created == EOPNOTSUPP)
            m_unnamedFiles = false;
    }
    if (created == EOPNOTSUPP) {
        // A file with a name would be visible before its answer, so the answers are fetched first.
        // That also removes this entry's slot, and so pending has to move to the local file.
        if (ahead && !settle())
            return false;
        ahead = false;
        pending = &own;
        created = m_folder.createFile(place, own);
    }
    if (created)
        return cannotCreate(display, created, lineOpen);
    Sink sink;
    sink.fd = pending->fd();
    sink.convertLineEnds = convert && entry.isText;
    const DataError error = readData(entry, sink);
    if (error != DataError::None) {
        // Removes the part already written, so that damaged data leaves no file behind. Only a
        // full disk ends the run.
        pending->discard();
        reportDataError(error, entry, display, sink.crc, lineOpen);
        return error != DataError::DiskFull;
    }
    if (ahead) {
        if (const int error = pending->finish(mode, entry.fileTime, hasOwner ? &owner : nullptr)) {
            pending->discard();
            return cannotCreate(display, error, lineOpen);
        }
        // handedOver stays false: this thread has written the file itself, so confirmOldest() has
        // no writer to wait for and no folder to unpin.
        Unconfirmed& slot = *m_unconfirmed.back();
        slot.hasFile = true;
        slot.output = output;
        slot.display = display;
        m_groupBytes += entry.size;
    } else if (const int error = pending->commit(mode, entry.fileTime, hasOwner ? &owner : nullptr)) {
        return cannotCreate(display, error, lineOpen);
    }
    info("\n");
    ++m_processed;
    return true;
}

// Returns whether the run can go on, and extractEntry() passes that to run(). Lack of space or
// quota ends it; any other error counts against this file alone.
bool Unzipper::cannotCreate(const std::string& display, int error, bool lineOpen)
{
    warn(format("%serror:  cannot create %s\n        %s\n", lineOpen ? "\n" : "", display.c_str(),
                std::strerror(error)));
    if (error == ENOSPC || error == EDQUOT) {
        m_diskFull = true;
        return false;
    }
    worsen(BRMUZ_ERR);
    return true;
}

// Links are made after all files are written, so that no entry of this run is extracted through a
// link the same archive brought along. Each one is checked just before it is made, when the
// earlier links already stand and may have changed where its path leads.
void Unzipper::finishLinks()
{
    if (m_links.empty())
        return;
    info("finishing deferred symbolic links:\n");
    for (const Link& link : m_links) {
        // Carries nothing but the name, which is all that checkPlace() takes from an entry for its
        // messages.
        Entry entry;
        entry.name = link.entryName;
        if (!m_folder.linkStaysInside(link.output, link.target)) {
            warn(format("   skipping: %-22s  symbolic link leads outside the extraction folder\n",
                        link.entryName.c_str()));
            worsen(BRMUZ_WARN);
            continue;
        }
        ExtractionFolder::Place place;
        if (!checkPlace(m_folder.resolve(link.output, true, place), entry))
            continue;
        if (const int error = m_folder.createLink(place, link.target)) {
            warn(format("error:  cannot create symbolic link %s\n        %s\n", link.display.c_str(),
                        std::strerror(error)));
            worsen(BRMUZ_ERR);
            continue;
        }
        info(format("  %-22s -> %s\n", link.display.c_str(), link.target.c_str()));
        ++m_processed;
    }
}

void Unzipper::finishFolders()
{
    // Deepest last-listed first, so that setting a folder's time is not undone
    // by work inside it.
    for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder) {
        // A folder that can no longer be opened is passed over without a message and keeps the
        // attributes it has.
        const int fd = m_folder.openFolder(folder->output);
        if (fd < 0)
            continue;
        // The owner first: a change of owner clears set-id bits.
        if (folder->hasOwner && ::fchown(fd, folder->owner.uid, folder->owner.gid) != 0) {
            // A file system without owners: the folder stays as made.
        }
        // A stored mode without any permission bits is taken as unknown, and the folder keeps the
        // one it was made with.
        if (folder->mode & 0777)
            ::fchmod(fd, mode_t(folder->mode & 0777));
        // The first is the access time and the second the modification time; both get the entry's
        // time.
        const struct timespec times[2] = {folder->time, folder->time};
        ::futimens(fd, times);
    }
}

// Gives the same codes as opening the archive in a run, but prints nothing and needs no callbacks.
// It looks at the directory and at overlaps and decompresses no entry, so an OK does not mean that
// the data would pass a test.
int32_t Unzipper::validate(const char* path)
{
    if (!path)
        return BRMUZ_PARAM;
    Archive archive;
    std::string detail;
    switch (archive.open(path, detail)) {
    case Archive::OpenResult::Ok:
        break;
    case Archive::OpenResult::NotFound:
    case Archive::OpenResult::NotZip:
        return BRMUZ_NOZIP;
    case Archive::OpenResult::Damaged:
        return BRMUZ_BADERR;
    case Archive::OpenResult::NoMemory:
        return BRMUZ_MEM;
    }
    if (archive.count() == 0)
        return BRMUZ_WARN;
    return archive.hasOverlaps() ? BRMUZ_BOMB : BRMUZ_OK;
}

} // namespace brmuz
