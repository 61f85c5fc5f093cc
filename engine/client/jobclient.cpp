#include "jobclient.h"

#include "connectionpointproxy.h"
#include "engine.h"
#include "objectproxy.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <climits>

namespace tarnel {
namespace {

constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";

} // namespace

int JobClient::CallTimeout()
{
    // A call may wait while the engine is inside the library (a large file):
    // the engine answers as soon as it is back, and the bus answers for it
    // when it leaves.
    return INT_MAX;
}

JobClient::JobClient(const QDBusConnection& bus, const QString& owner, const QString& path)
    : m_Bus(bus), m_Owner(owner), m_Path(path)
{
    m_Object = new ObjectProxy(owner, path, bus, this);
    m_Object->setTimeout(CallTimeout());
    m_ConnectionPoint = new ConnectionPointProxy(owner, path, bus, this);
    m_ConnectionPoint->setTimeout(CallTimeout());
    m_Watcher = new QDBusServiceWatcher(owner, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_Watcher, &QDBusServiceWatcher::serviceUnregistered, this, &JobClient::OnOwnerGone);
    // A bus that goes away (a private bus killed, the session ending) takes
    // the engine with it, but tells no name's departure.
    m_Bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                  SLOT(OnOwnerGone()));
    // It may have gone before the watch was set.
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(owner);
    if (present.isValid() && !present.value())
        QTimer::singleShot(0, this, &JobClient::OnOwnerGone);
}

JobClient::~JobClient()
{
    if (!m_Released && !m_Lost) {
        // Nobody waits for these answers any more.
        if (m_Cookie != 0)
            m_ConnectionPoint->Unadvise(m_Cookie);
        m_Object->Release();
    }
    if (m_Sink) {
        m_Bus.unregisterObject(m_SinkPath);
        m_Sink->deleteLater();
    }
}

brm::Error JobClient::Release()
{
    if (m_Released)
        return Record({});
    brm::Error error;
    if (!m_Lost) {
        if (m_Cookie != 0)
            Finish(m_ConnectionPoint->Unadvise(m_Cookie));
        Finish(m_Object->Release());
        error = m_LastError;
    }
    m_Cookie = 0;
    if (m_Sink) {
        m_Bus.unregisterObject(m_SinkPath);
        m_Sink->deleteLater();
        m_Sink = nullptr;
    }
    m_Released = true;
    return Record(error);
}

namespace {

brm::Error CannotCreate()
{
    return {ErrCannotCreate, QStringLiteral("Tarnel"), QStringLiteral("Impossible de démarrer le moteur de compression.")};
}

} // namespace

QDBusConnection JobClient::CreationBus(brm::Error* error, QString* detail)
{
    QString why;
    const QDBusConnection bus = Engine::Bus(&why);
    if (!bus.isConnected()) {
        if (detail)
            *detail = why;
        if (error)
            *error = CannotCreate();
    }
    return bus;
}

bool JobClient::CreateObjectOn(const QDBusConnection& bus, const char* progId, QString* owner, QString* path,
                               brm::Error* error, QString* detail)
{
    const brm::Error created = Engine::CreateObject(bus, QLatin1String(progId), owner, path, detail);
    if (error)
        *error = created;
    return !created;
}

bool JobClient::AdviseNew(QObject* sink, brm::Error* error, QString* detail)
{
    const brm::Error advised = Advise(sink);
    if (!advised)
        return true;
    if (detail)
        *detail = advised.description;
    if (error)
        *error = CannotCreate();
    return false;
}

brm::Error JobClient::Advise(QObject* sink)
{
    static uint lastSink = 0;
    m_SinkPath = QStringLiteral("/org/brumo/TarnelClient/Sink%1").arg(++lastSink);
    if (!m_Bus.registerObject(m_SinkPath, sink, QDBusConnection::ExportAdaptors)) {
        delete sink;
        return Record({ErrCannotCreate, QStringLiteral("Tarnel"),
                       QStringLiteral("Impossible de recevoir les événements du moteur de compression.")});
    }
    m_Sink = sink;
    QDBusPendingReply<uint> cookie = m_ConnectionPoint->Advise(QDBusObjectPath(m_SinkPath));
    if (Finish(cookie))
        m_Cookie = cookie.value();
    return m_LastError;
}

QVariant JobClient::GetProperty(const char* interface, const char* name) const
{
    if (!CheckUsable())
        return QVariant();
    QDBusMessage call = QDBusMessage::createMethodCall(m_Owner, m_Path, QLatin1String(PropertiesInterface),
                                                       QStringLiteral("Get"));
    call << QLatin1String(interface) << QLatin1String(name);
    const QDBusMessage reply = m_Bus.call(call, QDBus::Block, CallTimeout());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Record(Engine::FromDBusError(QDBusError(reply)));
        return QVariant();
    }
    Record({});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

brm::Error JobClient::SetProperty(const char* interface, const char* name, const QVariant& value)
{
    if (!CheckUsable())
        return m_LastError;
    QDBusMessage call = QDBusMessage::createMethodCall(m_Owner, m_Path, QLatin1String(PropertiesInterface),
                                                       QStringLiteral("Set"));
    call << QLatin1String(interface) << QLatin1String(name) << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = m_Bus.call(call, QDBus::Block, CallTimeout());
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Record(Engine::FromDBusError(QDBusError(reply)));
    return Record({});
}

bool JobClient::Finish(QDBusPendingCall call) const
{
    call.waitForFinished();
    if (call.isError()) {
        Record(Engine::FromDBusError(call.error()));
        return false;
    }
    Record({});
    return true;
}

brm::Error JobClient::Record(const brm::Error& error) const
{
    m_LastError = error;
    return error;
}

bool JobClient::CheckUsable() const
{
    if (m_Lost) {
        Record({ErrEngineLost, QStringLiteral("Tarnel"), QStringLiteral("Le moteur de compression ne répond plus.")});
        return false;
    }
    if (m_Released) {
        Record({ErrEngineLost, QStringLiteral("Tarnel"), QStringLiteral("La tâche de compression a été libérée.")});
        return false;
    }
    return true;
}

void JobClient::OnOwnerGone()
{
    if (m_Lost || m_Released)
        return;
    m_Lost = true;
    Q_EMIT EngineLost();
}

} // namespace tarnel
