#include "filecollector.h"

#include "zipreporter.h"

#include <plain/wildcard.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace brmz {

namespace {

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return parts;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".")
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

// The path with "." and empty parts removed, for telling two spellings of one
// file from two files.
std::string diskKey(const std::string& path)
{
    std::string key = (!path.empty() && path[0] == '/') ? "/" : "";
    for (const std::string& part : splitPath(path)) {
        if (part == ".")
            continue;
        if (!key.empty() && key.back() != '/')
            key += '/';
        key += part;
    }
    return key;
}

bool hasWildcards(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

bool match(const std::string& pattern, const std::string& name)
{
    return brm::plain::WildcardMatch(pattern, name);
}

// The names in a folder without "." and "..", in the system's order (as zip
// walks folders) or sorted (as a shell expands patterns); empty when it cannot
// be read.
std::vector<std::string> listFolder(const std::string& folder, bool sorted)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    closedir(dir);
    if (sorted)
        std::sort(names.begin(), names.end());
    return names;
}

// The entries of a folder being walked or matched, in the system's order,
// each with its status taken relative to the open folder: one lookup of one
// name instead of the whole path's, which is most of a walk's time over many
// small files. The folder is closed before any entry is used, so deep trees
// hold one descriptor at a time. Left out: hidden names unless asked for,
// names keep(name) refuses (before any lookup), names that vanished since the
// listing. wanted(name, folder) tells the entries to be archived; the
// readability of those that are files is taken here too.
template <typename Keep, typename Wanted>
std::vector<FolderEntry> readFolder(const std::string& folder, bool hidden, Keep keep, Wanted wanted)
{
    std::vector<FolderEntry> entries;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return entries;
    const int at = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !hidden)
            continue;
        FolderEntry e;
        e.name = n;
        if (!keep(e.name) || fstatat(at, n, &e.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(e.st.st_mode)) {
            e.link = true;
            e.broken = fstatat(at, n, &e.st, 0) != 0;
        }
        e.wanted = wanted(e.name, !e.broken && S_ISDIR(e.st.st_mode));
        if (e.wanted && !e.broken && S_ISREG(e.st.st_mode))
            e.readError = faccessat(at, n, R_OK, AT_EACCESS) == 0 ? 0 : errno;
        entries.push_back(std::move(e));
    }
    closedir(dir);
    return entries;
}

bool anyName(const std::string&)
{
    return true;
}

bool anyEntry(const std::string&, bool)
{
    return true;
}

// The entries of folder that the last part of a pattern matches, by name.
std::vector<FolderEntry> matchFolder(const FolderQuery& query)
{
    const auto matching = [&](const std::string& entry) { return match(query.pattern, entry); };
    std::vector<FolderEntry> found = readFolder(query.folder, query.hidden, matching, anyEntry);
    std::sort(found.begin(), found.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return found;
}

// Tail match of zip -R: the pattern's parts against the path's last parts.
// A folder's path ends with an empty part, so "sub/*" takes "sub/" and "sub"
// takes no folder.
bool tailMatches(const std::vector<std::string>& pattern, const std::vector<std::string>& path)
{
    if (pattern.empty() || pattern.size() > path.size())
        return false;
    const size_t offset = path.size() - pattern.size();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (!match(pattern[i], path[offset + i]))
            return false;
    }
    return true;
}

} // namespace

bool FolderQuery::operator==(const FolderQuery& other) const
{
    return hidden == other.hidden && folder == other.folder && pattern == other.pattern;
}

/// Lists the folders of the patterns to come on a few threads, in order and
/// a bounded number ahead of the one asked for: a backup of many folders
/// names each with its own pattern, and one thread stating every file in
/// turn kept the whole job waiting. The answers are those the calling
/// thread would have found; anything asked out of order is left to it.
class FolderPrefetch
{
public:
    FolderPrefetch(std::vector<FolderQuery> queries, unsigned threads)
        : m_slots(queries.size())
    {
        for (size_t i = 0; i < queries.size(); ++i)
            m_slots[i].query = std::move(queries[i]);
        m_ahead = std::max<size_t>(8, size_t(threads) * 4);
        try {
            for (unsigned t = 0; t < threads; ++t)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked (or none): take() lists what is left.
        }
    }

    ~FolderPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_room.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    /// The listing for query when it is the next planned one or a later one
    /// (those passed over are dropped); false when it was not planned.
    bool take(const FolderQuery& query, std::vector<FolderEntry>& found)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        size_t at = m_cursor;
        while (at < m_slots.size() && !(m_slots[at].query == query))
            ++at;
        if (at == m_slots.size())
            return false;
        for (size_t i = m_cursor; i < at; ++i)
            drop(m_slots[i]);
        m_cursor = at + 1;
        m_room.notify_all();
        Slot& slot = m_slots[at];
        if (slot.state == State::Waiting) {
            // Not begun: listed here rather than waited for.
            slot.state = State::Dropped;
            lock.unlock();
            found = matchFolder(query);
            return true;
        }
        m_ready.wait(lock, [&] { return slot.state == State::Done; });
        found = std::move(slot.found);
        drop(slot);
        return true;
    }

private:
    enum class State { Waiting, Listing, Done, Dropped };
    struct Slot
    {
        FolderQuery query;
        State state = State::Waiting;
        std::vector<FolderEntry> found;
    };

    static void drop(Slot& slot)
    {
        slot.state = State::Dropped;
        std::vector<FolderEntry>().swap(slot.found);
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_room.wait(lock, [&] { return m_stop || m_next >= m_slots.size() || m_next < m_cursor + m_ahead; });
            if (m_stop || m_next >= m_slots.size())
                return;
            Slot& slot = m_slots[m_next++];
            if (slot.state != State::Waiting)
                continue;
            slot.state = State::Listing;
            const FolderQuery query = slot.query;
            lock.unlock();
            std::vector<FolderEntry> found = matchFolder(query);
            lock.lock();
            // Passed over meanwhile, the listing is of no use.
            if (slot.state != State::Listing)
                continue;
            slot.found = std::move(found);
            slot.state = State::Done;
            m_ready.notify_all();
        }
    }

    std::vector<Slot> m_slots;
    size_t m_ahead = 8;
    size_t m_next = 0;   // the next slot a thread lists
    size_t m_cursor = 0; // the next slot the collector may ask for
    bool m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_room;  // threads: a slot to list, or stop
    std::condition_variable m_ready; // collector: its slot is listed
    std::vector<std::thread> m_threads;
};

FileCollector::FileCollector(const ZipJobOptions& options, ZipReporter& reporter)
    : m_options(options)
    , m_reporter(reporter)
    , m_byName(0, NameHash{&m_candidates}, NameEqual{&m_candidates})
{
}

FileCollector::~FileCollector() = default;

void FileCollector::exclude(dev_t device, ino_t inode)
{
    m_hasExcluded = true;
    m_excludedDevice = device;
    m_excludedInode = inode;
}

std::string FileCollector::storedName(const std::string& path, bool folder)
{
    std::vector<std::string> kept;
    for (std::string& part : splitPath(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // Never store a name that climbs out of the extraction folder.
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string name;
    for (const std::string& part : kept) {
        if (!name.empty())
            name += '/';
        name += part;
    }
    if (folder && !name.empty())
        name += '/';
    return name;
}

std::string FileCollector::displayName(const std::string& diskPath) const
{
    std::string key = diskKey(diskPath);
    return key.empty() ? diskPath : key;
}

std::string FileCollector::finalName(const std::string& zipName, bool folder) const
{
    if (!m_options.junkFolderNames)
        return zipName;
    if (folder)
        return std::string();
    const size_t slash = zipName.rfind('/');
    return slash == std::string::npos ? zipName : zipName.substr(slash + 1);
}

bool FileCollector::dateAllows(time_t mtime) const
{
    if (m_options.notBefore && mtime < m_options.notBefore)
        return false;
    if (m_options.notAfter && mtime >= m_options.notAfter)
        return false;
    return true;
}

bool FileCollector::excluded(const struct stat& st) const
{
    return m_hasExcluded && st.st_dev == m_excludedDevice && st.st_ino == m_excludedInode;
}

bool FileCollector::take(Candidate&& candidate)
{
    m_candidates.push_back(std::move(candidate));
    const auto [known, added] = m_byName.insert(m_candidates.size() - 1);
    if (added)
        return true;
    const Candidate& fresh = m_candidates.back();
    const std::string key = diskKey(m_candidates[*known].diskPath);
    if (key == diskKey(fresh.diskPath)) {
        m_candidates.pop_back(); // the same file named twice
        return true;
    }
    std::string text = "  first full name: " + displayName(key)
                       + "\n                      second full name: " + displayName(fresh.diskPath)
                       + "\n                     name in zip file repeated: " + fresh.zipName;
    if (m_options.junkFolderNames)
        text += "\n                     this may be a result of using -j";
    m_candidates.pop_back();
    m_reporter.warning(text);
    m_conflict = true;
    return false;
}

FileCollector::Found FileCollector::addPath(const std::string& diskPath)
{
    FolderEntry found;
    if (lstat(diskPath.c_str(), &found.st) != 0)
        return Found::Nothing;
    if (S_ISLNK(found.st.st_mode)) {
        found.link = true;
        found.broken = stat(diskPath.c_str(), &found.st) != 0;
    }
    return addFound(diskPath, found);
}

FileCollector::Found FileCollector::addFound(const std::string& diskPath, const FolderEntry& found)
{
    const bool link = found.link;
    if (found.broken) {
        // A broken link: zip's own wording for a name it cannot stat.
        m_reporter.warning("name not matched: " + displayName(diskPath));
        return Found::Added;
    }
    const struct stat& st = found.st;
    if (excluded(st))
        return Found::Added;

    if (S_ISDIR(st.st_mode)) {
        const std::string zipName = finalName(storedName(diskPath, true), true);
        if (!m_options.noFolderEntries && !zipName.empty() && dateAllows(st.st_mtime)) {
            Candidate folder;
            folder.diskPath = diskPath;
            folder.zipName = zipName;
            folder.folder = true;
            folder.mtime = st.st_mtime;
            folder.mode = st.st_mode;
            folder.uid = st.st_uid;
            folder.gid = st.st_gid;
            if (!take(std::move(folder)))
                return Found::Conflict;
        }
        // A folder reached through a link is stored as a folder, never entered.
        if (m_options.recurse == ZipJobOptions::Recurse::Folders && !link) {
            if (!walk(diskPath))
                return Found::Conflict;
        }
        return Found::Added;
    }
    if (S_ISFIFO(st.st_mode)) {
        m_reporter.warning("ignoring FIFO (Named Pipe) - use -FI to read: " + displayName(diskPath));
        return Found::Added;
    }
    if (!dateAllows(st.st_mtime))
        return Found::Added;

    Candidate file;
    file.diskPath = diskPath;
    file.zipName = finalName(storedName(diskPath, false), false);
    if (file.zipName.empty())
        return Found::Nothing;
    file.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    file.mtime = st.st_mtime;
    file.mode = st.st_mode;
    file.uid = st.st_uid;
    file.gid = st.st_gid;
    // Sockets cannot be opened and devices are no files to back up: both are
    // reported as unreadable instead of read (a device may never end).
    if (!S_ISREG(st.st_mode))
        file.openError = ENXIO;
    else if (found.readError >= 0)
        file.openError = found.readError;
    file.readChecked = found.readError >= 0;
    return take(std::move(file)) ? Found::Added : Found::Conflict;
}

bool FileCollector::walk(const std::string& diskPath)
{
    for (const FolderEntry& entry : readFolder(diskPath, m_options.includeHidden, anyName, anyEntry)) {
        if (addFound(joinPath(diskPath, entry.name), entry) == Found::Conflict)
            return false;
    }
    return true;
}

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void FileCollector::listAhead(const std::vector<std::string>& names, unsigned threads)
{
    if (threads < 2)
        return;
    std::vector<FolderQuery> queries;
    for (const std::string& name : names) {
        FolderQuery query;
        if (patternQuery(withoutTrailingSlashes(name), query))
            queries.push_back(std::move(query));
    }
    if (queries.size() < 2)
        return;
    m_prefetch = std::make_unique<FolderPrefetch>(std::move(queries), std::min<unsigned>(threads, unsigned(queries.size())));
}

bool FileCollector::patternQuery(const std::string& name, FolderQuery& query) const
{
    const std::vector<std::string> parts = splitPath(name);
    if (parts.empty() || !hasWildcards(parts.back()))
        return false;
    std::string folder = !name.empty() && name[0] == '/' ? "/" : "";
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (hasWildcards(parts[i]))
            return false;
        folder = folder.empty() ? parts[i] : joinPath(folder, parts[i]);
    }
    query.folder = std::move(folder);
    query.pattern = parts.back();
    query.hidden = hiddenWanted(query.pattern);
    return true;
}

bool FileCollector::hiddenWanted(const std::string& pattern) const
{
    // A pattern that itself begins with "." asks for hidden names.
    return m_options.includeHidden || pattern[0] == '.';
}

bool FileCollector::addName(const std::string& name)
{
    if (m_conflict)
        return false;
    const std::string path = withoutTrailingSlashes(name);

    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0) {
        const Found found = addPath(path);
        if (found == Found::Nothing)
            m_reporter.warning("name not matched: " + name);
        return found != Found::Conflict;
    }
    if (hasWildcards(path))
        return addMatches(path);
    m_reporter.warning("name not matched: " + name);
    return true;
}

bool FileCollector::addMatches(const std::string& name)
{
    // Listed ahead, when only its last part is a pattern.
    FolderQuery planned;
    const bool listedAhead = m_prefetch && patternQuery(name, planned);
    const bool absolute = !name.empty() && name[0] == '/';
    std::vector<std::string> prefixes{absolute ? "/" : ""};
    // The names a last pattern matched, as their folders' listings found them.
    std::vector<std::pair<std::string, FolderEntry>> matches;
    const std::vector<std::string> parts = splitPath(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        std::vector<std::string> next;
        // A folder whose own name holds "*" or "?" (names may, on this
        // system) is that folder, not a pattern over its neighbours.
        bool literal = !hasWildcards(part);
        if (!literal && !last && prefixes.size() == 1) {
            struct stat st;
            const std::string path = prefixes[0].empty() ? part : joinPath(prefixes[0], part);
            literal = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (literal) {
            for (const std::string& prefix : prefixes)
                next.push_back(prefix.empty() ? part : joinPath(prefix, part));
        } else if (last) {
            for (const std::string& prefix : prefixes) {
                const FolderQuery query{prefix, part, hiddenWanted(part)};
                std::vector<FolderEntry> found;
                if (!listedAhead || !m_prefetch->take(query, found))
                    found = matchFolder(query);
                for (FolderEntry& entry : found) {
                    std::string path = prefix.empty() ? entry.name : joinPath(prefix, entry.name);
                    matches.emplace_back(std::move(path), std::move(entry));
                }
            }
        } else {
            const bool hidden = hiddenWanted(part);
            for (const std::string& prefix : prefixes) {
                for (const std::string& entry : listFolder(prefix, true)) {
                    if (entry[0] == '.' && !hidden)
                        continue;
                    if (!match(part, entry))
                        continue;
                    std::string path = prefix.empty() ? entry : joinPath(prefix, entry);
                    struct stat st;
                    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                        continue; // links to folders are not walked through
                    next.push_back(std::move(path));
                }
            }
        }
        prefixes = std::move(next);
        if (prefixes.empty())
            break;
    }

    bool matched = false;
    for (const auto& [path, entry] : matches) {
        if (addFound(path, entry) == Found::Conflict)
            return false;
        matched = true;
    }
    for (const std::string& path : prefixes) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        const Found found = addPath(path);
        if (found == Found::Conflict)
            return false;
        matched = true;
    }
    if (!matched)
        m_reporter.warning("name not matched: " + name);
    return true;
}

bool FileCollector::addPatterns(const std::vector<std::string>& patterns)
{
    std::vector<std::vector<std::string>> parts;
    for (const std::string& pattern : patterns) {
        std::vector<std::string> p;
        for (std::string& part : splitPath(pattern)) {
            if (part != ".")
                p.push_back(std::move(part));
        }
        if (!pattern.empty() && pattern.back() == '/')
            p.emplace_back();
        if (!p.empty())
            parts.push_back(std::move(p));
    }
    return walkPatterns(".", std::string(), parts);
}

bool FileCollector::walkPatterns(const std::string& diskPath, const std::string& relPath,
                                 const std::vector<std::vector<std::string>>& patterns)
{
    const std::vector<std::string> parent = splitPath(relPath);
    const auto wanted = [&](const std::string& name, bool folder) {
        std::vector<std::string> path = parent;
        path.push_back(name);
        if (folder)
            path.emplace_back();
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::vector<std::string>& pattern) { return tailMatches(pattern, path); });
    };
    for (const FolderEntry& entry : readFolder(diskPath, m_options.includeHidden, anyName, wanted)) {
        const std::string child = joinPath(diskPath, entry.name);
        const bool link = entry.link;
        const bool folder = !entry.broken && S_ISDIR(entry.st.st_mode);
        const struct stat& st = entry.st;
        if (entry.wanted && addFound(child, entry) == Found::Conflict)
            return false;
        if (folder && !link && !excluded(st)) {
            if (!walkPatterns(child, relPath.empty() ? entry.name : relPath + '/' + entry.name, patterns))
                return false;
        }
    }
    return true;
}

} // namespace brmz
