/*
 * Gives the fault tests real file systems, a real korvane process and independent checks of what
 * it leaves behind. Mounts belong to objects that remember whether, or by which driver, they were
 * mounted, and undo it when destroyed. A Korvane object gathers the program's output in two
 * buffers, which the waiting methods fill and the accessors split into lines. The environment
 * builders put a marker into what they return, and the process search later finds it again through
 * /proc.
 */
#include "faultsupport.h"

#include "privatebus.h"
#include "temptree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <zip.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace faults {

// The body runs before m_Dir is destroyed, so the temporary folder is removed only after the mount
// has left it. MNT_DETACH lets the unmount succeed even while a file there is still open.
Tmpfs::~Tmpfs()
{
    if (m_Mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool Tmpfs::mount(const QString& options, QString* why)
{
    if (!m_Dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.toUtf8().constData())
        != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Set only after success, so the destructor never unmounts something this object didn't mount.
    m_Mounted = true;
    return true;
}

bool Tmpfs::remount(const QString& options, QString* why)
{
    // MS_REMOUNT changes the mounted file system in place and keeps its files. The other flags are
    // repeated because a remount replaces the earlier ones.
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                options.toUtf8().constData())
        != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// m_Driver also records whether anything is mounted: empty means nothing to undo. A FUSE mount is
// released with its own tool, where -z detaches it even when busy.
FatFs::~FatFs()
{
    if (m_Driver == QLatin1String("vfat"))
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
    else if (!m_Driver.isEmpty())
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), path()});
}

bool FatFs::mount(int sizeMiB, QString* why)
{
    const QString image = m_Dir.path() + QStringLiteral("/fat.img");
    QFile file(image);
    // The image lies beside the mount point, not inside it. The size is widened before the shift,
    // so 2048 MiB or more doesn't overflow an int; 64 gives 67108864 bytes. mkdir() refuses an
    // existing folder, so mount() works once per object.
    if (!m_Dir.isValid() || !QDir(m_Dir.path()).mkdir(QStringLiteral("fat")) || !file.open(QIODevice::WriteOnly)
        || !file.resize(qint64(sizeMiB) << 20)) {
        *why = QStringLiteral("no temporary folder for a FAT image");
        return false;
    }
    file.close();
    // Succeeds only on a normal exit with code 0 within 30 seconds. The output is filled in either
    // case, and a program that couldn't start is reported as not installed.
    auto run = [](const QString& program, const QStringList& arguments, QString* output) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *output = p.error() == QProcess::FailedToStart ? program + QStringLiteral(" is not installed")
                                                       : QString::fromLocal8Bit(p.readAll()).trimmed();
        return ok;
    };
    QString output;
    if (!run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), image}, &output)) {
        *why = QStringLiteral("mkfs.vfat (dosfstools) cannot make a FAT image: ") + output;
        return false;
    }
    // Both refusals are kept apart, so the final message can say why the kernel and fusefat each
    // failed.
    QString kernel, user;
    if (run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("vfat"), QStringLiteral("-o"),
                                      QStringLiteral("loop"), image, path()}, &kernel)) {
        m_Driver = QStringLiteral("vfat");
        return true;
    }
    if (run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()}, &user)) {
        m_Driver = QStringLiteral("fusefat");
        return true;
    }
    *why = QStringLiteral("no FAT file system can be mounted here: the kernel's (mount -t vfat -o loop: %1), "
                          "nor fusefat's (%2)")
               .arg(kernel, user);
    return false;
}

// Changing ids takes root, so asUser has no effect when the test itself runs as an ordinary user.
Korvane::Korvane(const QProcessEnvironment& env, bool asUser)
    : m_AsUser(asUser && ::geteuid() == 0)
{
    m_Process.setProcessEnvironment(env);
    // A process group of its own, as a terminal's shell gives its jobs.
    m_Process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

Korvane::~Korvane()
{
    // Only the started process is killed here; the others in its group get no signal.
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
}

bool Korvane::start(const QString& setPath)
{
    return startUnder({}, setPath);
}

// The command is built from the outside in: wrapper, then setpriv, then korvane. With {"strace"}
// and asUser it reads strace setpriv ... korvane --console setPath, and the first word becomes the
// program.
bool Korvane::startUnder(const QStringList& wrapper, const QString& setPath)
{
    // What "nobody" runs must be where "nobody" can reach it.
    const QString korvane = (m_AsUser ? brmtest::binDirForUsers() : brmtest::binDir()) + QStringLiteral("/korvane");
    QStringList command = wrapper;
    if (m_AsUser)
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                << QStringLiteral("--clear-groups");
    command << korvane << QStringLiteral("--console") << setPath;
    const QString program = command.takeFirst();
    m_Process.start(program, command);
    if (!m_Process.waitForStarted(10000))
        return false;
    // Kept because QProcess forgets the id once the process ends, while its group may live on.
    // Under a wrapper this is the wrapper's id.
    m_Pid = m_Process.processId();
    return true;
}

// Reading empties the process's own buffers, so everything is appended here, where later searches
// and accessors still find it.
void Korvane::collect()
{
    m_Out += m_Process.readAllStandardOutput();
    m_Err += m_Process.readAllStandardError();
}

bool Korvane::waitForLine(const QString& prefix, int ms)
{
    const QByteArray wanted = prefix.toUtf8();
    QDeadlineTimer deadline(ms);
    // Start of the first line not yet examined. It moves only past a newline, so a half-received
    // line is looked at again once complete. Each call starts from 0, so a line that came earlier
    // counts too.
    qsizetype from = 0;
    for (;;) {
        collect();
        for (;;) {
            const qsizetype end = m_Out.indexOf('\n', from);
            if (end < 0)
                break;
            if (m_Out.mid(from, end - from).startsWith(wanted))
                return true;
            from = end + 1;
        }
        // Tested after the scan, so output already there is searched even when ms is 0.
        if (deadline.hasExpired() || m_Process.state() == QProcess::NotRunning)
            return false;
        m_Process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    }
}

bool Korvane::waitForEnd(int ms)
{
    QDeadlineTimer deadline(ms);
    while (m_Process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Short waits leave room for the events handled below, so the test's own objects keep
        // working while the program runs.
        m_Process.waitForFinished(int(qMin<qint64>(deadline.remainingTime(), 50)));
        collect();
        QCoreApplication::processEvents();
    }
    // Picks up what was written just before the end.
    collect();
    return m_Process.state() == QProcess::NotRunning;
}

int Korvane::status() const
{
    if (m_Process.state() != QProcess::NotRunning || m_Process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_Process.exitCode();
}

void Korvane::signalGroup(int sig)
{
    // A negative id addresses the whole group, whose number is the leader's id thanks to
    // setpgid(). Without the guard, an id of 0 would signal the test's own group.
    if (m_Pid > 0)
        ::kill(-pid_t(m_Pid), sig);
}

void Korvane::kill(int sig)
{
    if (m_Pid > 0)
        ::kill(pid_t(m_Pid), sig);
}

QStringList Korvane::lines(const QByteArray& bytes)
{
    // Blank lines are dropped, so outcome() counts back over lines with text only.
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

namespace {

// Without the display variables the program isn't pointed at the desktop of whoever runs the
// tests. The marker passes to child processes by inheritance.
QProcessEnvironment BaseEnvironment(const QString& marker)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("KORVANE_FAULT_TEST"), marker);
    return env;
}

} // namespace

QProcessEnvironment NoBusEnvironment(const QString& dataHome, const QString& configHome, const QString& marker)
{
    QProcessEnvironment env = BaseEnvironment(marker);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

QProcessEnvironment BusEnvironment(const QString& address, const QString& marker)
{
    QProcessEnvironment env = BaseEnvironment(marker);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return env;
}

QList<qint64> TaggedProcesses(const QString& marker, const QString& exe)
{
    const QByteArray tag = "KORVANE_FAULT_TEST=" + marker.toUtf8();
    QList<qint64> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || !brmtest::ProcessAlive(pid))
            continue;
        // The kernel's link names the resolved file, so exe has to be made canonical before the
        // two are compared.
        if (!exe.isEmpty()
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != QFileInfo(exe).canonicalFilePath())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        // The entries are separated by NUL bytes and compared whole, so a marker "a" doesn't match
        // a process tagged "ab".
        if (environ.readAll().split('\0').contains(tag))
            pids << pid;
    }
    return pids;
}

// The state is checked before the deadline, so an empty list succeeds at once and an ms of 0 still
// gets one check. qWait() keeps events running between checks.
bool WaitGone(const QList<qint64>& pids, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        bool any = false;
        for (qint64 pid : pids)
            any = any || brmtest::ProcessAlive(pid);
        if (!any)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

QMap<QString, QByteArray> ReadArchive(const QString& path, bool* ok, QString* why)
{
    QMap<QString, QByteArray> entries;
    QString reason;
    *ok = false;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        reason = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        if (why)
            *why = reason;
        return entries;
    }
    bool good = true;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && good; ++i) {
        // The raw name is asked for so that libzip converts nothing; the bytes are then decoded as
        // UTF-8.
        const QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (!f) {
            reason = name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(za));
            good = false;
            break;
        }
        QByteArray content;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        zip_int64_t got = 0;
        while ((got = zip_fread(f, buffer.data(), zip_uint64_t(buffer.size()))) > 0)
            content.append(buffer.constData(), qsizetype(got));
        // 0 is the normal end of an entry and a negative count an error, a CRC mismatch among
        // them.
        if (got < 0) {
            reason = name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(f));
            good = false;
        }
        // The call stands first so that the entry is closed even after a failed read; testing good
        // second keeps the earlier reason.
        if (zip_fclose(f) != 0 && good) {
            reason = name + QStringLiteral(": closing failed");
            good = false;
        }
        // The map holds one content per name, so a duplicate would vanish unnoticed if it weren't
        // refused here.
        if (entries.contains(name)) {
            reason = name + QStringLiteral(": twice in the archive");
            good = false;
        }
        entries.insert(name, content);
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    *ok = good;
    if (why)
        *why = reason;
    return entries;
}

bool InfoZipAccepts(const QString& path, QString* output)
{
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), path});
    // False after 60 seconds, and also when unzip can't be started, so a machine without it gets a
    // refusal and not an acceptance.
    const bool ended = unzip.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(unzip.readAll());
    return ended && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
}

QStringList Entries(const QString& folder)
{
    // Hidden and System bring in dot files, broken links and special files, so leftovers of those
    // kinds show up too.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace faults
