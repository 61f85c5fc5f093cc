#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include <sys/types.h>

struct DBusConnection;
struct DBusMessage;
struct DBusServer;
class JobObject;

namespace tarnel::wire {
class LibdbusLoop;
}

/// The engine's private event channel: one listening socket for the
/// process, made on first use, and one connection for each client process
/// that connects, served on the thread that made the channel. A client opens
/// the channel for a job (EventChannel.Open on the job, over the bus),
/// connects to the address it is given and calls Advise on the job through
/// that connection: the job's events then go over it instead of through the
/// bus daemon. Nothing but Advise and Unadvise of the job objects is served
/// on it.
///
/// Only this user's processes may use it: the socket is in $XDG_RUNTIME_DIR
/// when that is the user's own private folder (else an abstract socket), a
/// connection authenticates with the kernel's credentials of its socket
/// (EXTERNAL), and one whose user is not this process's is closed at once.
/// Which job a connection may advise is the job's to decide (only the
/// processes that opened the channel for it).
class EventChannel : public QObject
{
    Q_OBJECT

public:
    class Peer;

    /// The channel of the process (not listening before Address).
    static EventChannel& Instance();

    /// The address clients connect to, listening first when not yet; empty,
    /// with why, when no socket can be had.
    QString Address(QString* why);

    /// How the channel finds the job object at a path.
    using ObjectFinder = std::function<JobObject*(const QString& path)>;
    void SetObjectFinder(ObjectFinder finder) { m_Finder = std::move(finder); }

    /// Stops listening (the socket file goes) and closes every connection.
    void Close();

Q_SIGNALS:
    /// A client's connection has closed (the client ended or closed it): its
    /// sinks hear nothing more. The peer is deleted later.
    void PeerClosed(EventChannel::Peer* peer);

private:
    EventChannel() = default;
    ~EventChannel() override;
    static void OnNewConnection(DBusServer* server, DBusConnection* connection, void* data);
    void PeerGone(Peer* peer);

    DBusServer* m_Server = nullptr;
    tarnel::wire::LibdbusLoop* m_Loop = nullptr;
    QString m_Address;
    QList<Peer*> m_Peers;
    ObjectFinder m_Finder;
};

/// One client process's connection to the channel.
class EventChannel::Peer : public QObject
{
    Q_OBJECT

public:
    /// The libdbus connection, to send events on (from this thread only).
    DBusConnection* Handle() const { return m_Connection; }
    /// The process at the other end, as the kernel gave it when it connected.
    pid_t Pid() const { return m_Pid; }
    bool IsConnected() const;
    /// Writes what waits and reads what has come, without waiting, and
    /// dispatches it: the notifications of replies run.
    void Drain();

    /// libdbus's filter of the connection (a DBusHandlerResult).
    static int OnMessage(DBusConnection* connection, DBusMessage* message, void* data);

private:
    friend class EventChannel;
    Peer(EventChannel* channel, DBusConnection* connection, pid_t pid);
    ~Peer() override;
    DBusMessage* Serve(DBusMessage* call);
    void Dispatch();

    EventChannel* m_Channel;
    DBusConnection* m_Connection;
    pid_t m_Pid;
    tarnel::wire::LibdbusLoop* m_Loop = nullptr;
    bool m_Dispatching = false;
    bool m_Gone = false;
};
