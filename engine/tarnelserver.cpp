#include "tarnelserver.h"

#include "casyncunzip.h"
#include "casynczip.h"
#include "classfactoryadaptor.h"
#include "eventchannel.h"
#include "mstart.h"
#include "tarnellog.h"

#include <tarnelcontract.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>

namespace {

// How long a freshly started server waits for its first object, and how long
// an idle one stays before it ends: a client that releases its last object
// and creates the next finds the same process.
constexpr int FirstClientWait = 5000;
constexpr int IdleLinger = 500;
constexpr int ReleasedNameDrain = 200;

struct ClassEntry
{
    const char* progId;
    const char* className;
    JobObject* (*create)(const QDBusConnection& bus, const QString& path);
};

// The creatable classes. A class adds its entry here, its XML interface and
// adaptor in CMakeLists.txt and its library binding beside mZip.
const ClassEntry Classes[] = {
    {tarnel::ZipProgId, "cAsyncZip", &cAsyncZip::CreateInstance},
    {tarnel::UnzipProgId, "cAsyncUnzip", &cAsyncUnzip::CreateInstance},
};

} // namespace

TarnelServer::TarnelServer() : m_Bus(QStringLiteral("none"))
{
    new ClassFactoryAdaptor(this);
    m_IdleTimer.setSingleShot(true);
    connect(&m_IdleTimer, &QTimer::timeout, this, &TarnelServer::OnIdle);
    // Objects unlocked by a pass are left unused only once it has ended.
    mStart::SetPassEndedHandler([this] { CheckIdle(IdleLinger); });
    EventChannel& channel = EventChannel::Instance();
    channel.SetObjectFinder([this](const QString& path) -> JobObject* {
        for (JobObject* object : std::as_const(m_Objects)) {
            if (object->path() == path)
                return object;
        }
        return nullptr;
    });
    connect(&channel, &EventChannel::PeerClosed, this, [this](EventChannel::Peer* peer) {
        const QList<JobObject*> objects = m_Objects;
        for (JobObject* object : objects) {
            if (m_Objects.contains(object))
                object->DropPeer(peer);
        }
    });
}

TarnelServer::~TarnelServer()
{
    mStart::SetPassEndedHandler(nullptr);
    EventChannel::Instance().SetObjectFinder({});
    EventChannel::Instance().Close();
}

bool TarnelServer::Start(QString* why, bool* anotherServer)
{
    *anotherServer = false;
    m_Bus = QDBusConnection::sessionBus();
    if (!m_Bus.isConnected()) {
        *why = QStringLiteral("no D-Bus session bus: %1").arg(m_Bus.lastError().message());
        return false;
    }
    // Watch departures before any client can reach us.
    m_Bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(OnNameOwnerChanged(QString, QString, QString)));
    m_Bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                  SLOT(OnBusDisconnected()));
    if (!m_Bus.registerObject(QLatin1String(tarnel::FactoryPath), this, QDBusConnection::ExportAdaptors)) {
        *why = QStringLiteral("cannot publish %1").arg(QLatin1String(tarnel::FactoryPath));
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_Bus.interface()->registerService(QLatin1String(tarnel::BusName),
                                           QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        *anotherServer = reply.isValid();
        *why = reply.isValid() ? QStringLiteral("%1 is already served").arg(QLatin1String(tarnel::BusName))
                               : reply.error().message();
        return false;
    }
    qCDebug(lcTarnel) << "serving as" << m_Bus.baseService();
    CheckIdle(FirstClientWait);
    return true;
}

QDBusObjectPath TarnelServer::CreateObject(const QString& progId)
{
    for (const ClassEntry& entry : Classes) {
        if (progId != QLatin1String(entry.progId))
            continue;
        const QString className = QLatin1String(entry.className);
        const int number = ++m_LastNumber[className];
        const QString path = QLatin1String(tarnel::FactoryPath) + u'/' + className + u'/' + QString::number(number);
        JobObject* object = entry.create(m_Bus, path);
        if (!m_Bus.registerObject(path, object, QDBusConnection::ExportAdaptors)) {
            delete object;
            sendErrorReply(QDBusError::Failed, QStringLiteral("Tarnel: cannot publish %1").arg(path));
            return QDBusObjectPath();
        }
        object->AddClientReference(message().service());
        connect(object, &JobObject::Unused, this, &TarnelServer::OnObjectUnused);
        m_Objects.append(object);
        m_IdleTimer.stop();
        qCDebug(lcTarnel) << "created" << path << "for" << message().service();
        return QDBusObjectPath(path);
    }
    sendErrorReply(QLatin1String(tarnel::ErrorClassNotRegistered),
                   QStringLiteral("Tarnel: Class not registered: %1").arg(progId));
    return QDBusObjectPath();
}

void TarnelServer::OnNameOwnerChanged(const QString& name, const QString& /*oldOwner*/,
                                      const QString& newOwner)
{
    if (!newOwner.isEmpty() || !name.startsWith(u':'))
        return;
    // The list may shrink while we go (an object left unused is removed).
    const QList<JobObject*> objects = m_Objects;
    for (JobObject* object : objects) {
        if (m_Objects.contains(object))
            object->DropClient(name);
    }
}

void TarnelServer::OnObjectUnused(JobObject* object)
{
    qCDebug(lcTarnel) << "unused" << object->path();
    m_Objects.removeOne(object);
    m_Bus.unregisterObject(object->path());
    object->deleteLater();
    CheckIdle(IdleLinger);
}

void TarnelServer::CheckIdle(int wait)
{
    if (m_Objects.isEmpty() && !mStart::Busy())
        m_IdleTimer.start(wait);
}

void TarnelServer::OnIdle()
{
    if (!m_Objects.isEmpty() || mStart::Busy())
        return;
    if (!m_NameReleased) {
        // Give the name back first, then serve what the bus routed to us
        // before that; a client arriving later starts a new server.
        m_NameReleased = true;
        m_Bus.interface()->unregisterService(QLatin1String(tarnel::BusName));
        m_IdleTimer.start(ReleasedNameDrain);
        return;
    }
    qCDebug(lcTarnel) << "no object and no job: ending";
    EventChannel::Instance().Close();
    QCoreApplication::quit();
}

void TarnelServer::OnBusDisconnected()
{
    // Nobody can reach us any more, nor be reached by our jobs' events.
    qCDebug(lcTarnel) << "bus connection lost: ending";
    EventChannel::Instance().Close();
    QCoreApplication::exit(1);
}
