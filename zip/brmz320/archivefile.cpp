/*
 * Serves an archive to libzip as a source whose reads come from the existing file and whose writes
 * go to a temporary file. libzip drives it through callback() and handle(): begin, writes and
 * seeks, then commit or rollback. A commit only makes the temporary file complete and synced; the
 * archive's name changes hands in install(), which the owner calls afterwards. Until then the old
 * archive stays as it was, and discard() or the destructor removes a temporary file not installed.
 */
#include "archivefile.h"

#include <plain/paths.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brmz {

namespace {

constexpr size_t kWriteBuffer = 1u << 20;
// Written bytes are handed to the disk by this much while the archive grows,
// so the sync before its rename waits for the tail only.
constexpr uint64_t kWriteBackStep = 8u << 20;

// Writes at an explicit offset, so the descriptor's own position plays no part. pwrite may take
// fewer bytes than asked, so it goes on with the rest; on failure errno is left for the caller.
bool writeAll(int fd, const uint8_t* data, size_t len, uint64_t offset)
{
    while (len > 0) {
        const ssize_t n = pwrite(fd, data, len, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. A umask of 022
// gives 0644.
mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A temporary file next to the path's name in folder; -1 with errno on failure.
int createTemp(std::string_view folder, std::string_view baseName, std::string& path)
{
    path = brm::plain::JoinPath(folder, baseName) + ".XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    path.assign(name.data());
    return fd;
}

// A rename is an entry in the folder, so the folder needs its own sync to keep it across a crash.
// Failures are passed over: the archive already has its name by then.
void syncFolderOf(const std::string& path)
{
    std::string folder(brm::plain::GetFolderPart(path));
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

} // namespace

ArchiveFile::ArchiveFile(std::string archivePath, std::string tempFolder)
    : m_path(std::move(archivePath))
    , m_tempFolder(std::move(tempFolder))
{
    zip_error_init(&m_error);
}

ArchiveFile::~ArchiveFile()
{
    discard();
    if (m_readFd >= 0)
        ::close(m_readFd);
    zip_error_fini(&m_error);
}

// A missing file is no failure: it returns true with m_readFd still -1, which the other methods
// take as a new archive.
bool ArchiveFile::openExisting()
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    if (fstat(fd, &m_readStat) != 0) {
        const int error = errno;
        ::close(fd);
        // close() may change errno, and the caller needs the one from fstat.
        errno = error;
        return false;
    }
    m_readFd = fd;
    return true;
}

// The source holds a bare pointer to this object, which must therefore stay in place and outlive
// it.
zip_source_t* ArchiveFile::createSource(zip_error_t* error)
{
    return zip_source_function_create(&ArchiveFile::callback, this, error);
}

zip_int64_t ArchiveFile::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    return static_cast<ArchiveFile*>(state)->handle(data, len, cmd);
}

// Keeps the error for libzip, which asks for it later with ZIP_SOURCE_ERROR, and gives the -1 that
// marks a failed command.
zip_int64_t ArchiveFile::fail(int zipError, int systemError)
{
    zip_error_set(&m_error, zipError, systemError);
    return -1;
}

zip_int64_t ArchiveFile::handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        if (m_readFd < 0)
            return fail(ZIP_ER_READ, ENOENT); // libzip's sign of a new archive
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m_error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = uint64_t(m_readStat.st_size);
        st->mtime = m_readStat.st_mtime;
        return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
        if (m_readFd < 0)
            return fail(ZIP_ER_OPEN, ENOENT);
        m_readPos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        uint8_t* out = static_cast<uint8_t*>(data);
        zip_uint64_t done = 0;
        // Goes on after short reads, so fewer than len bytes come back only at the end of the
        // file, and 0 means nothing is left.
        while (done < len) {
            const ssize_t n = pread(m_readFd, out + done, size_t(len - done), off_t(m_readPos));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(ZIP_ER_READ, errno);
            }
            if (n == 0)
                break;
            done += zip_uint64_t(n);
            m_readPos += uint64_t(n);
        }
        return zip_int64_t(done);
    }
    // The descriptor stays open for a later ZIP_SOURCE_OPEN, which only rewinds; the destructor
    // closes it.
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t pos = zip_source_seek_compute_offset(m_readPos, uint64_t(m_readStat.st_size), data, len, &m_error);
        if (pos < 0)
            return -1;
        m_readPos = uint64_t(pos);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(m_readPos);
    case ZIP_SOURCE_BEGIN_WRITE:
        return beginWrite() ? 0 : -1;
    case ZIP_SOURCE_WRITE:
        return write(static_cast<const uint8_t*>(data), size_t(len)) ? zip_int64_t(len) : -1;
    case ZIP_SOURCE_SEEK_WRITE: {
        // Measured against m_writeEnd, which counts bytes still in the buffer; m_fileEnd would lag
        // behind.
        const zip_int64_t pos = zip_source_seek_compute_offset(m_writePos, m_writeEnd, data, len, &m_error);
        if (pos < 0)
            return -1;
        m_writePos = uint64_t(pos);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(m_writePos);
    case ZIP_SOURCE_COMMIT_WRITE:
        return commit() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        rollback();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // An archive is never removed through libzip: an empty result is
        // written by writeEmpty().
        return fail(ZIP_ER_REMOVE, EPERM);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, len);
    // Nothing to release: the object belongs to its creator, not to libzip, and is still needed
    // for install().
    case ZIP_SOURCE_FREE:
        return 0;
    default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

bool ArchiveFile::beginWrite()
{
    // Drops what an earlier write left, so there is one temporary file at a time.
    rollback();
    std::string folder = m_tempFolder;
    if (folder.empty()) {
        folder = brm::plain::GetFolderPart(m_path);
        if (folder.empty())
            folder = ".";
    }
    const std::string_view base = brm::plain::GetFileName(m_path);
    m_writeFd = createTemp(folder, base, m_tempPath);
    if (m_writeFd < 0) {
        m_writeErrno = errno;
        m_createFailed = true;
        // The name was never created, so rollback() must not find it and try to unlink it.
        m_tempPath.clear();
        zip_error_set(&m_error, ZIP_ER_TMPOPEN, m_writeErrno);
        return false;
    }
    // The archive gets the mode it had, or the one a new file gets.
    fchmod(m_writeFd, m_readFd >= 0 ? (m_readStat.st_mode & 07777) : newFileMode());
    m_buffer.clear();
    m_buffer.reserve(kWriteBuffer);
    // m_buffer holds the file's bytes from m_bufferStart on. m_writePos is where the next write
    // goes and m_writeEnd the end libzip sees; m_fileEnd is how far the file itself has been
    // written, m_writtenBack how far its disk write has been started.
    m_bufferStart = m_writePos = m_writeEnd = 0;
    m_fileEnd = m_writtenBack = 0;
    m_committed = false;
    return true;
}

bool ArchiveFile::writeOut(const uint8_t* data, size_t len, uint64_t offset)
{
    if (!writeAll(m_writeFd, data, len, offset)) {
        m_writeErrno = errno;
        zip_error_set(&m_error, ZIP_ER_WRITE, m_writeErrno);
        return false;
    }
    // A rewritten header lies before the end, so the end must not move back with it.
    m_fileEnd = std::max(m_fileEnd, offset + len);
    // With 5 MiB written nothing happens; at 9 MiB the range 0 to 9 MiB is started and counting
    // begins anew from there. Later rewrites below that mark are left to the sync in commit().
    if (m_fileEnd - m_writtenBack >= kWriteBackStep) {
        // Only a start: errors come out of the sync in commit().
        sync_file_range(m_writeFd, off_t(m_writtenBack), off_t(m_fileEnd - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_fileEnd;
    }
    return true;
}

bool ArchiveFile::flush()
{
    if (!m_buffer.empty() && !writeOut(m_buffer.data(), m_buffer.size(), m_bufferStart))
        return false;
    m_buffer.clear();
    // The buffer starts again at the write position, which a seek may have moved away from the
    // bytes just written.
    m_bufferStart = m_writePos;
    return true;
}

bool ArchiveFile::write(const uint8_t* data, size_t len)
{
    if (m_writeFd < 0) {
        zip_error_set(&m_error, ZIP_ER_WRITE, EBADF);
        return false;
    }
    // libzip writes a local header, the data, then goes back to rewrite the
    // header: keep the recent bytes in memory so that costs no system call.
    const bool inside = m_writePos >= m_bufferStart && m_writePos <= m_bufferStart + m_buffer.size();
    // The buffer must stay one run without gaps. If it starts at 1000 and holds 500 bytes, writes
    // at 1200 or 1500 fit in, while one at 1501 flushes first. So does one that would take it past
    // kWriteBuffer.
    if (!inside || m_writePos - m_bufferStart + len > kWriteBuffer) {
        if (!flush())
            return false;
        // A piece this large would fill the buffer by itself, so it goes straight to the file,
        // after the flush to keep older bytes from landing over it.
        if (len >= kWriteBuffer) {
            if (!writeOut(data, len, m_writePos))
                return false;
            m_writePos += len;
            m_bufferStart = m_writePos;
            m_writeEnd = std::max(m_writeEnd, m_writePos);
            return true;
        }
    }
    const size_t at = size_t(m_writePos - m_bufferStart);
    // Grows only for bytes past the end; a header rewritten in the middle leaves those behind it
    // in place.
    if (at + len > m_buffer.size())
        m_buffer.resize(at + len);
    std::memcpy(m_buffer.data() + at, data, len);
    m_writePos += len;
    m_writeEnd = std::max(m_writeEnd, m_writePos);
    return true;
}

// Flushes, syncs and closes, but leaves the rename to install(), which m_committed allows. After a
// failure the temporary path is kept, so that rollback() can remove the file.
bool ArchiveFile::commit()
{
    if (m_writeFd < 0)
        return false;
    if (!flush())
        return false;
    // The data is on disk before the name points at it, so that a crash never
    // leaves an empty or partial archive under the archive's name.
    if (fsync(m_writeFd) != 0 || ::close(m_writeFd) != 0) {
        m_writeErrno = errno;
        m_writeFd = -1;
        zip_error_set(&m_error, ZIP_ER_WRITE, m_writeErrno);
        return false;
    }
    m_writeFd = -1;
    m_committed = true;
    return true;
}

// Works at any stage: before a write, during one, or after a commit not yet installed. After
// install() the path is empty, so the new archive is not touched.
void ArchiveFile::rollback()
{
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
        m_writeFd = -1;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    m_buffer.clear();
    m_committed = false;
}

void ArchiveFile::discard()
{
    rollback();
}

// Builds an archive without entries: just the 22-byte end record, its counts left zero, and the
// comment. The comment's length is a 16-bit little-endian field, so it is cut at 65535 bytes; 300
// is stored as 2C 01.
bool ArchiveFile::writeEmpty(const std::string& comment)
{
    if (!beginWrite())
        return false;
    uint8_t end[22] = {'P', 'K', 5, 6};
    const size_t length = std::min<size_t>(comment.size(), 0xFFFF);
    end[20] = uint8_t(length & 0xFF);
    end[21] = uint8_t(length >> 8);
    if (!write(end, sizeof end) || !write(reinterpret_cast<const uint8_t*>(comment.data()), length))
        return false;
    return commit();
}

// Needs a successful commit first. Rename replaces the old archive in one step, so a reader finds
// either the old one or the new one whole.
bool ArchiveFile::install()
{
    if (!m_committed)
        return false;
    if (rename(m_tempPath.c_str(), m_path.c_str()) == 0) {
        m_tempPath.clear();
        m_committed = false;
        syncFolderOf(m_path);
        return true;
    }
    // Other errors end here, with the temporary file and m_committed kept, so the call can be
    // repeated or the file discarded.
    if (errno != EXDEV)
        return false;

    // The temporary folder is on another file system: copy into a second
    // temporary file beside the archive, then rename that one.
    std::string folder(brm::plain::GetFolderPart(m_path));
    if (folder.empty())
        folder = ".";
    std::string nearPath;
    const int out = createTemp(folder, brm::plain::GetFileName(m_path), nearPath);
    if (out < 0)
        return false;
    const int in = ::open(m_tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    std::vector<uint8_t> chunk(kWriteBuffer);
    uint64_t offset = 0;
    while (ok) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // 0 is the end of the file and a success; a negative count is a read error.
            ok = n == 0;
            break;
        }
        ok = writeAll(out, chunk.data(), size_t(n), offset);
        offset += uint64_t(n);
    }
    // Saved now because the calls below may overwrite errno.
    int error = errno;
    if (in >= 0)
        ::close(in);
    struct stat st;
    // createTemp() makes files only their owner can use, so the mode set in beginWrite() is
    // carried over to the copy.
    if (ok && ::stat(m_tempPath.c_str(), &st) == 0)
        fchmod(out, st.st_mode & 07777);
    if (ok && fsync(out) != 0) {
        ok = false;
        error = errno;
    }
    // Closes in either case, but its error counts only when nothing failed before, so the first
    // cause is the one reported.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(nearPath.c_str(), m_path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // Only the copy is removed; the committed file in the temporary folder stays until
        // discard() or another install().
        unlink(nearPath.c_str());
        errno = error;
        return false;
    }
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_committed = false;
    syncFolderOf(m_path);
    return true;
}

} // namespace brmz
