/*
 * Runs a private libdbus server through which a client process of the same user can advise a job's
 * event sinks without the session bus. Address starts listening on its first call; OnNewConnection
 * then checks the uid of whoever connects and wraps the connection in a Peer. A Peer's messages go
 * from Dispatch through Filter to OnMessage, and Serve passes Advise and Unadvise to the job that
 * m_Finder finds for the object path. Every ending, by Close or by a lost connection, goes through
 * PeerGone, which announces it once.
 */
#include "eventchannel.h"

#include "jobobject.h"
#include "tarnellog.h"

#include <eventargs.h>
#include <libdbusloop.h>
#include <tarnelcontract.h>

#include <QRandomGenerator>

#include <dbus/dbus.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where to listen: the user's private runtime folder when it is one (the
// socket then reachable by no one else at all), else an abstract socket of
// a random name, which anyone may reach but only this user gets through.
QByteArray ListenAddress()
{
    // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR. Mode
    // 0700 passes the last test; 0750 leaves group bits under 077 and falls to the abstract
    // socket.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime.startsWith('/') && ::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        // Null when memory runs out; the abstract socket below then serves instead.
        if (char* escaped = dbus_address_escape_value(runtime.constData())) {
            const QByteArray address = QByteArray("unix:dir=") + escaped;
            dbus_free(escaped);
            return address;
        }
    }
    // Four 32-bit numbers are 16 bytes, hence 32 hex digits in the name.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    return "unix:abstract=tarnel-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

dbus_bool_t SameUser(DBusConnection* /*connection*/, unsigned long uid, void* /*data*/)
{
    return uid == ::geteuid();
}

DBusHandlerResult Filter(DBusConnection* connection, DBusMessage* message, void* data)
{
    return DBusHandlerResult(EventChannel::Peer::OnMessage(connection, message, data));
}

} // namespace

EventChannel& EventChannel::Instance()
{
    // Never deleted, so it outlives static objects at exit and its destructor does not run then;
    // stopping it takes a call of Close.
    static EventChannel* channel = new EventChannel;
    return *channel;
}

EventChannel::~EventChannel()
{
    Close();
}

QString EventChannel::Address(QString* why)
{
    if (m_Server)
        return m_Address;
    DBusError error;
    dbus_error_init(&error);
    const QByteArray address = ListenAddress();
    m_Server = dbus_server_listen(address.constData(), &error);
    if (!m_Server) {
        if (why)
            *why = QStringLiteral("cannot listen on %1: %2").arg(QLatin1String(address), QString::fromUtf8(error.message));
        dbus_error_free(&error);
        return QString();
    }
    // The kernel's word on who connects, nothing a client could claim.
    static const char* mechanisms[] = {"EXTERNAL", nullptr};
    dbus_server_set_auth_mechanisms(m_Server, mechanisms);
    dbus_server_set_new_connection_function(m_Server, &OnNewConnection, this, nullptr);
    m_Loop = new tarnel::wire::LibdbusLoop(m_Server, this);
    // The address is asked back because "unix:dir=" names only a folder, in which libdbus picks
    // the socket's file name itself. The string is libdbus's and is freed with dbus_free.
    char* listening = dbus_server_get_address(m_Server);
    m_Address = QString::fromUtf8(listening);
    dbus_free(listening);
    qCDebug(lcTarnel) << "listening on" << m_Address;
    return m_Address;
}

void EventChannel::Close()
{
    // A copy, since PeerGone removes from m_Peers while this loop runs.
    const QList<Peer*> peers = m_Peers;
    for (Peer* peer : peers) {
        dbus_connection_close(peer->Handle());
        PeerGone(peer);
    }
    if (m_Server) {
        qCDebug(lcTarnel) << "closing" << m_Address;
        // Deleted while the server it was built on still exists.
        delete m_Loop;
        m_Loop = nullptr;
        dbus_server_disconnect(m_Server);
        dbus_server_unref(m_Server);
        m_Server = nullptr;
        m_Address.clear();
    }
}

void EventChannel::OnNewConnection(DBusServer* /*server*/, DBusConnection* connection, void* data)
{
    auto* self = static_cast<EventChannel*>(data);
    int fd = -1;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (!dbus_connection_get_socket(connection, &fd) || fd < 0
        || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        // Not referenced: libdbus closes it.
        qCDebug(lcTarnel) << "refused a connection of uid" << peer.uid << "pid" << peer.pid;
        return;
    }
    // Replaces libdbus's own rule on which uid may go on after authentication; the test above has
    // already looked at the socket's credentials.
    dbus_connection_set_unix_user_function(connection, &SameUser, nullptr, nullptr);
    dbus_connection_set_allow_anonymous(connection, false);
    // The Peer takes its own reference, which keeps the connection open after this function
    // returns.
    self->m_Peers.append(new Peer(self, connection, peer.pid));
    qCDebug(lcTarnel) << "connection of pid" << peer.pid;
}

void EventChannel::PeerGone(Peer* peer)
{
    if (peer->m_Gone)
        return;
    // Set before the signal, so that a handler of PeerClosed already sees IsConnected false and a
    // second call, from Close or from Disconnected, does nothing. Deletion waits for the event
    // loop because OnMessage may still be running on this peer.
    peer->m_Gone = true;
    m_Peers.removeOne(peer);
    qCDebug(lcTarnel) << "connection of pid" << peer->Pid() << "closed";
    Q_EMIT PeerClosed(peer);
    peer->deleteLater();
}

EventChannel::Peer::Peer(EventChannel* channel, DBusConnection* connection, pid_t pid)
    : QObject(channel), m_Channel(channel), m_Connection(dbus_connection_ref(connection)), m_Pid(pid)
{
    // A client that goes away must not end the engine's process; its loss arrives in OnMessage as
    // the Disconnected signal.
    dbus_connection_set_exit_on_disconnect(m_Connection, false);
    dbus_connection_add_filter(m_Connection, &Filter, this, nullptr);
    m_Loop = new tarnel::wire::LibdbusLoop(m_Connection, [this] { Dispatch(); }, this);
}

EventChannel::Peer::~Peer()
{
    // The loop goes first because its callback calls Dispatch on this object, and the filter
    // before the close so that no Disconnected reaches a peer being destroyed.
    delete m_Loop;
    dbus_connection_remove_filter(m_Connection, &Filter, this);
    dbus_connection_close(m_Connection);
    dbus_connection_unref(m_Connection);
}

bool EventChannel::Peer::IsConnected() const
{
    return !m_Gone && dbus_connection_get_is_connected(m_Connection);
}

void EventChannel::Peer::Drain()
{
    if (m_Dispatching || m_Gone)
        return;
    // A timeout of 0 reads and writes what it can without blocking.
    dbus_connection_read_write(m_Connection, 0);
    Dispatch();
}

void EventChannel::Peer::Dispatch()
{
    // Not within itself: a reply's notification runs the job's code.
    if (m_Dispatching)
        return;
    m_Dispatching = true;
    // One call dispatches one message at most: with three queued, the first two return
    // DATA_REMAINS and the third ends the loop.
    while (dbus_connection_dispatch(m_Connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    m_Dispatching = false;
}

int EventChannel::Peer::OnMessage(DBusConnection* connection, DBusMessage* message, void* data)
{
    auto* self = static_cast<Peer*>(data);
    // libdbus makes this signal itself when the connection is lost; it does not come from the
    // client.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        self->m_Channel->PeerGone(self);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    return tarnel::wire::SendReply(connection, message, self->Serve(message));
}

// Builds the answer to one method call, errors included. Null means that the call is neither
// Advise nor Unadvise, or that no reply could be built.
DBusMessage* EventChannel::Peer::Serve(DBusMessage* call)
{
    const char* iface = tarnel::ConnectionPointInterface;
    const bool advise = dbus_message_is_method_call(call, iface, tarnel::ConnectionPointMethod::Advise);
    if (!advise && !dbus_message_is_method_call(call, iface, tarnel::ConnectionPointMethod::Unadvise))
        return nullptr;
    const char* path = dbus_message_get_path(call);
    JobObject* job = m_Channel->m_Finder && path ? m_Channel->m_Finder(QString::fromUtf8(path)) : nullptr;
    if (!job)
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "Tarnel: no such object");
    if (advise) {
        const char* sink = nullptr;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_OBJECT_PATH, &sink, DBUS_TYPE_INVALID))
            return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Tarnel: the sink is an object path");
        QString refusal;
        // Cookie 0 stands for a refusal, whose text becomes the error's message.
        const dbus_uint32_t cookie = job->AdviseOnPeer(this, QString::fromUtf8(sink), &refusal);
        if (cookie == 0)
            return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, refusal.toUtf8().constData());
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (reply && !dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
            dbus_message_unref(reply);
            return nullptr;
        }
        return reply;
    }
    dbus_uint32_t cookie = 0;
    if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID))
        return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Tarnel: the cookie is a 32-bit number");
    brm::Error error;
    if (!job->UnadviseOnPeer(this, cookie, &error)) {
        // The number follows the prefix in decimal: 32547 gives "org.brumo.Tarnel.Error.E32547".
        const QByteArray name = QByteArray(tarnel::ErrorPrefix) + QByteArray::number(error.number);
        const QByteArray text = (error.source + QLatin1String(": ") + error.description).toUtf8();
        return dbus_message_new_error(call, name.constData(), text.constData());
    }
    return dbus_message_new_method_return(call);
}
