/*
 * Builds a throwaway world for the scheduler tests and moves the whole process into it while
 * static objects are initialised. Enter does the work once and leaves its result in two globals,
 * which InPrivateScheduling hands to the tests. Child processes inherit the mount namespace and
 * the environment set there, so Run, Systemctl, Crontab and UserManager need no private paths of
 * their own. The temporary root held by TheWorld is the shared state: PrivateHome and CrontabSpool
 * are derived from it and mean something only once Enter has set it.
 */
#include "privatescheduling.h"

#include "tool.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scheduletest {

namespace {

const char kSpool[] = "/var/spool/cron/crontabs";

/// The world's temporary folder, removed when the program ends.
struct World
{
    QString root;
    ~World()
    {
        // An empty path makes QDir stand for the working directory, so without this test a program
        // that stopped before mkdtemp would delete that instead.
        if (!root.isEmpty())
            QDir(root).removeRecursively();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

QString ManagerProgram()
{
    for (const char* path : {"/lib/systemd/systemd", "/usr/lib/systemd/systemd"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

// Reads errno, so it must directly follow the call that failed, before another call can change it.
QString Failed(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

void Put(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}

} // namespace

namespace {

bool Enter(QString& why)
{
    if (::geteuid() != 0) {
        why = QStringLiteral("these tests need root: they make a private mount namespace for the crontab "
                             "spool and the systemd user manager, so that the user's own are never touched");
        return false;
    }
    // The bind mount below needs an existing folder to cover.
    if (!QFileInfo(QString::fromLatin1(kSpool)).isDir()) {
        why = QString::fromLatin1(kSpool) + QStringLiteral(" is missing: install Debian's cron package");
        return false;
    }
    // mkdtemp replaces the six X in place, hence the writable data(); afterwards pattern holds the
    // real path.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/korvane-planification-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = Failed("mkdtemp");
        return false;
    }
    World& world = TheWorld();
    // Set before the next step that can fail, so that an early return still gets the folder
    // removed at exit.
    world.root = QString::fromLocal8Bit(pattern);
    ::chmod(pattern.constData(), 0755);
    for (const char* folder : {"home", "run", "spool"}) {
        if (!QDir().mkpath(world.root + u'/' + QLatin1String(folder))) {
            why = QStringLiteral("cannot make the world's folders in ") + world.root;
            return false;
        }
    }
    ::chmod(QFile::encodeName(world.root + QStringLiteral("/run")).constData(), 0700);
    // As the cron package lays out its own spool.
    const QByteArray spool = QFile::encodeName(CrontabSpool());
    if (const group* crontab = ::getgrnam("crontab"))
        [[maybe_unused]] int r = ::chown(spool.constData(), 0, crontab->gr_gid);
    ::chmod(spool.constData(), 01730);

    // No thread runs yet: the namespace can still be left for one of our own.
    if (::unshare(CLONE_NEWNS) != 0) {
        why = Failed("unshare(CLONE_NEWNS)");
        return false;
    }
    // Mounts may be shared with the parent namespace: "/" is made private, recursively, first, or
    // the mounts that follow could spread to the machine's own tree.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("korvane-test", "/run", "tmpfs", 0, "mode=0755") != 0) {
        why = Failed("mount");
        return false;
    }
    // Parents come first, as mkdir makes one level at a time.
    for (const char* folder : {"/run/systemd", "/run/systemd/system", "/run/systemd/journal"})
        ::mkdir(folder, 0755);
    if (::mount(spool.constData(), kSpool, nullptr, MS_BIND, nullptr) != 0) {
        why = Failed("mount --bind of the crontab spool");
        return false;
    }

    // Reached only when each mount has succeeded; a failed entry leaves the environment as it was.
    const QString home = PrivateHome();
    Put("HOME", home);
    Put("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    Put("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    Put("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    Put("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    Put("XDG_RUNTIME_DIR", world.root + QStringLiteral("/run"));
    qunsetenv("JOURNAL_STREAM");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return true;
}

// Before main: unshare(CLONE_NEWNS) refuses a process that runs threads.
QString g_notEntered;
// Must stay below g_notEntered: objects of one file are initialised in order, and Enter writes
// into that string.
const bool g_entered = Enter(g_notEntered);

} // namespace

bool InPrivateScheduling(QString& why)
{
    why = g_notEntered;
    return g_entered;
}

QString PrivateHome()
{
    return TheWorld().root + QStringLiteral("/home");
}

QString CrontabSpool()
{
    return TheWorld().root + QStringLiteral("/spool");
}

bool UserManager::start(QString& why)
{
    if (running())
        return true;
    const QString program = ManagerProgram();
    if (program.isEmpty()) {
        why = QStringLiteral("systemd is not installed");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, {QStringLiteral("--user")});
    if (!m_process.waitForStarted(10000)) {
        why = QStringLiteral("systemd --user did not start");
        return false;
    }
    QDeadlineTimer deadline(20000);
    for (;;) {
        const Said said = Systemctl({QStringLiteral("is-system-running")});
        // The text decides, not the exit status: "degraded" means that some unit failed, yet the
        // manager answers. startsWith allows for the trailing newline.
        if (said.out.startsWith(QLatin1String("running")) || said.out.startsWith(QLatin1String("degraded")))
            return true;
        if (!running() || deadline.hasExpired()) {
            why = QStringLiteral("the systemd user manager did not answer within 20 s");
            return false;
        }
        QThread::msleep(50);
    }
}

void UserManager::stop()
{
    if (!running())
        return;
    m_process.terminate();
    // Asks politely first and kills only after 10 s, so a stubborn manager can hold the caller, or
    // the destructor, for about 15 s.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

Said Run(const QString& program, const QStringList& args, const QByteArray& input, int ms)
{
    const ToolResult ran = RunTool(program, args, ms, input);
    Said said;
    said.status = ran.exitCode;
    said.out = QString::fromUtf8(ran.out);
    said.err = QString::fromUtf8(ran.err);
    return said;
}

Said Systemctl(const QStringList& args)
{
    return Run(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user"), QStringLiteral("--no-pager")} + args);
}

QString Crontab()
{
    const Said said = Run(QStringLiteral("crontab"), {QStringLiteral("-l")});
    // A failed crontab gives the same empty string as a missing table; use Run to tell them apart.
    return said.status == 0 ? said.out : QString();
}

} // namespace scheduletest
