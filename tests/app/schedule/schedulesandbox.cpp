/*
 * Keeps one holder process alive in a private mount namespace and sends the programs of the tests
 * into it. start() makes the folders under m_dir, fills m_env, launches the holder and polls until
 * it can be used; run() then enters by the holder's process id with m_env as environment, and
 * korvane() goes through run(). start() has to succeed before run(), korvane() or outside() mean
 * anything, since they build on that id. The mounts live no longer than the processes in the
 * namespace, so ending the holder undoes them.
 */
#include "schedulesandbox.h"

#include "temptree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scheduletest {

namespace {

const QString kSpool = QStringLiteral("/var/spool/cron/crontabs");

QString ManagerProgram()
{
    for (const char* path : {"/lib/systemd/systemd", "/usr/lib/systemd/systemd"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

} // namespace

Sandbox::Sandbox() = default;

// SIGTERM comes first so that a user manager can stop its units, and SIGKILL follows after 10 s.
// The holder is ended here, before the members are destroyed, because m_dir then deletes folders
// it may still be using.
Sandbox::~Sandbox()
{
    if (m_holder.state() != QProcess::NotRunning) {
        m_holder.terminate();
        if (!m_holder.waitForFinished(10000)) {
            m_holder.kill();
            m_holder.waitForFinished(5000);
        }
    }
}

bool Sandbox::start(bool manager, const QProcessEnvironment& env, QString& why)
{
    if (::geteuid() != 0) {
        why = QStringLiteral("these tests need root: they make a private mount namespace for the crontab "
                             "spool and the systemd user manager, so that the user's own are never touched");
        return false;
    }
    if (!m_dir.isValid() || !QDir().mkpath(home()) || !QDir().mkpath(m_dir.filePath(QStringLiteral("run")))
        || !QDir().mkpath(spool())) {
        why = QStringLiteral("cannot make the sandbox's folders");
        return false;
    }
    // A bind mount needs an existing target, so the real spool folder must be there even though
    // the sandbox covers it.
    if (!QFileInfo(kSpool).isDir()) {
        why = kSpool + QStringLiteral(" is missing: install Debian's cron package");
        return false;
    }
    ::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("run"))).constData(), 0700);
    // As the cron package lays out its own spool.
    if (const group* crontab = ::getgrnam("crontab"))
        [[maybe_unused]] int r = ::chown(QFile::encodeName(spool()).constData(), 0, crontab->gr_gid);
    ::chmod(QFile::encodeName(spool()).constData(), 01730);

    const QString program = ManagerProgram();
    if (manager && program.isEmpty()) {
        why = QStringLiteral("systemd is not installed");
        return false;
    }
    // Later inserts win: the caller's env overrides the inherited environment, and the sandbox's
    // own folders override both, so a HOME given in env has no effect.
    m_env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        m_env.insert(key, env.value(key));
    m_env.insert(QStringLiteral("HOME"), home());
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    m_env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("JOURNAL_STREAM"));

    // The mounts are made private first, otherwise the next ones could spread to the machine's own
    // namespace. The final exec keeps the process id, so m_holder.processId() is the id of the
    // manager or of sleep, which run() and outside() rely on.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount --make-rprivate /\n"
        "mount -t tmpfs -o mode=0755 korvane-test /run\n"
        "mkdir -p /run/systemd/system /run/systemd/journal\n"
        "mount --bind \"$1\" %1\n"
        "shift\n"
        "exec \"$@\"\n").arg(kSpool);
    // For sh -c, "sandbox" becomes $0 and spool() becomes $1; after the shift, "$@" is the
    // holder's command appended below.
    QStringList args{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                     QStringLiteral("sandbox"), spool()};
    if (manager)
        args << program << QStringLiteral("--user");
    else
        args << QStringLiteral("sleep") << QStringLiteral("infinity");
    m_holder.setProcessEnvironment(m_env);
    m_holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_holder.setStandardOutputFile(QProcess::nullDevice());
    m_holder.start(QStringLiteral("unshare"), args);
    if (!m_holder.waitForStarted(10000)) {
        why = QStringLiteral("unshare did not start");
        return false;
    }
    // The namespace is ready once the spool is ours inside it.
    QDeadlineTimer deadline(20000);
    for (;;) {
        if (m_holder.state() == QProcess::NotRunning) {
            why = QStringLiteral("the sandbox ended at once (unshare or mount refused)");
            return false;
        }
        const bool mounted = QFileInfo(outside(QStringLiteral("/run/systemd/system"))).isDir();
        if (mounted && !manager)
            return true;
        if (mounted) {
            const Ran ran = run(QStringLiteral("systemctl"),
                                {QStringLiteral("--user"), QStringLiteral("is-system-running")}, 5000);
            // "degraded" counts as ready too: the manager answers, though some unit has failed.
            if (ran.out.startsWith(QLatin1String("running")) || ran.out.startsWith(QLatin1String("degraded")))
                return true;
        }
        if (deadline.hasExpired()) {
            why = QStringLiteral("the systemd user manager did not answer within 20 s");
            return false;
        }
        QThread::msleep(50);
    }
}

// The status stays -1 when the program does not start, overruns ms or crashes. After an overrun
// out and err are empty as well, even if the program had printed something.
Ran Sandbox::run(const QString& program, const QStringList& args, int ms, const QByteArray& input) const
{
    Ran ran;
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral("nsenter"),
            QStringList{QStringLiteral("-t"), QString::number(m_holder.processId()), QStringLiteral("-m"),
                        QStringLiteral("--")}
                + QStringList{program} + args);
    if (!p.waitForStarted(10000))
        return ran;
    if (!input.isEmpty())
        p.write(input);
    // Closing the input gives end of file to a program that reads it to the end, which would
    // otherwise wait until ms runs out.
    p.closeWriteChannel();
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
        return ran;
    }
    ran.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    return ran;
}

Ran Sandbox::korvane(const QStringList& args, int ms) const
{
    return run(brmtest::binDir() + QStringLiteral("/korvane"), args, ms);
}

// With holder 4242, "/run/systemd/system" gives "/proc/4242/root/run/systemd/system"; insidePath
// must be absolute, as nothing adds the slash.
QString Sandbox::outside(const QString& insidePath) const
{
    return QStringLiteral("/proc/%1/root%2").arg(m_holder.processId()).arg(insidePath);
}

} // namespace scheduletest
