/*
 * Keeps a table of libdbus connections, to buses and to engines' private channels, and serves
 * event calls on them by object path. For and ForPeer look up a key, reuse a live connection of
 * the calling thread or have Open make one, and store it. From then on the loop object calls
 * Dispatch, libdbus hands each message to Filter and OnMessage, and OnMessage finds the handler
 * under the message's path and sends its reply. A flag lets one Dispatch run at a time, which Call
 * also relies on when it waits for a reply. A lost connection leaves the table, so the next lookup
 * opens a fresh one.
 */
#include "eventconnection.h"

#include "clientlog.h"
#include "engine.h"

#include <eventargs.h>
#include <libdbusloop.h>

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QThread>

#include <dbus/dbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnel {
namespace {

// One table holds both kinds of connection: bus ones under their address (or "session bus"),
// private ones under a key that starts with "peer ".
QHash<QString, EventConnection*>& Connections()
{
    static QHash<QString, EventConnection*> connections;
    return connections;
}

// An address part's value as libdbus reads it.
QString Escaped(const QByteArray& value)
{
    // Characters with a meaning in D-Bus addresses become % codes, so "/tmp/my bus" gives
    // "/tmp/my%20bus". The result is null when memory runs out, and must go back through
    // dbus_free.
    char* escaped = dbus_address_escape_value(value.constData());
    if (!escaped)
        return QString();
    const QString text = QString::fromUtf8(escaped);
    dbus_free(escaped);
    return text;
}

// The address of what a libdbus connection's socket leads to (a local socket,
// or a TCP port); empty when it is neither.
QString PeerAddress(DBusConnection* connection)
{
    int fd = -1;
    if (!connection || !dbus_connection_get_socket(connection, &fd) || fd < 0)
        return QString();
    // Large enough for any socket family; which member to read is known only once ss_family has
    // been filled in.
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return QString();
    if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
        const bool v4 = peer.ss_family == AF_INET;
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&peer);
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        char host[INET6_ADDRSTRLEN] = {};
        if (!inet_ntop(peer.ss_family, v4 ? static_cast<const void*>(&in4->sin_addr) : &in6->sin6_addr, host,
                       sizeof host))
            return QString();
        return QStringLiteral("tcp:host=%1,port=%2,family=%3")
            .arg(Escaped(host))
            .arg(ntohs(v4 ? in4->sin_port : in6->sin6_port))
            .arg(QLatin1String(v4 ? "ipv4" : "ipv6"));
    }
    if (peer.ss_family != AF_UNIX)
        return QString();
    const auto* local = reinterpret_cast<const sockaddr_un*>(&peer);
    // Bytes of sun_path the kernel really filled in; 0 for a peer socket that has no name.
    // Abstract names are not NUL-terminated, so this count is what ends them.
    const size_t pathLength = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    if (pathLength == 0)
        return QString();
    // A leading NUL marks an abstract name. With sun_path "\0abc", pathLength is 4 and the name is
    // the 3 bytes "abc"; a file path is read up to its first NUL instead.
    const bool abstract = local->sun_path[0] == '\0';
    QByteArray name = abstract ? QByteArray(local->sun_path + 1, qsizetype(pathLength - 1))
                               : QByteArray(local->sun_path, qsizetype(strnlen(local->sun_path, pathLength)));
    if (name.isEmpty())
        return QString();
    const QString escaped = Escaped(name);
    return escaped.isEmpty() ? QString() : QLatin1String(abstract ? "unix:abstract=" : "unix:path=") + escaped;
}

DBusHandlerResult Filter(DBusConnection* connection, DBusMessage* message, void* data)
{
    // OnMessage returns a plain int, since its header only forward-declares the libdbus types; the
    // cast gives libdbus back its enum.
    return DBusHandlerResult(EventConnection::OnMessage(connection, message, data));
}

// The credentials of the process at the other end of a connection's socket.
bool PeerCredentials(DBusConnection* connection, ucred* credentials)
{
    int fd = -1;
    if (!dbus_connection_get_socket(connection, &fd) || fd < 0)
        return false;
    socklen_t length = sizeof *credentials;
    // The kernel supplies these values, not the peer's messages. A shorter answer than a whole
    // ucred counts as failure, so no half-filled structure is compared.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, credentials, &length) == 0 && length == sizeof *credentials;
}

} // namespace

// Tries three sources for the address in turn: the socket's peer, what Engine knows of bus, then
// libdbus's own idea of the session bus, which an empty address stands for from here on.
EventConnection* EventConnection::For(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return nullptr;
    // The very daemon at the other end of bus's socket; else the address bus
    // was opened with, or the session bus as QtDBus finds it.
    QString address = PeerAddress(static_cast<DBusConnection*>(bus.internalPointer()));
    if (address.isEmpty())
        address = Engine::AddressOf(bus);
    // QtDBus's name of QDBusConnection::sessionBus(): libdbus finds that bus
    // as QtDBus did. Any other bus of unknown address cannot be reached again.
    if (address.isEmpty() && bus.name() != QLatin1String("qt_default_session_bus"))
        return nullptr;
    const QString key = address.isEmpty() ? QStringLiteral("session bus") : address;
    // operator[] inserts a null entry for a new key, so the failure path below must remove it
    // again.
    EventConnection*& existing = Connections()[key];
    // A connection is served on the thread that opened it, so one made on another thread is not
    // reused, nor is one that has dropped.
    if (existing && existing->IsConnected() && existing->thread() == QThread::currentThread())
        return existing;
    QString uniqueName;
    DBusConnection* connection = Open(address, true, &uniqueName);
    if (!connection) {
        Connections().remove(key);
        return nullptr;
    }
    auto* events = new EventConnection(connection, key);
    events->m_UniqueName = uniqueName;
    Connections()[key] = events;
    return events;
}

// Opens the channel first and then checks who is at the other end, before any sink can be
// registered on it.
EventConnection* EventConnection::ForPeer(const QString& address, const QDBusConnection& bus, const QString& owner)
{
    if (address.isEmpty() || owner.isEmpty() || !bus.isConnected() || !bus.interface())
        return nullptr;
    // The owner is part of the key: a connection checked for one engine is never handed out for
    // another that gives the same address.
    const QString key = QLatin1String("peer ") + owner + u' ' + address;
    EventConnection*& existing = Connections()[key];
    if (existing && existing->IsConnected() && existing->thread() == QThread::currentThread())
        return existing;
    // The bus daemon says which process holds the name. Without that pid there is nothing to
    // compare with, so the channel is not even opened.
    const QDBusReply<uint> ownerPid = bus.interface()->servicePid(owner);
    DBusConnection* connection = ownerPid.isValid() ? Open(address, false, nullptr) : nullptr;
    ucred peer{};
    // All three must hold: credentials readable, same effective user as ours, same pid as the
    // owner's. The order matters, as peer is filled in by the first test.
    if (connection && (!PeerCredentials(connection, &peer) || peer.uid != geteuid() || uint(peer.pid) != ownerPid.value())) {
        qCDebug(lcClient) << "event channel" << address << "is not" << owner << "'s: pid" << peer.pid << "uid" << peer.uid;
        // A private libdbus connection must be closed explicitly before its last reference is
        // dropped.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    if (!connection) {
        Connections().remove(key);
        return nullptr;
    }
    auto* events = new EventConnection(connection, key);
    events->m_PeerOwner = owner;
    Connections()[key] = events;
    return events;
}

// Returns a private connection whose one reference passes to the caller, or null. With onBus the
// connection is also registered and so has a unique name; a peer connection has none.
DBusConnection* EventConnection::Open(const QString& address, bool onBus, QString* uniqueName)
{
    DBusError error;
    dbus_error_init(&error);
    const QByteArray bytes = address.toUtf8();
    DBusConnection* connection = nullptr;
    if (address.isEmpty() && onBus) {
        // Registered on the bus already.
        connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    } else {
        connection = dbus_connection_open_private(bytes.constData(), &error);
    }
    // An address opened by hand is only a socket until it is registered: the daemon gives it a
    // unique name and routes calls to it from then on. A peer has no daemon, so this is skipped.
    if (connection && onBus && !address.isEmpty() && !dbus_bus_register(connection, &error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    if (!connection) {
        qCDebug(lcClient) << "no event connection to" << address << ":" << error.message;
        dbus_error_free(&error);
        return nullptr;
    }
    // libdbus ends the whole process when a connection from dbus_bus_get_private is lost, unless
    // told not to.
    dbus_connection_set_exit_on_disconnect(connection, false);
    if (uniqueName)
        *uniqueName = QString::fromUtf8(dbus_bus_get_unique_name(connection));
    return connection;
}

// Takes over the reference Open returned. The filter gets this object as its data, which OnMessage
// casts back.
EventConnection::EventConnection(DBusConnection* connection, const QString& key)
    : m_Connection(connection), m_Key(key)
{
    dbus_connection_add_filter(m_Connection, &Filter, this, nullptr);
    m_Loop = new wire::LibdbusLoop(m_Connection, [this] { Dispatch(); }, this);
}

EventConnection::~EventConnection()
{
    // The loop goes first, as it works on the connection and calls back into Dispatch; the filter
    // goes next, as it holds a pointer to this object.
    delete m_Loop;
    dbus_connection_remove_filter(m_Connection, &Filter, this);
    dbus_connection_close(m_Connection);
    dbus_connection_unref(m_Connection);
}

bool EventConnection::IsConnected() const
{
    return dbus_connection_get_is_connected(m_Connection);
}

bool EventConnection::Register(const QString& path, Handler handler)
{
    // The first handler keeps the path; a second one is refused, not swapped in.
    if (m_Handlers.contains(path))
        return false;
    m_Handlers.insert(path, std::move(handler));
    return true;
}

void EventConnection::Unregister(const QString& path)
{
    m_Handlers.remove(path);
}

DBusMessage* EventConnection::Call(DBusMessage* message, int timeout, bool serve)
{
    // Inside a handler Dispatch returns at once, so this loop would never see its own reply
    // arrive. Such a call takes the blocking way below, even with serve set.
    if (serve && !m_Dispatching) {
        DBusPendingCall* pending = nullptr;
        // libdbus may report success and still leave pending null, when the connection is already
        // down.
        if (!dbus_connection_send_with_reply(m_Connection, message, &pending, timeout) || !pending)
            return nullptr;
        while (!dbus_pending_call_get_completed(pending)) {
            // Waits at most 100 ms for traffic, then lets Dispatch run handlers and complete the
            // pending call. False means the connection has dropped, and no reply can come.
            if (!dbus_connection_read_write(m_Connection, 100))
                break;
            Dispatch();
        }
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        if (!reply)
            reply = dbus_message_new_error(message, DBUS_ERROR_DISCONNECTED, "the connection was lost");
        return reply;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_Connection, message, timeout, &error);
    // A local failure, such as a timeout, is turned into an error message, so callers inspect one
    // kind of answer only.
    if (!reply && dbus_error_is_set(&error))
        reply = dbus_message_new_error(message, error.name, error.message);
    dbus_error_free(&error);
    return reply;
}

void EventConnection::Post(DBusMessage* message)
{
    // Tells the receiver to send no answer, as nobody would read it.
    dbus_message_set_no_reply(message, true);
    dbus_connection_send(m_Connection, message, nullptr);
    // Blocks until the queue is written out, so the message leaves even if this connection is not
    // served again soon.
    dbus_connection_flush(m_Connection);
}

void EventConnection::Dispatch()
{
    // One call at a time: a handler that turns an event loop does not get the
    // next call before it has returned; the loop below takes it then.
    if (m_Dispatching)
        return;
    m_Dispatching = true;
    while (dbus_connection_dispatch(m_Connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    m_Dispatching = false;
}

int EventConnection::OnMessage(DBusConnection* connection, DBusMessage* message, void* data)
{
    auto* self = static_cast<EventConnection*>(data);
    // libdbus itself queues this signal when the socket drops; it is tested first because the next
    // check lets only method calls through.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        self->OnDisconnected();
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = dbus_message_get_path(message);
    const auto it = self->m_Handlers.constFind(QString::fromUtf8(path ? path : ""));
    // Left unhandled, a call to an unknown path gets an error from libdbus, which is how a caller
    // learns that no sink is there.
    if (it == self->m_Handlers.constEnd())
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (dbus_message_is_method_call(message, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
        static const char xml[] = DBUS_INTROSPECT_1_0_XML_DOCTYPE_DECL_NODE
            "<node>\n"
            "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
            "    <method name=\"Introspect\">\n"
            "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
            "    </method>\n"
            "  </interface>\n"
            "</node>\n";
        const char* text = xml;
        if (DBusMessage* reply = dbus_message_new_method_return(message)) {
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
            // Sending queues the reply and takes its own reference, so ours is dropped right
            // after.
            dbus_connection_send(connection, reply, nullptr);
            dbus_message_unref(reply);
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // The handler may unregister itself, or more.
    const Handler handler = it.value();
    // A private connection was checked to lead to its engine when opened;
    // on the bus, the daemon names the sender.
    const char* sender = dbus_message_get_sender(message);
    return wire::SendReply(connection, message,
                           handler(message, self->IsPeer() ? self->m_PeerOwner : QString::fromUtf8(sender ? sender : "")));
}

void EventConnection::OnDisconnected()
{
    qCDebug(lcClient) << "event connection" << m_Key << "lost";
    auto it = Connections().find(m_Key);
    // For or ForPeer may have stored a newer connection under this key already; only our own entry
    // is erased. The object itself stays alive, because jobs still hold pointers to it and
    // unregister through them.
    if (it != Connections().end() && it.value() == this)
        Connections().erase(it);
    // Sinks still registered hear nothing more; the engine counts them gone.
}

} // namespace tarnel
