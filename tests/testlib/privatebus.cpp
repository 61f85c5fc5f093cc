/*
 * Runs a dbus-daemon as a child process, hands out connections to it and follows the servers on it
 * until they end. The start functions lead to launch(), which reads the bus address that connect()
 * and control() use, so one of them must succeed first. pidOf() notes each process it finds in
 * m_Servers, and waitTarnelGone() and the destructor wait for exactly those. The free functions at
 * the end drive other child processes within a time limit.
 */
#include "privatebus.h"

#include "temptree.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace brmtest {
namespace {

// Milliseconds launch() gives the daemon to print its address.
constexpr int DaemonStartWait = 10000;

} // namespace

bool ProcessAlive(qint64 pid)
{
    // A zombie counts as ended: it is not ours to reap.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "42 (a) b) Z 1" the last ')' is followed by a space and then the
    // state, hence close + 2.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections for the whole process, so they would outlive this object if not
    // dropped here.
    for (const QString& name : std::as_const(m_Connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_Daemon.state() != QProcess::NotRunning) {
        m_Daemon.terminate();
        if (!m_Daemon.waitForFinished(5000))
            m_Daemon.kill();
        // Collects the daemon after a kill; returns at once if it has already finished.
        m_Daemon.waitForFinished(2000);
    }
    // The servers see the bus go and end; wait for them, bounded.
    QDeadlineTimer deadline(5000);
    // All servers share the one deadline: five seconds in total, not for each.
    for (qint64 pid : std::as_const(m_Servers)) {
        while (ProcessAlive(pid) && !deadline.hasExpired())
            QTest::qWait(20);
    }
}

bool PrivateBus::writeServiceFile(const QString& tarnel, QString* services)
{
    if (!m_Dir.isValid()) {
        qWarning("PrivateBus: no temporary folder");
        return false;
    }
    *services = m_Dir.filePath(QStringLiteral("services"));
    QDir().mkpath(*services);
    const QString program = tarnel.isEmpty() ? binDir() + QLatin1String("/tarnel") : tarnel;
    // A path under a folder that does not exist yet still gets its service
    // file: a registration whose program is gone.
    if (QFileInfo::exists(program) || !QFileInfo::exists(QFileInfo(program).absolutePath())) {
        QFile service(*services + QLatin1String("/org.brumo.Tarnel.service"));
        if (!service.open(QIODevice::WriteOnly))
            return false;
        service.write("[D-BUS Service]\nName=org.brumo.Tarnel\nExec=" + program.toUtf8() + '\n');
    }
    // Also true when the program is missing from an existing folder: the bus then starts without
    // this service file being written.
    return true;
}

bool PrivateBus::start(const QString& tarnel, const QStringList& env)
{
    QString services;
    return writeServiceFile(tarnel, &services) && launchWithServices(services, env);
}

bool PrivateBus::startOnTcp(const QStringList& env)
{
    QString services;
    return writeServiceFile(QString(), &services) && launchWithServices(services, env, true);
}

bool PrivateBus::startWithServices(const QString& serviceFolder, const QStringList& env)
{
    // The services come from the caller, but bus.conf still goes into m_Dir.
    if (!m_Dir.isValid()) {
        qWarning("PrivateBus: no temporary folder");
        return false;
    }
    return launchWithServices(serviceFolder, env);
}

bool PrivateBus::launchWithServices(const QString& services, const QStringList& env, bool tcp)
{
    const QString config = m_Dir.filePath(QStringLiteral("bus.conf"));
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // Both listen forms leave the final address to the daemon: port=0 takes a free port, unix:dir=
    // a new socket name in the folder. It is therefore known only from what the daemon prints.
    // EXTERNAL needs the peer credentials of a Unix socket, which TCP does not carry.
    conf.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>%1</listen>\n"
                   "  <servicedir>%2</servicedir>\n"
                   "  %3\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(tcp ? QStringLiteral("tcp:host=127.0.0.1,bind=127.0.0.1,port=0")
                            : QStringLiteral("unix:dir=") + m_Dir.path(),
                        services,
                        tcp ? QStringLiteral("<auth>ANONYMOUS</auth><allow_anonymous/>")
                            : QStringLiteral("<auth>EXTERNAL</auth>"))
                   .toUtf8());
    // Flushes the text to disk before the daemon reads it.
    conf.close();
    return launch({QStringLiteral("--config-file=") + config}, env);
}

bool PrivateBus::startStandard(const QStringList& env)
{
    return launch({QStringLiteral("--session")}, env);
}

bool PrivateBus::launch(const QStringList& args, const QStringList& env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env) {
        // Split at the first '=' only: "A=b=c" sets A to "b=c", replacing an inherited A.
        const qsizetype eq = pair.indexOf(u'=');
        environment.insert(pair.left(eq), pair.mid(eq + 1));
    }
    m_Daemon.setProcessEnvironment(environment);
    m_Daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without --nofork the daemon could detach, and m_Daemon would no longer follow the real
    // process.
    m_Daemon.setArguments(args + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The daemon goes with the test even when the test crashes.
    m_Daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_Daemon.start();
    QDeadlineTimer deadline(DaemonStartWait);
    // Ends on a full line, at the deadline, or when the daemon fails to start or exits early.
    while (!m_Daemon.canReadLine() && !deadline.hasExpired() && m_Daemon.state() != QProcess::NotRunning)
        m_Daemon.waitForReadyRead(50);
    m_Address = QString::fromUtf8(m_Daemon.readLine().trimmed());
    if (m_Address.isEmpty()) {
        qWarning("PrivateBus: dbus-daemon did not start: %s", m_Daemon.readAllStandardError().constData());
        return false;
    }
    return true;
}

QDBusConnection PrivateBus::connect()
{
    // Shared by all PrivateBus objects, because connectToBus() returns the existing connection
    // when a name is used again.
    static int count = 0;
    const QString name = QStringLiteral("brmtest-bus-%1").arg(++count);
    m_Connections.append(name);
    return QDBusConnection::connectToBus(m_Address, name);
}

void PrivateBus::disconnect(QDBusConnection& connection)
{
    const QString name = connection.name();
    // The caller's object holds a reference, and Qt closes the connection only when the last one
    // is gone. So it is pointed at an unused name first.
    connection = QDBusConnection(QStringLiteral("brmtest-none"));
    QDBusConnection::disconnectFromBus(name);
    m_Connections.removeAll(name);
}

QDBusConnection PrivateBus::control()
{
    if (m_Control.isEmpty()) {
        static int count = 0;
        m_Control = QStringLiteral("brmtest-control-%1").arg(++count);
        m_Connections.append(m_Control);
    }
    // Gives the same connection again once made.
    return QDBusConnection::connectToBus(m_Address, m_Control);
}

QString PrivateBus::output()
{
    // Reading empties the process's buffer, so earlier text is kept in m_Output and each call
    // returns everything so far.
    m_Output += m_Daemon.readAllStandardError();
    return QString::fromUtf8(m_Output);
}

QString PrivateBus::tarnelOwner()
{
    const QDBusReply<QString> owner = control().interface()->serviceOwner(QStringLiteral("org.brumo.Tarnel"));
    if (!owner.isValid())
        return QString();
    // Called to record the pid, so that waitTarnelGone() waits for this process too.
    pidOf(owner.value());
    return owner.value();
}

qint64 PrivateBus::pidOf(const QString& name)
{
    const QDBusReply<uint> pid = control().interface()->servicePid(name);
    if (!pid.isValid())
        return 0;
    // Pids are never taken out again. A name owned by the test process itself would make the later
    // waits run to their limit.
    if (!m_Servers.contains(qint64(pid.value())))
        m_Servers.append(pid.value());
    return pid.value();
}

bool PrivateBus::waitTarnelGone(int ms)
{
    QDeadlineTimer deadline(ms);
    auto gone = [this] {
        const QDBusReply<bool> owned =
            control().interface()->isServiceRegistered(QStringLiteral("org.brumo.Tarnel"));
        // A failed query counts as not owned; then the recorded processes alone decide.
        if (owned.isValid() && owned.value())
            return false;
        // The name can be free before the process has ended, so both are checked.
        for (qint64 pid : std::as_const(m_Servers)) {
            if (ProcessAlive(pid))
                return false;
        }
        return true;
    };
    while (!gone()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Returns everything read, including what follows text, whether or not text came; the caller must
// check. A process not yet Running is not waited for.
QByteArray readUntil(QProcess& process, const QByteArray& text, int ms)
{
    QByteArray out;
    QDeadlineTimer deadline(ms);
    while (!out.contains(text) && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    return out + process.readAllStandardOutput();
}

// Gives the exit code, or -1 if the program does not start, crashes or exceeds ms. Starting and
// running each get the full ms.
int runProgram(const QString& program, const QStringList& args, QByteArray* output,
               const QProcessEnvironment& env, int ms)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(ms))
        return -1;
    // Keep the event loop turning: the program may call back into this process.
    QDeadlineTimer deadline(ms);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    // Taken before the kill, so a program that ran out of time still yields its output up to then.
    if (output)
        *output = process.readAll();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace brmtest
