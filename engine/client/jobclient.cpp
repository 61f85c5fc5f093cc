/*
 * Client side of one job object that lives in the engine process: property access, event
 * subscription and release, with the outcome kept in m_LastError. Creation goes through
 * CreationBus, CreateObjectOn and AdviseNew. Advise offers the sink on the engine's own channel
 * first and on a second bus connection otherwise, and Release or the destructor undoes it. Once
 * the engine is lost or the job released, property calls fail locally without a message being
 * sent.
 */
#include "jobclient.h"

#include "engine.h"
#include "eventchannelproxy.h"
#include "objectproxy.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <tarnelcontract.h>

#include <dbus/dbus.h>

#include <climits>

namespace tarnel {
namespace {

constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";

} // namespace

// libdbus takes INT_MAX as no time limit at all.
int JobClient::CallTimeout()
{
    // A call may wait while the engine is inside the library (a large file):
    // the engine answers as soon as it is back, and the bus answers for it
    // when it leaves.
    return INT_MAX;
}

// Sets up two ways to notice the engine's end, its name leaving the bus and the bus connection
// itself dropping; both lead to OnOwnerGone.
JobClient::JobClient(const QDBusConnection& bus, const QString& owner, const QString& path)
    : m_Bus(bus), m_Owner(owner), m_Path(path)
{
    m_Object = new ObjectProxy(owner, path, bus, this);
    m_Object->setTimeout(CallTimeout());
    m_EventChannel = new EventChannelProxy(owner, path, bus, this);
    m_EventChannel->setTimeout(CallTimeout());
    m_Watcher = new QDBusServiceWatcher(owner, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_Watcher, &QDBusServiceWatcher::serviceUnregistered, this, &JobClient::OnOwnerGone);
    // A bus that goes away (a private bus killed, the session ending) takes
    // the engine with it, but tells no name's departure.
    m_Bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                  SLOT(OnOwnerGone()));
    // It may have gone before the watch was set.
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(owner);
    // Delayed to the next turn of the event loop, so that EngineLost comes after the constructor
    // has returned and the creator could connect to it. An invalid reply does not count as
    // absence.
    if (present.isValid() && !present.value())
        QTimer::singleShot(0, this, &JobClient::OnOwnerGone);
}

JobClient::~JobClient()
{
    // After Release, or once the engine is lost, there is nothing left to tell it.
    if (!m_Released && !m_Lost) {
        // Nobody waits for these answers any more.
        UnadviseSink(false);
        m_Object->Release();
    }
    if (m_Sink) {
        m_Events->Unregister(m_SinkPath);
        // Deleted later, not at once: the job may be destroyed from one of its event handlers,
        // with the sink's own code still on the stack.
        m_Sink->deleteLater();
    }
}

// Ends the subscription that m_Cookie stands for. With wait it blocks and records the outcome;
// without, it posts the call and goes on.
void JobClient::UnadviseSink(bool wait)
{
    // A cookie of 0 means no subscription was granted, as after a refused Advise, so there is
    // nothing to end.
    if (m_Cookie == 0 || !m_Events)
        return;
    DBusMessage* call = NewConnectionPointCall(m_Events, ConnectionPointMethod::Unadvise);
    if (!call)
        return;
    const dbus_uint32_t cookie = m_Cookie;
    dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    if (wait) {
        if (DBusMessage* reply = m_Events->Call(call, CallTimeout())) {
            if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR)
                Record(Engine::FromDBusError(QDBusError(QDBusMessage::createError(
                    QString::fromUtf8(dbus_message_get_error_name(reply)), QString()))));
            else
                Record({});
            dbus_message_unref(reply);
        }
    } else {
        m_Events->Post(call);
    }
    // Neither Call nor Post takes over the message, so both ways end with our reference dropped
    // here.
    dbus_message_unref(call);
}

// Blocking counterpart of the destructor's clean-up; calling it again does nothing and reports
// success.
brm::Error JobClient::Release()
{
    if (m_Released)
        return Record({});
    brm::Error error;
    if (!m_Lost) {
        UnadviseSink(true);
        // Finish overwrites what UnadviseSink recorded, so the error returned is that of the
        // Release call alone. With a lost engine neither is sent and the result is no error.
        Finish(m_Object->Release());
        error = m_LastError;
    }
    m_Cookie = 0;
    if (m_Sink) {
        m_Events->Unregister(m_SinkPath);
        m_Sink->deleteLater();
        // Cleared so that the destructor does not unregister and delete the sink a second time.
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

// Returns the bus even when it is not connected, so callers must test isConnected. The technical
// reason goes to detail, the fixed text for the user to error; either pointer may be null.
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

// True on success. When error is given it is written either way, so a success clears an older
// error there.
bool JobClient::CreateObjectOn(const QDBusConnection& bus, const char* progId, QString* owner, QString* path,
                               brm::Error* error, QString* detail)
{
    const brm::Error created = Engine::CreateObject(bus, QLatin1String(progId), owner, path, detail);
    if (error)
        *error = created;
    return !created;
}

// Turns Advise's failure into the general creation error and keeps its precise description in
// detail only.
bool JobClient::AdviseNew(QObject* sink, brm::Error* error, QString* detail, EventConnection::Handler handler)
{
    const brm::Error advised = Advise(sink, std::move(handler));
    if (!advised)
        return true;
    if (detail)
        *detail = advised.description;
    if (error)
        *error = CannotCreate();
    return false;
}

DBusMessage* JobClient::NewConnectionPointCall(EventConnection* events, const char* method) const
{
    // The event channel leads to the engine itself: no bus name to address.
    const QByteArray owner = m_Owner.toUtf8();
    const QByteArray path = m_Path.toUtf8();
    return dbus_message_new_method_call(events->IsPeer() ? nullptr : owner.constData(), path.constData(),
                                        ConnectionPointInterface, method);
}

// Asks the engine over the bus for its channel's address, blocking until it answers. Null, for
// whatever reason, makes Advise go on to the bus.
EventConnection* JobClient::OpenEventChannel()
{
    if (!Engine::EventChannelAllowed())
        return nullptr;
    QDBusPendingReply<QString> address = m_EventChannel->Open();
    address.waitForFinished();
    if (address.isError())
        return nullptr;
    return EventConnection::ForPeer(address.value(), m_Bus, m_Owner);
}

// True means the question is settled, not that it succeeded: a refusal over the bus also gives
// true, with the error in m_LastError and m_Cookie still 0. False lets Advise try the next
// connection.
bool JobClient::AdviseOnEvents(EventConnection* events)
{
    // The sink is the object at that path on the connection Advise comes from.
    const QByteArray sinkPath = m_SinkPath.toUtf8();
    DBusMessage* call = NewConnectionPointCall(events, ConnectionPointMethod::Advise);
    if (!call)
        return false;
    const char* sinkText = sinkPath.constData();
    dbus_message_append_args(call, DBUS_TYPE_OBJECT_PATH, &sinkText, DBUS_TYPE_INVALID);
    // Tarnel asks this connection whether the sink is there before it
    // answers: the connection is served while we wait.
    DBusMessage* reply = events->Call(call, CallTimeout(), true);
    dbus_message_unref(call);
    if (!reply)
        return false;
    bool advised = false;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR && events->IsPeer()) {
        // Refused on the channel: the bus remains.
        advised = false;
    } else if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        // Will point into reply's own memory, so reply is released only after the text has been
        // copied into the error.
        const char* text = nullptr;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        Record(Engine::FromDBusError(QDBusError(QDBusMessage::createError(
            QString::fromUtf8(dbus_message_get_error_name(reply)), QString::fromUtf8(text ? text : "")))));
        advised = true; // an answer: Tarnel refused, nothing to fall back on
    } else {
        dbus_uint32_t cookie = 0;
        // A reply without the expected uint32 counts as no answer, and advised stays false.
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
            m_Cookie = cookie;
            Record({});
            advised = true;
        }
    }
    dbus_message_unref(reply);
    return advised;
}

// Takes ownership of sink: it is kept for Release or the destructor, or deleted here when neither
// connection works.
brm::Error JobClient::Advise(QObject* sink, EventConnection::Handler handler)
{
    // Jobs may share one EventConnection, where a path can be registered once only; the counter
    // gives each job its own, from Sink1 on.
    static uint lastSink = 0;
    m_SinkPath = QStringLiteral("/org/brumo/TarnelClient/Sink%1").arg(++lastSink);
    // The engine's event channel first; a second connection to the bus else.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EventConnection* events = attempt == 0 ? OpenEventChannel() : EventConnection::For(m_Bus);
        // The handler is passed as a copy, since the second attempt may need it again. It is
        // registered before Advise is sent because the engine looks for the sink before it
        // answers.
        if (!events || !events->Register(m_SinkPath, handler))
            continue;
        // Kept even after a refusal over the bus: the path then stays registered until Release or
        // the destructor.
        if (AdviseOnEvents(events)) {
            m_Sink = sink;
            m_Events = events;
            return m_LastError;
        }
        // Takes the path off this connection before the other one is tried.
        events->Unregister(m_SinkPath);
    }
    delete sink;
    return Record({ErrCannotCreate, QStringLiteral("Tarnel"),
                   QStringLiteral("Impossible de recevoir les événements du moteur de compression.")});
}

// An invalid QVariant means failure, with the reason in m_LastError; a successful read clears that
// error.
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
    // Get wraps the value in a D-Bus variant, which is unpacked here. A reply with no arguments
    // gives an invalid QVariant.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

brm::Error JobClient::CheckSendable(const QString& text) const
{
    // A D-Bus string ends at its first NUL, so such a text would not arrive whole.
    if (!text.contains(QChar(0)))
        return Record({});
    QString shown = text;
    shown.replace(QChar(0), QStringLiteral("<NUL>"));
    // Keeps the message readable: 300 characters become the first 100, an ellipsis and the last
    // 99, 200 in all. The length is taken after each NUL has grown to the 5 characters of "<NUL>".
    if (shown.size() > 200)
        shown = shown.left(100) + QStringLiteral("…") + shown.right(99);
    return Record({ErrTextHoldsNul, QStringLiteral("Tarnel"),
                   QStringLiteral("Le texte « %1 » contient un caractère nul, qu'un message D-Bus ne peut pas "
                                  "porter : il n'a pas été envoyé au moteur de compression.")
                       .arg(shown)});
}

brm::Error JobClient::SetProperty(const char* interface, const char* name, const QVariant& value)
{
    if (!CheckUsable())
        return m_LastError;
    // CheckSendable has already recorded its error when it returns one. Only a value that is
    // itself a string is examined, not strings inside a list.
    if (value.metaType() == QMetaType::fromType<QString>() && CheckSendable(value.toString()))
        return m_LastError;
    QDBusMessage call = QDBusMessage::createMethodCall(m_Owner, m_Path, QLatin1String(PropertiesInterface),
                                                       QStringLiteral("Set"));
    // Set expects its value wrapped in a variant; without QDBusVariant the bare type would be sent
    // and not match the method's signature.
    call << QLatin1String(interface) << QLatin1String(name) << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = m_Bus.call(call, QDBus::Block, CallTimeout());
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Record(Engine::FromDBusError(QDBusError(reply)));
    return Record({});
}

// Blocks until call is answered and turns its outcome into m_LastError, where callers such as
// Release pick it up.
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

// Passing an empty error clears the last one, so m_LastError always tells of the latest recorded
// step.
brm::Error JobClient::Record(const brm::Error& error) const
{
    m_LastError = error;
    return error;
}

bool JobClient::CheckUsable() const
{
    // Tested before m_Released: a job released after its engine was lost still reports the loss.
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
    // The name watcher, the bus's Disconnected signal and the constructor's timer can all arrive
    // here; the flag lets EngineLost out once. A released job stays silent.
    if (m_Lost || m_Released)
        return;
    // Set before the signal, so that slots which use the job already get the engine-lost error and
    // do not wait on a dead engine.
    m_Lost = true;
    Q_EMIT EngineLost();
}

} // namespace tarnel
