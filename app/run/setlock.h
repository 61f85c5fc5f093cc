#pragma once

#include <QString>

/// The lock that lets one run of a set at a time work on its archives: an
/// exclusive flock on a small file beside them (SetFiles::Names::lock()),
/// which the kernel drops when the process ends, however it ends. The holder
/// removes the file when it lets go; a file left by a run that died is taken
/// over by the next one.
class SetLock
{
public:
    enum class Result {
        Taken,      ///< this run holds the lock
        Busy,       ///< another run of the set holds it
        Unavailable ///< the file cannot be made (no such folder, read-only, full): no lock
    };

    SetLock() = default;
    ~SetLock();
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

    /// Takes the lock at path without waiting. Unavailable leaves errno's
    /// value in error.
    Result Take(const QString& path, int* error = nullptr);
    /// Removes the file and lets go; nothing when not held.
    void Release();

private:
    int m_fd = -1;
    QString m_path;
};
