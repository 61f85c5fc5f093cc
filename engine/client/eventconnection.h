#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct DBusConnection;
struct DBusMessage;

namespace tarnel {

namespace wire {
class LibdbusLoop;
}

/// A connection of this client made with libdbus and served on the thread
/// that opened it, for the jobs' event sinks: each event call is read,
/// handed to its sink and answered there, with no trip through QtDBus's own
/// thread. Either a second connection to the bus of a QtDBus connection, or
/// a private one to the engine itself (its event channel), which spares the
/// bus daemon every event.
///
/// Calls to a sink are taken one after another: while a handler runs (even
/// when it opens a dialog), the next call waits. A registered path also
/// answers Introspect, so that the engine can see a sink is there.
class EventConnection : public QObject
{
    Q_OBJECT

public:
    /// Answers one call to a sink, which sender sent (the unique bus name of
    /// the caller; on a private connection, the engine's that was found at
    /// the other end): the reply (or error) to send, owned by the caller;
    /// null when the call is none of the sink's methods.
    using Handler = std::function<DBusMessage*(DBusMessage* call, const QString& sender)>;

    /// The event connection to the bus bus is on, opened on first use on the
    /// calling thread (to the daemon at the other end of bus's socket, a local
    /// one or a TCP port; else at the address Engine opened bus with, else
    /// the session bus); null when it cannot be had (the bus refuses it, or
    /// wants what a plain connection to its port does not give: nonce-tcp).
    static EventConnection* For(const QDBusConnection& bus);

    /// The private connection to the event channel at address, which the
    /// engine owner (a unique name on bus) gave, opened on first use on the
    /// calling thread. Null when it cannot be had, or when the process at the
    /// other end is not the one behind owner or runs as another user (the
    /// socket's credentials): no sink of ours is ever served to anyone else.
    static EventConnection* ForPeer(const QString& address, const QDBusConnection& bus, const QString& owner);

    /// This connection's unique bus name; empty for a private connection.
    QString UniqueName() const { return m_UniqueName; }
    /// True for a private connection to an engine's event channel.
    bool IsPeer() const { return !m_PeerOwner.isEmpty(); }
    bool IsConnected() const;

    /// Serves the sink at path with handler; false when the path is taken.
    bool Register(const QString& path, Handler handler);
    /// Stops serving path (after the call being handled, when inside one).
    void Unregister(const QString& path);

    /// A blocking method call on this connection, for the job's
    /// ConnectionPoint; the reply, or an error message, owned by the caller
    /// (null when nothing could be sent). With serve, the calls that come to
    /// this connection meanwhile are answered (Advise asks whether the sink
    /// is there before it answers).
    DBusMessage* Call(DBusMessage* message, int timeout, bool serve = false);
    /// Sends message without waiting for any answer.
    void Post(DBusMessage* message);

    ~EventConnection() override;

    /// libdbus's filter of the connection (a DBusHandlerResult).
    static int OnMessage(DBusConnection* connection, DBusMessage* message, void* data);

private:
    EventConnection(DBusConnection* connection, const QString& key);
    static DBusConnection* Open(const QString& address, bool onBus, QString* uniqueName);
    void Dispatch();
    void OnDisconnected();

    DBusConnection* m_Connection;
    QString m_Key;
    QString m_UniqueName;
    QString m_PeerOwner;
    QHash<QString, Handler> m_Handlers;
    wire::LibdbusLoop* m_Loop = nullptr;
    bool m_Dispatching = false;
};

} // namespace tarnel
