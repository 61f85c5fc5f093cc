#include "eventpipe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <dbus/dbus.h>

#include <atomic>

// What the replies' notifications reach from QtDBus's thread. It lives as
// long as the pipe or any call still pending holds it.
struct EventPipe::Shared
{
    std::atomic<int> refs{1};
    std::atomic<int> waiting{0};
    QAbstractEventDispatcher* dispatcher = nullptr;

    static void Release(void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        if (shared->refs.fetch_sub(1) == 1)
            delete shared;
    }
    static void OnReply(DBusPendingCall*, void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        if (shared->waiting.load() > 0 && shared->dispatcher)
            shared->dispatcher->wakeUp();
    }
};

EventPipe::EventPipe(const QDBusConnection& bus)
    : m_Connection(static_cast<DBusConnection*>(bus.internalPointer()))
    , m_Shared(new Shared)
{
    m_Shared->dispatcher = QThread::currentThread()->eventDispatcher();
    if (m_Connection)
        dbus_connection_ref(m_Connection);
}

EventPipe::~EventPipe()
{
    for (const Call& call : m_Calls) {
        dbus_pending_call_cancel(call.pending);
        dbus_pending_call_unref(call.pending);
    }
    if (m_Connection)
        dbus_connection_unref(m_Connection);
    Shared::Release(m_Shared);
}

bool EventPipe::Send(const QString& destination, const QString& path, const char* interface, const char* member,
                     const QVariantList& args, bool question)
{
    if (!m_Connection)
        return false;
    const QByteArray to = destination.toUtf8();
    const QByteArray at = path.toUtf8();
    DBusMessage* message = dbus_message_new_method_call(to.constData(), at.constData(), interface, member);
    if (!message)
        return false;
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    bool ok = true;
    for (const QVariant& arg : args) {
        switch (arg.typeId()) {
        case QMetaType::QString: {
            // A D-Bus text ends at its first NUL, as QtDBus sends it.
            const QByteArray text = arg.toString().toUtf8();
            const char* data = text.constData();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &data);
            break;
        }
        case QMetaType::Bool: {
            const dbus_bool_t value = arg.toBool();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &value);
            break;
        }
        case QMetaType::Int: {
            const dbus_int32_t value = arg.toInt();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &value);
            break;
        }
        default:
            ok = false;
            break;
        }
        if (!ok)
            break;
    }
    DBusPendingCall* pending = nullptr;
    // No timeout of our own: the bus answers with an error when the peer
    // leaves, and a handler may take its time.
    if (ok)
        ok = dbus_connection_send_with_reply(m_Connection, message, &pending, DBUS_TIMEOUT_INFINITE) && pending;
    dbus_message_unref(message);
    if (!ok)
        return false;
    m_Shared->refs.fetch_add(1);
    if (!dbus_pending_call_set_notify(pending, &Shared::OnReply, m_Shared, &Shared::Release)) {
        Shared::Release(m_Shared);
        // Still collected, by polling, when the job waits for it.
    }
    m_Calls.push_back({pending, question});
    return true;
}

bool EventPipe::TakeFront(bool& stop)
{
    stop = false;
    if (m_Calls.empty())
        return false;
    const Call call = m_Calls.front();
    if (!dbus_pending_call_get_completed(call.pending))
        return false;
    if (DBusMessage* reply = dbus_pending_call_steal_reply(call.pending)) {
        if (call.question && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN
            && qstrcmp(dbus_message_get_signature(reply), DBUS_TYPE_BOOLEAN_AS_STRING) == 0) {
            dbus_bool_t value = false;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
                stop = value;
        }
        dbus_message_unref(reply);
    }
    dbus_pending_call_unref(call.pending);
    m_Calls.pop_front();
    return true;
}

bool EventPipe::Collect()
{
    bool answered = false;
    bool stop = false;
    while (TakeFront(stop))
        answered = answered || stop;
    return answered;
}

bool EventPipe::WaitUntil(qsizetype keep)
{
    bool answered = Collect();
    if (Outstanding() <= keep)
        return answered;
    // From here on every reply wakes this thread: one that came just before
    // is taken by the Collect below, before the thread sleeps.
    m_Shared->waiting.fetch_add(1);
    for (;;) {
        answered = Collect() || answered;
        if (Outstanding() <= keep)
            break;
        // Incoming calls are served meanwhile: a handler may call the job.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_Shared->waiting.fetch_sub(1);
    return answered;
}
