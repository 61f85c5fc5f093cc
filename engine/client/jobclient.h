#pragma once

#include <brmerror.h>

#include "eventconnection.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

class QDBusPendingCall;
class QDBusServiceWatcher;
class ObjectProxy;
class EventChannelProxy;

namespace tarnel {

/// What every client-side job handle shares: the job object in Tarnel and the
/// reference this client holds on it, the event sink connected to it, and
/// the watch on the engine.
///
/// Calls are blocking D-Bus calls. Each records its outcome in LastError()
/// (number 0 on success); setters and methods also return it.
class JobClient : public QObject
{
    Q_OBJECT

public:
    /// Disconnects the sink and releases the object, unless Release did.
    ~JobClient() override;

    QDBusConnection Bus() const { return m_Bus; }
    /// Tarnel's unique bus name, which serves the object.
    QString Owner() const { return m_Owner; }
    QString Path() const { return m_Path; }
    /// Where the event sink is served (empty before it is): the object path,
    /// and the unique bus name of the event connection it is on (empty on
    /// the engine's event channel, which is on no bus).
    QString SinkPath() const { return m_SinkPath; }
    QString SinkService() const { return m_Events ? m_Events->UniqueName() : QString(); }
    /// True when the events come over the engine's private event channel
    /// instead of through the bus daemon.
    bool EventsOnChannel() const { return m_Events && m_Events->IsPeer(); }

    /// Disconnects the sink and drops this client's reference: no event comes
    /// after, every later call fails. Allowed inside the Complete handler (the
    /// job has ended; Tarnel keeps the object until then). A job running
    /// meanwhile runs to its end without this client.
    brm::Error Release();
    bool IsReleased() const { return m_Released; }

    /// The outcome of the last call.
    brm::Error LastError() const { return m_LastError; }

Q_SIGNALS:
    /// Tarnel left the bus while this client held the object (it crashed or
    /// was killed): no Complete will come, and calls fail with ErrEngineLost.
    void EngineLost();

protected:
    JobClient(const QDBusConnection& bus, const QString& owner, const QString& path);

    // The steps of a job class's Create. Each failure sets *error to
    // ErrCannotCreate (or the engine's own error) and *detail to the cause.
    /// Engine::Bus(), or a disconnected connection on failure.
    static QDBusConnection CreationBus(brm::Error* error, QString* detail);
    /// Creates an object of progId in Tarnel on bus; false on failure.
    static bool CreateObjectOn(const QDBusConnection& bus, const char* progId, QString* owner, QString* path,
                               brm::Error* error, QString* detail);
    /// Advise for a job being created; false on failure.
    bool AdviseNew(QObject* sink, brm::Error* error, QString* detail, EventConnection::Handler handler);

    /// Connects sink to the object's events, which handler answers: served on
    /// a libdbus connection of this client (calls answered on this thread,
    /// without QtDBus's), the engine's private event channel when it gives
    /// one (Engine::SetEventChannelAllowed), else a second connection to the
    /// same bus. handler refuses calls that do not come from Owner(). sink is
    /// the client's from then on (deleted when neither can be had).
    brm::Error Advise(QObject* sink, EventConnection::Handler handler);
    QVariant GetProperty(const char* interface, const char* name) const;
    brm::Error SetProperty(const char* interface, const char* name, const QVariant& value);
    /// Waits for a call made through a generated proxy; fills LastError.
    bool Finish(QDBusPendingCall call) const;
    /// False, with LastError set, once the object is released or the engine gone.
    bool CheckUsable() const;
    brm::Error Record(const brm::Error& error) const;
    /// Error ErrTextHoldsNul when text holds U+0000 (D-Bus would cut the text
    /// there, and the engine would take another name than the one meant);
    /// success otherwise. Records it.
    brm::Error CheckSendable(const QString& text) const;
    /// The timeout of every call to the job: none of our own (see jobclient.cpp).
    static int CallTimeout();

private Q_SLOTS:
    void OnOwnerGone();

private:
    /// The engine's event channel for this job, opened; null when the engine
    /// gives none or it cannot be reached.
    EventConnection* OpenEventChannel();
    /// A ConnectionPoint call (Advise, Unadvise) on events' connection.
    DBusMessage* NewConnectionPointCall(EventConnection* events, const char* method) const;
    bool AdviseOnEvents(EventConnection* events);
    /// Unadvise from the connection the sink is on; waits for the answer
    /// when wait.
    void UnadviseSink(bool wait);

    QDBusConnection m_Bus;
    QString m_Owner;
    QString m_Path;
    QObject* m_Sink = nullptr;
    EventConnection* m_Events = nullptr; // where the sink is served
    QString m_SinkPath;
    uint m_Cookie = 0;
    bool m_Released = false;
    bool m_Lost = false;
    QDBusServiceWatcher* m_Watcher = nullptr;
    ObjectProxy* m_Object = nullptr;
    EventChannelProxy* m_EventChannel = nullptr;
    mutable brm::Error m_LastError;
};

} // namespace tarnel
