/*
 * Gets a client program onto a D-Bus bus, brings the engine up there and turns failures into
 * numbered errors with French texts. Bus() picks the connection; CreateObject() takes one, finds
 * or starts the server on it, then asks the server's factory for an object. The addresses, the
 * server folder and the event channel switch are process-wide values held in function statics, so
 * set them before the calls that read them. FromDBusError() and ResultText() use none of that
 * state and only translate.
 */
#include "engine.h"

#include "clientlog.h"

#include <tarnelcontract.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarnel {
namespace {

const QString CannotCreate = QStringLiteral("Impossible de démarrer le moteur de compression.");
const QString ClientSource = QStringLiteral("Tarnel");
constexpr int ServerStartWait = 15000;
// In milliseconds, and spent up to twice by StartPrivateBus(): 10 s for the process to start, then
// 10 s more for its address line.
constexpr int PrivateBusStartWait = 10000;
// Creation may wait for the bus to start the server.
constexpr int CreateTimeout = 60000;

// QtDBus's names of the connections Bus() opens.
constexpr char ClientBusName[] = "tarnel-client";
constexpr char PrivateBusName[] = "tarnel-private-bus";

// A function static is built on first use, so it is ready however early a setter runs. The
// reference lets one accessor both read and write it.
QString& BusAddress()
{
    static QString address;
    return address;
}

QString& ServerFolderSetting()
{
    static QString folder;
    return folder;
}

bool& EventChannelSetting()
{
    static bool allowed = true;
    return allowed;
}

// Stays empty until a private bus has printed its address, so a non-empty value means one was
// already started.
QString& PrivateBusAddress()
{
    static QString address;
    return address;
}

// A bus of this process's own, for a run without a session bus: it ends when
// the process does (the kernel signals it when we go).
QString StartPrivateBus(QString* why)
{
    QString& address = PrivateBusAddress();
    // Later calls share the first bus. A failed start leaves the address empty, so the next call
    // tries again.
    if (!address.isEmpty())
        return address;
    auto* daemon = new QProcess(QCoreApplication::instance());
    daemon->setProgram(QStringLiteral("dbus-daemon"));
    daemon->setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address")});
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
    daemon->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only plain system calls are suitable.
    daemon->setChildProcessModifier([] {
        // Out of the terminal's process group: Ctrl-C is for us to handle
        // (as "Annuler"), not for the bus and the engine it serves.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    daemon->start();
    if (!daemon->waitForStarted(PrivateBusStartWait)) {
        *why = QStringLiteral("dbus-daemon: %1").arg(daemon->errorString());
        delete daemon;
        return QString();
    }
    QDeadlineTimer deadline(PrivateBusStartWait);
    QByteArray line;
    // A read can bring only part of the line, hence the loop until a newline is there. Passing the
    // remaining time keeps several short reads within the one deadline.
    while (!daemon->canReadLine() && !deadline.hasExpired())
        daemon->waitForReadyRead(int(deadline.remainingTime()));
    line = daemon->readLine().trimmed();
    if (line.isEmpty()) {
        *why = QStringLiteral("dbus-daemon n'a pas donné d'adresse");
        daemon->kill();
        return QString();
    }
    address = QString::fromUtf8(line);
    // The bus lives as long as this process: stop it before the application
    // object deletes the process handle, so it never outlives us or warns.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, daemon, [daemon] {
        // Asks politely first, kills after a second, then waits again so the process has been
        // reaped when its handle is deleted.
        daemon->terminate();
        if (!daemon->waitForFinished(1000))
            daemon->kill();
        daemon->waitForFinished(1000);
    });
    // What this process starts (the engine) joins the same bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", line);
    qCDebug(lcClient) << "private bus at" << address;
    return address;
}

// A failed query counts as no owner, which sends CreateObject() on to the activation check.
bool HasOwner(const QDBusConnection& bus, const QString& name)
{
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// Only asks the bus daemon whether it knows how to launch the name; nothing is started by this.
bool IsActivatable(const QDBusConnection& bus)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> reply = bus.call(call);
    return reply.isValid() && reply.value().contains(QLatin1String(BusName));
}

// Starts tarnel from the server folder and waits, bounded, for its name.
bool StartServer(const QDBusConnection& bus, QString* why)
{
    const QString program = Engine::ServerFolder() + QLatin1String("/tarnel");
    if (!QFileInfo(program).isExecutable()) {
        *why = QStringLiteral("%1 introuvable").arg(program);
        return false;
    }
    // The watcher must exist before the process starts, or a quick registration could go
    // unnoticed.
    QDBusServiceWatcher watcher(QLatin1String(BusName), bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QProcess process;
    process.setProgram(program);
    // After StartPrivateBus() this environment already holds the private address. An address from
    // SetBusAddress() replaces it for the engine alone, leaving this process's own environment as
    // it was.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!BusAddress().isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress());
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Detached, so the engine goes on running when the local process object is destroyed. Success
    // here means launched, not yet present on the bus.
    if (!process.startDetached()) {
        *why = QStringLiteral("%1 : %2").arg(program, process.errorString());
        return false;
    }
    qCDebug(lcClient) << "started" << program;
    if (HasOwner(bus, QLatin1String(BusName)))
        return true;
    // Registration and timeout both quit the same loop, so the owner check after it decides which
    // one happened.
    QTimer::singleShot(ServerStartWait, &loop, &QEventLoop::quit);
    // User input is held back while waiting, so a click cannot re-enter the caller halfway
    // through.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (HasOwner(bus, QLatin1String(BusName)))
        return true;
    *why = QStringLiteral("%1 n'a pas pris le nom %2").arg(program, QLatin1String(BusName));
    return false;
}

} // namespace

QDBusConnection Engine::Bus(QString* why)
{
    QString reason;
    if (!BusAddress().isEmpty()) {
        // Qt hands back the connection already open under this name, so repeated calls share one.
        // A failure here is returned as it is, without trying the session bus.
        QDBusConnection bus = QDBusConnection::connectToBus(BusAddress(), QLatin1String(ClientBusName));
        if (!bus.isConnected())
            reason = bus.lastError().message();
        if (why)
            *why = reason;
        return bus;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected())
        return session;
    const QString address = StartPrivateBus(&reason);
    if (address.isEmpty()) {
        if (why)
            *why = reason;
        // The unconnected session connection is returned so that the caller can test
        // isConnected().
        return session;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QLatin1String(PrivateBusName));
    if (why && !bus.isConnected())
        *why = bus.lastError().message();
    return bus;
}

QString Engine::AddressOf(const QDBusConnection& bus)
{
    if (bus.name() == QLatin1String(ClientBusName))
        return BusAddress();
    if (bus.name() == QLatin1String(PrivateBusName))
        return PrivateBusAddress();
    return QString();
}

void Engine::SetBusAddress(const QString& address)
{
    // Qt would keep returning the old connection under this name, so it is dropped when a set
    // address changes. Going from A to B closes it; setting A again does not.
    if (BusAddress() != address && !BusAddress().isEmpty())
        QDBusConnection::disconnectFromBus(QLatin1String(ClientBusName));
    BusAddress() = address;
}

void Engine::SetEventChannelAllowed(bool allowed)
{
    EventChannelSetting() = allowed;
}

bool Engine::EventChannelAllowed()
{
    return EventChannelSetting();
}

void Engine::SetServerFolder(const QString& folder)
{
    ServerFolderSetting() = folder;
}

QString Engine::ServerFolder()
{
    return ServerFolderSetting().isEmpty() ? QCoreApplication::applicationDirPath() : ServerFolderSetting();
}

brm::Error Engine::CreateObject(const QDBusConnection& bus, const QString& progId, QString* owner,
                                QString* path, QString* detail)
{
    // Every cause gives the caller the same error; the specific reason goes to the log and, when
    // asked for, to detail.
    auto fail = [&](const QString& why) {
        qCDebug(lcClient) << "cannot create" << progId << ":" << why;
        if (detail)
            *detail = why;
        return brm::Error{ErrCannotCreate, ClientSource, CannotCreate};
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("pas de bus D-Bus : %1").arg(bus.lastError().message()));

    QString why;
    bool started = false;
    // When the bus can activate the name, nothing is launched here: the call below makes the bus
    // do it.
    if (!HasOwner(bus, QLatin1String(BusName)) && !IsActivatable(bus)) {
        if (!StartServer(bus, &why))
            return fail(why);
        started = true;
    }

    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(BusName), QLatin1String(FactoryPath), QLatin1String(FactoryInterface),
        QStringLiteral("CreateObject"))
        << progId;
    QDBusMessage reply = bus.call(call, QDBus::Block, CreateTimeout);
    // A registration that names a program gone (moved, uninstalled): the
    // engine of the client's own folder serves instead.
    const QString error = reply.errorName();
    // Retries only when the error says that no server could be reached, and not if this call
    // already launched one. After other errors, such as a timeout, the engine may have received
    // the request, and a repeat could create a second object.
    if (reply.type() != QDBusMessage::ReplyMessage && !started
        && (error.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))
            || error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))) {
        if (!StartServer(bus, &why))
            return fail(QStringLiteral("%1 : %2 ; %3").arg(error, reply.errorMessage(), why));
        reply = bus.call(call, QDBus::Block, CreateTimeout);
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(QStringLiteral("%1 : %2").arg(reply.errorName(), reply.errorMessage()));
    // owner and path are written only after this check, so a failure leaves the caller's values
    // untouched.
    const QList<QVariant> args = reply.arguments();
    if (args.size() != 1 || args.first().metaType() != QMetaType::fromType<QDBusObjectPath>())
        return fail(QStringLiteral("réponse inattendue de %1").arg(QLatin1String(BusName)));
    *owner = reply.service();
    *path = args.first().value<QDBusObjectPath>().path();
    return {};
}

brm::Error Engine::FromDBusError(const QDBusError& error)
{
    const QString name = error.name();
    const QString prefix = QLatin1String(ErrorPrefix);
    // Error number 32540 with the message "Tarnel.cAsyncZip: Already running." has its separator
    // at index 16, giving that number, the source "Tarnel.cAsyncZip" and the description "Already
    // running.". A suffix that is not a number falls through to the switch.
    if (name.startsWith(prefix)) {
        bool ok = false;
        const int number = name.mid(prefix.size()).toInt(&ok);
        if (ok) {
            const QString message = error.message();
            // Splits at the first separator, so a later one stays in the description.
            const qsizetype colon = message.indexOf(QLatin1String(": "));
            if (colon < 0)
                return {number, ClientSource, message};
            return {number, message.left(colon), message.mid(colon + 2)};
        }
    }
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::UnknownObject:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return {ErrEngineLost, ClientSource, QStringLiteral("Le moteur de compression ne répond plus.")};
    default:
        return {ErrEngineLost, ClientSource,
                QStringLiteral("Le moteur de compression a refusé l'appel : %1").arg(error.message())};
    }
}

QString Engine::ResultText(int lResult)
{
    switch (lResult) {
    case ResultLibraryNotLoaded:
        return QStringLiteral("La bibliothèque de compression est introuvable ou ne peut pas être chargée.");
    case ResultBasePathNotFound:
        return QStringLiteral("Le dossier de base n'existe pas ou n'est pas accessible.");
    case ResultTooManyFileSpecs:
        // The French locale groups the digits to suit the sentence, whatever the user's own
        // locale.
        return QStringLiteral("Trop de spécifications de fichiers : la bibliothèque de compression en prend "
                              "%1 au plus (%2 pour une bibliothèque d'ancienne forme, sans liste de noms "
                              "de longueur libre).")
            .arg(QLocale(QLocale::French).toString(MaxFileSpecs))
            .arg(MaxBlockFileSpecs);
    // An empty text tells the caller that the code is not one of the engine's own results.
    default:
        return QString();
    }
}

} // namespace tarnel
