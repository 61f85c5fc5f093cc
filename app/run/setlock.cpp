/*
 * Holds a lock as an open, flocked file descriptor: m_fd is 0 or more exactly while the lock is
 * held. Take drops any earlier lock, then opens, locks and checks the file. Release undoes it and
 * also runs from the destructor.
 */
#include "setlock.h"

#include <QFile>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

SetLock::~SetLock()
{
    Release();
}

SetLock::Result SetLock::Take(const QString& path, int* error)
{
    Release();
    const QByteArray bytes = QFile::encodeName(path);
    // A holder removes the file before it lets go: a lock won on a file that
    // is no longer under that name is worth nothing, so try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (error)
                *error = errno;
            return Result::Unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is saved at once because close may change it.
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK)
                return Result::Busy;
            if (why == EINTR)
                continue;
            if (error)
                *error = why;
            return Result::Unavailable;
        }
        // Between open and flock the old holder may unlink the file and another run create a new
        // one under the same name. Comparing device and inode keeps two runs from holding
        // different files.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(bytes.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            m_path = path;
            return Result::Taken;
        }
        ::close(fd);
    }
    if (error)
        *error = EAGAIN;
    return Result::Unavailable;
}

// The unlink must come before the close: after it, the name could already belong to the next
// holder's file.
void SetLock::Release()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
