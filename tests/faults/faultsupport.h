#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// What the fault tests share: a file system of their own that can be
/// filled, korvane started as a user starts it from a terminal, the
/// processes a run started, and archives read back entry by entry.
namespace faults {

/// A tmpfs mounted by the test on a fresh temporary folder and unmounted with
/// the object. Needs root (CI runs the tests as root) or CAP_SYS_ADMIN.
class Tmpfs
{
public:
    Tmpfs() = default;
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    /// Mounts with the tmpfs options ("size=1m,nr_inodes=3"); false, with the
    /// system's reason in why, when the mount is refused.
    bool mount(const QString& options, QString* why);
    /// Changes the options of the mounted file system (a larger size).
    bool remount(const QString& options, QString* why);
    QString path() const { return m_Dir.path(); }

private:
    QTemporaryDir m_Dir;
    bool m_Mounted = false;
};

/// A FAT32 file system of its own, on an image file: mounted by the kernel
/// (a loop device) where it can, else by fusefat, the FAT driver in user
/// space; unmounted with the object. Needs root, mkfs.vfat (dosfstools) and
/// the kernel's vfat or fusefat with /dev/fuse.
class FatFs
{
public:
    FatFs() = default;
    ~FatFs();
    FatFs(const FatFs&) = delete;
    FatFs& operator=(const FatFs&) = delete;

    /// Makes and mounts a file system of sizeMiB; false, with what is
    /// missing in why, when none can be had here.
    bool mount(int sizeMiB, QString* why);
    QString path() const { return m_Dir.path() + QStringLiteral("/fat"); }
    /// "vfat" or "fusefat": which mounted it.
    QString driver() const { return m_Driver; }

private:
    QTemporaryDir m_Dir;
    QString m_Driver;
};

/// korvane started as from a terminal: in a process group of its own, so that
/// signalGroup() reaches it, and everything it started there, as Ctrl-C does.
/// Its standard output and error are read line by line as they come.
class Korvane
{
public:
    /// env: the whole environment of the program. asUser: where the test runs
    /// as root, the program runs as "nobody" (real and effective ids), so that
    /// permission bits count as they do for a user.
    explicit Korvane(const QProcessEnvironment& env, bool asUser = false);
    ~Korvane();

    /// Starts "korvane --console setPath". As "nobody", the programs run
    /// from a copy in a folder every user may enter.
    bool start(const QString& setPath);
    /// The same under wrapper (a program and its arguments, strace for
    /// instance), which starts korvane.
    bool startUnder(const QStringList& wrapper, const QString& setPath);
    /// Waits up to ms for a standard-output line that begins with prefix.
    bool waitForLine(const QString& prefix, int ms);
    /// Waits up to ms for the program's end; false when it still runs.
    bool waitForEnd(int ms);
    /// The exit status; -1 while it runs, or after a crash or a kill.
    int status() const;
    qint64 pid() const { return m_Pid; }
    void signalGroup(int sig);
    void kill(int sig);

    QStringList out() const { return lines(m_Out); }
    /// The outcome as the run window's label shows it: the line before the
    /// summary ("Bilan : ...") that ends the standard output.
    QString outcome() const
    {
        const QStringList all = out();
        return all.size() >= 2 ? all.at(all.size() - 2) : QString();
    }
    QStringList err() const { return lines(m_Err); }
    QString errText() const { return QString::fromUtf8(m_Err); }

private:
    void collect();
    static QStringList lines(const QByteArray& bytes);

    QProcess m_Process;
    bool m_AsUser = false;
    qint64 m_Pid = 0;
    QByteArray m_Out;
    QByteArray m_Err;
};

/// The environment of a korvane started where there is no session bus (an ssh
/// session, a console): it then starts a bus of its own, and the engine on it.
/// dataHome and configHome are its XDG folders; marker is set in the
/// environment of every process it starts (see TaggedProcesses).
QProcessEnvironment NoBusEnvironment(const QString& dataHome, const QString& configHome,
                                     const QString& marker);
/// The same on the test's bus at address.
QProcessEnvironment BusEnvironment(const QString& address, const QString& marker);

/// The processes alive whose environment holds marker (as NoBusEnvironment
/// sets it) and whose program is exe (any when empty).
QList<qint64> TaggedProcesses(const QString& marker, const QString& exe = QString());
/// Waits up to ms until none of pids is alive (a zombie counts as ended).
bool WaitGone(const QList<qint64>& pids, int ms);

/// Every entry of a zip archive (name to bytes), read back with libzip, which
/// checks the archive's structure on opening and each entry's CRC on reading.
/// ok is false, with the reason in why, when anything cannot be read.
QMap<QString, QByteArray> ReadArchive(const QString& path, bool* ok, QString* why = nullptr);
/// Info-ZIP's own test of the archive (unzip -tqq): true when it finds no error.
bool InfoZipAccepts(const QString& path, QString* output = nullptr);

/// The names in folder (dot names included), sorted.
QStringList Entries(const QString& folder);

} // namespace faults
