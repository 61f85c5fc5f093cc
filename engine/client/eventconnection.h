#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;
struct DBusTimeout;

namespace tarnel {

/// A second connection of this client to the bus of a QtDBus connection,
/// made with libdbus and served on the thread that opened it, for the
/// job's event sinks: each event call is read, handed to its sink and
/// answered there, with no trip through QtDBus's own thread.
///
/// Calls to a sink are taken one after another: while a handler runs (even
/// when it opens a dialog), the next call waits. A registered path also
/// answers Introspect, so that the engine can see a sink is there.
class EventConnection : public QObject
{
    Q_OBJECT

public:
    /// Answers one call to a sink: the reply (or error) to send, owned by the
    /// caller; null when the call is none of the sink's methods.
    using Handler = std::function<DBusMessage*(DBusMessage* call)>;

    /// The event connection to the bus bus is on, opened on first use on the
    /// calling thread; null when it cannot be had (the bus is not reached
    /// through a local socket, or refuses the connection).
    static EventConnection* For(const QDBusConnection& bus);

    /// This connection's unique bus name.
    QString UniqueName() const { return m_UniqueName; }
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
    EventConnection(DBusConnection* connection, const QString& address);
    static DBusConnection* Open(const QString& address, QString* uniqueName);
    void Dispatch();
    void ScheduleDispatch();
    void OnDisconnected();

    static unsigned int AddWatch(DBusWatch* watch, void* data);
    static void RemoveWatch(DBusWatch* watch, void* data);
    static void ToggleWatch(DBusWatch* watch, void* data);
    static unsigned int AddTimeout(DBusTimeout* timeout, void* data);
    static void RemoveTimeout(DBusTimeout* timeout, void* data);
    static void ToggleTimeout(DBusTimeout* timeout, void* data);

    DBusConnection* m_Connection;
    QString m_Address;
    QString m_UniqueName;
    QHash<QString, Handler> m_Handlers;
    QList<QString> m_Unregistered;
    bool m_Dispatching = false;
    bool m_DispatchScheduled = false;
};

} // namespace tarnel
