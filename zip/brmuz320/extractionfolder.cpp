/*
 * Turns archive names into an open folder descriptor plus a last part, and creates files, folders
 * and links relative to that descriptor. cleanName first splits a name without touching the disk;
 * folderFor then walks the parts down from m_root and keeps each level's descriptor in m_folders
 * under its relative path. Calls that may add to this cache trim it first, so a descriptor handed
 * out has to be used before the next such call or be pinned. A PendingFile carries its data and
 * folder descriptors from creation to commit or publish, and discard undoes what is left. open
 * must come before names are resolved.
 */
#include "extractionfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace brmuz {

namespace {

// Open folder descriptors kept for the next names; beyond this they are all closed.
constexpr size_t kMaxOpenFolders = 256;

std::string joinParts(const std::vector<std::string>& parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            path += '/';
        path += parts[i];
    }
    return path;
}

int openFolderAt(int parent, const std::string& name)
{
    int fd;
    do {
        // O_NOFOLLOW covers just the last component of a path. That is enough here because
        // folderFor passes one part at a time, without a slash in it.
        fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// Pinned folders are closed too, so a PendingFile that holds a pin has to be finished or dropped
// before this object goes: its discard calls back into unpin.
ExtractionFolder::~ExtractionFolder()
{
    for (auto& folder : m_folders)
        ::close(folder.second);
    if (m_root >= 0)
        ::close(m_root);
}

int ExtractionFolder::open(const std::string& path)
{
    const std::string folder = path.empty() ? std::string(".") : path;
    // Create the missing levels; the user's own path may go through links.
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        // The search starts at index 1 so that a leading slash is not taken for a level: "/a/b"
        // makes "/a", then "/a/b" when find gives npos.
        const std::string level = folder.substr(0, slash);
        // A failure here just ends the loop; the open below decides the result and supplies the
        // errno value.
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            break;
        if (slash == std::string::npos)
            break;
    }
    m_root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_root < 0 ? errno : 0;
}

// Purely lexical: "a/./b//../c" gives a, c, while "a/../.." is refused at the second "..". After a
// refusal parts may still hold the levels read so far.
bool ExtractionFolder::cleanName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    // The bound includes name.size(), so the piece after the last slash is handled too; for "a/"
    // it is empty and is dropped.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string part = name.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    return true;
}

bool ExtractionFolder::cleanPath(const std::string& name, std::string& clean)
{
    std::vector<std::string> parts;
    if (!cleanName(name, parts))
        return false;
    clean = joinParts(parts, parts.size());
    return true;
}

// The limit is checked between calls, not while folderFor adds levels, so the cache can grow past
// it during a walk or through pinned folders. Closing a parent does not disturb an open child,
// whose descriptor stands on its own.
void ExtractionFolder::trimCache()
{
    if (m_folders.size() < kMaxOpenFolders)
        return;
    // Folders that files waiting for their names will be named in stay open.
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (m_pins.count(it->second)) {
            ++it;
            continue;
        }
        ::close(it->second);
        it = m_folders.erase(it);
    }
}

// Nothing is closed here: at zero the entry goes, and the next trim that finds the cache full may
// close the descriptor. The entry must go, since trimCache looks at its presence and not at its
// count.
void ExtractionFolder::unpin(int folder)
{
    const auto it = m_pins.find(folder);
    if (it != m_pins.end() && --it->second == 0)
        m_pins.erase(it);
}

// For parts a, b, c and count 2 the keys are "a" and "a/b"; count 0 gives m_root. The descriptor
// returned still belongs to this object and must not be closed by the caller.
int ExtractionFolder::folderFor(const std::vector<std::string>& parts, size_t count, bool create, Status& status)
{
    status = Status::Ok;
    int current = m_root;
    std::string key;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            key += '/';
        key += parts[i];
        const auto cached = m_folders.find(key);
        if (cached != m_folders.end()) {
            current = cached->second;
            continue;
        }
        int fd = openFolderAt(current, parts[i]);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another process may have made the level since the failed
            // open. The second openFolderAt then checks that it is a real folder.
            if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
                m_error = errno;
                m_failedPath = key;
                status = Status::CannotCreate;
                return -1;
            }
            fd = openFolderAt(current, parts[i]);
        }
        if (fd < 0) {
            m_error = errno;
            m_failedPath = key;
            // A link or a plain file in the way ends up as NotAFolder. With create false, a
            // missing level is reported as CannotCreate with ENOENT.
            status = (errno == ENOTDIR || errno == ELOOP) ? Status::NotAFolder : Status::CannotCreate;
            return -1;
        }
        m_folders.emplace(key, fd);
        current = fd;
    }
    return current;
}

// The cache is trimmed before the walk, because a trim after it could close the very descriptor
// put in out.
ExtractionFolder::Status ExtractionFolder::resolve(const std::string& name, bool create, Place& out)
{
    trimCache();
    std::vector<std::string> parts;
    // Names such as "." or "a/.." leave no parts and so no leaf to create, which makes them
    // unusable for a file or link.
    if (!cleanName(name, parts) || parts.empty())
        return Status::Unsafe;
    Status status;
    // The last part is left out of the walk: for "a/b/c" the levels a and a/b are opened, and c
    // may be missing, a file or a link.
    out.folder = folderFor(parts, parts.size() - 1, create, status);
    if (out.folder < 0)
        return status;
    out.leaf = parts.back();
    out.path = joinParts(parts, parts.size());
    return Status::Ok;
}

ExtractionFolder::Status ExtractionFolder::makeFolder(const std::string& name, bool& created)
{
    trimCache();
    created = false;
    std::vector<std::string> parts;
    if (!cleanName(name, parts))
        return Status::Unsafe;
    if (parts.empty())
        return Status::Ok; // the extraction folder itself
    Status status;
    const int parent = folderFor(parts, parts.size() - 1, true, status);
    if (parent < 0)
        return status;
    if (::mkdirat(parent, parts.back().c_str(), 0777) == 0)
        created = true;
    else if (errno != EEXIST) {
        m_error = errno;
        m_failedPath = joinParts(parts, parts.size());
        return Status::CannotCreate;
    }
    // EEXIST does not say what exists. Opening the last level without create turns a file or link
    // there into NotAFolder, and caches a real folder for the entries that follow.
    folderFor(parts, parts.size(), false, status);
    return status;
}

// The descriptor is borrowed from the cache, so a caller that needs it beyond the next call has to
// pin it.
int ExtractionFolder::openFolder(const std::string& name)
{
    trimCache();
    std::vector<std::string> parts;
    if (!cleanName(name, parts))
        return -1;
    Status status;
    return folderFor(parts, parts.size(), false, status);
}

bool ExtractionFolder::exists(const Place& place, struct stat& st)
{
    // Any failure of fstatat, not just a missing entry, comes out as false.
    return ::fstatat(place.folder, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ExtractionFolder::temporaryName()
{
    // A plain static without a lock, so createFile and createLink must not run on several threads
    // at once.
    static unsigned counter = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The counter changes with each call, so retries get a new mix even within one clock tick. A
    // clash is still possible, which is why both callers try again on EEXIST.
    const unsigned long long mix = (unsigned long long)now.tv_nsec * 2654435761ULL
                                   ^ ((unsigned long long)::getpid() << 20) ^ ++counter;
    char name[40];
    std::snprintf(name, sizeof name, ".brmuz-%012llx.tmp", mix & 0xFFFFFFFFFFFFULL);
    return name;
}

int ExtractionFolder::createFile(const Place& place, PendingFile& file)
{
    file.discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = temporaryName();
        // O_EXCL makes an existing entry an error instead of opening it, and 0600 keeps other
        // users out until commit sets the final mode.
        const int fd = ::openat(place.folder, temp.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.m_fd = fd;
            // Borrowed and not pinned here, so the commit has to come before a later call can trim
            // the folder away.
            file.m_folder = place.folder;
            file.m_temp = temp;
            file.m_leaf = place.leaf;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int ExtractionFolder::createUnnamed(const Place& place, PendingFile& file, bool later, mode_t mode)
{
    const int error = createUnnamedIn(place, file, mode);
    // The pin is taken after success alone, so a failure leaves none to release. m_pinnedBy lets
    // discard give back exactly this one.
    if (!error && later) {
        pin(place.folder);
        file.m_pinnedBy = this;
    }
    return error;
}

int ExtractionFolder::createUnnamedIn(const Place& place, PendingFile& file, mode_t mode)
{
    file.discard();
#ifdef O_TMPFILE
    // Named later through /proc, the way open(2) gives for a process
    // without privileges; no /proc, no such files.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (!procFds)
        return EOPNOTSUPP;
    // Nameless, it is no one's to open before it is whole: it may have its
    // mode from the start.
    const int fd = ::openat(place.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode ? mode : 0600);
    // These errors can mean that the kernel or file system lacks O_TMPFILE. They are folded into
    // one code, by which a caller can choose createFile instead.
    if (fd < 0)
        return errno == EISDIR || errno == EINVAL || errno == ENOENT ? EOPNOTSUPP : errno;
    file.m_fd = fd;
    file.m_folder = place.folder;
    file.m_unnamed = true;
    // finish compares against this to skip a needless fchmod. With mode 0 the file was opened as
    // 0600 but 0 is kept, so a final mode of 0644 is still applied.
    file.m_mode = mode;
    file.m_leaf = place.leaf;
    return 0;
#else
    (void)place;
    (void)mode;
    return EOPNOTSUPP;
#endif
}

int ExtractionFolder::PendingFile::finish(mode_t mode, const struct timespec& time, const Owner* owner)
{
    const struct timespec times[2] = {time, time};
    if (m_fd < 0)
        return EBADF;
    // Before the mode: a change of owner clears set-id bits. A file system
    // without owners refuses it; the file is there all the same.
    if (owner && ::fchown(m_fd, owner->uid, owner->gid) != 0) {
    }
    // The times go last, after all data is written, since a later write would move the
    // modification time again. The descriptor stays open because publish links from it, and a
    // failure leaves the discard to the caller.
    if ((mode != m_mode && ::fchmod(m_fd, mode) != 0) || ::futimens(m_fd, times) != 0)
        return errno;
    return 0;
}

int ExtractionFolder::PendingFile::publish()
{
    if (m_fd < 0 || !m_unnamed)
        return EBADF;
    // Straight from the descriptor where the process may (it takes the
    // right to search any folder), else through /proc.
    static std::atomic<bool> emptyPath{true};
    int error = 0;
    if (emptyPath) {
        if (::linkat(m_fd, "", m_folder, m_leaf.c_str(), AT_EMPTY_PATH) == 0) {
            discard();
            return 0;
        }
        error = errno;
        // These are taken as the direct way being closed to this process. The flag is shared by
        // all files, so this one goes on through /proc below and later ones start there; EEXIST
        // leaves it set and is returned.
        if (error == ENOENT || error == EPERM || error == EINVAL)
            emptyPath = false;
    }
    if (!emptyPath) {
        char path[40];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", m_fd);
        // The /proc entry is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the
        // file behind it.
        error = ::linkat(AT_FDCWD, path, m_folder, m_leaf.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    // Closing the descriptor drops the data if no name was given, and otherwise leaves the named
    // file in place.
    discard();
    return error;
}

int ExtractionFolder::PendingFile::commit(mode_t mode, const struct timespec& time, const Owner* owner)
{
    if (m_fd >= 0 && m_unnamed) {
        const int error = finish(mode, time, owner);
        if (error) {
            discard();
            return error;
        }
        // Unlike the rename further down, this fails with EEXIST when the final name is taken.
        return publish();
    }
    if (m_fd < 0)
        return EBADF;
    int error = 0;
    // Before the mode: a change of owner clears set-id bits. A file system
    // without owners refuses it; the file is there all the same.
    if (owner && ::fchown(m_fd, owner->uid, owner->gid) != 0) {
    }
    const struct timespec times[2] = {time, time};
    if (::fchmod(m_fd, mode) != 0 || ::futimens(m_fd, times) != 0)
        error = errno;
    // Some file systems report a failed write no earlier than at close, so its result counts
    // before the rename may replace the old file.
    if (::close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    if (!error && ::renameat(m_folder, m_temp.c_str(), m_folder, m_leaf.c_str()) != 0)
        error = errno;
    if (error)
        ::unlinkat(m_folder, m_temp.c_str(), 0);
    // Cleared in both cases, so that a later discard does not unlink a name this file no longer
    // has.
    m_temp.clear();
    return error;
}

// Each field is reset once handled, so repeated calls, including the one from the destructor, do
// nothing more.
void ExtractionFolder::PendingFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_pinnedBy)
        m_pinnedBy->unpin(m_folder);
    m_pinnedBy = nullptr;
    m_unnamed = false;
    m_mode = 0;
    if (!m_temp.empty()) {
        ::unlinkat(m_folder, m_temp.c_str(), 0);
        m_temp.clear();
    }
}

// For name "a/b/link" and target "../c/d", parts goes from a, b to a, then a/c, which must be a
// real folder, then a/c/d. The last step is not opened, so it may be missing.
bool ExtractionFolder::linkStaysInside(const std::string& name, const std::string& target)
{
    trimCache();
    std::vector<std::string> parts;
    if (!cleanName(name, parts) || parts.empty() || target.empty() || target[0] == '/')
        return false;
    parts.pop_back(); // the link's own folder is where the target starts
    std::vector<std::string> steps;
    size_t start = 0;
    while (start <= target.size()) {
        size_t slash = target.find('/', start);
        if (slash == std::string::npos)
            slash = target.size();
        const std::string step = target.substr(start, slash - start);
        if (!step.empty() && step != ".")
            steps.push_back(step);
        start = slash + 1;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(steps[i]);
        // A level passed through must be a real folder, so that the system
        // resolves the rest exactly as done here.
        Status status;
        // If c were a link to x/y, the system would take "c/.." to x, while the parts here would
        // say the link's own folder. With create false, a missing level is refused as well.
        if (i + 1 < steps.size() && folderFor(parts, parts.size(), false, status) < 0)
            return false;
    }
    return true;
}

// The target is stored as given, so linkStaysInside has to be asked beforehand.
int ExtractionFolder::createLink(const Place& place, const std::string& target)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = temporaryName();
        // symlinkat cannot replace an entry, so the link is made under a temporary name and
        // renamed over the final one in a single step.
        if (::symlinkat(target.c_str(), place.folder, temp.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (::renameat(place.folder, temp.c_str(), place.folder, place.leaf.c_str()) != 0) {
            // Saved first, because unlinkat may change errno.
            const int error = errno;
            ::unlinkat(place.folder, temp.c_str(), 0);
            return error;
        }
        return 0;
    }
    return EEXIST;
}

} // namespace brmuz
