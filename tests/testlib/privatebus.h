#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace brmtest {

/// True while process pid runs (a zombie counts as ended).
bool ProcessAlive(qint64 pid);

/// A D-Bus daemon of the test's own, in a temporary folder, whose service
/// folder activates org.brumo.Tarnel with a real tarnel executable. Nothing
/// touches the session bus of the machine or of the other tests. The daemon
/// ends with the object, and the servers on it end with the daemon.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    /// Starts the daemon. tarnel is the executable the bus activates
    /// (binDir() + "/tarnel" when empty; a missing file in an existing folder
    /// gives a bus without activation of Tarnel, a path under a missing
    /// folder one whose activation fails). env ("NAME=value") is added to the environment
    /// of the daemon and so of the servers it starts, e.g.
    /// "QT_LOGGING_RULES=tarnel.debug=true". Returns false, with a
    /// warning, when the daemon does not start within 10 s.
    bool start(const QString& tarnel = QString(), const QStringList& env = {});
    /// The same, but the daemon listens on a TCP port of 127.0.0.1 (anonymous
    /// clients allowed): a bus reached through no local socket.
    bool startOnTcp(const QStringList& env = {});
    /// Starts the daemon with serviceFolder as its only service folder (an
    /// installed tree's share/dbus-1/services), env added as above.
    bool startWithServices(const QString& serviceFolder, const QStringList& env = {});
    /// Starts a daemon with the system's standard session configuration
    /// instead: it activates what is registered under $XDG_DATA_HOME (as
    /// "tarnel --regserver" writes it), with env added as above.
    bool startStandard(const QStringList& env = {});

    /// The address to hand to clients (DBUS_SESSION_BUS_ADDRESS).
    QString address() const { return m_Address; }

    /// A new connection of this process to the bus, with its own unique name
    /// (one per simulated client).
    QDBusConnection connect();
    /// Closes a connection made by connect(): its client leaves the bus.
    void disconnect(QDBusConnection& connection);

    /// What the daemon and the servers it started have written to stderr so far.
    QString output();

    /// The unique name owning org.brumo.Tarnel, empty when none.
    QString tarnelOwner();
    /// The process id behind a bus name, 0 when none.
    qint64 pidOf(const QString& name);
    /// Waits up to ms until no connection owns org.brumo.Tarnel and every
    /// tarnel process seen by tarnelOwner() or pidOf() has ended.
    bool waitTarnelGone(int ms);

private:
    QDBusConnection control();
    bool writeServiceFile(const QString& tarnel, QString* services);
    bool launchWithServices(const QString& serviceFolder, const QStringList& env, bool tcp = false);
    bool launch(const QStringList& args, const QStringList& env);

    QTemporaryDir m_Dir;
    QProcess m_Daemon;
    QString m_Address;
    QByteArray m_Output;
    QStringList m_Connections;
    QString m_Control;
    QList<qint64> m_Servers;
};

/// What process has written on its standard output until it holds text, or
/// ms have passed, or it ended (so the caller checks that text is there).
QByteArray readUntil(QProcess& process, const QByteArray& text, int ms);

/// Runs program with args, waits up to ms and gives its exit code (-1 when it
/// did not end in time or could not start); stdout and stderr in *output.
int runProgram(const QString& program, const QStringList& args, QByteArray* output = nullptr,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int ms = 20000);

} // namespace brmtest
