#include "eventpipe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <vector>

// What a call's reply said, set on QtDBus's thread and read on the job's
// without any lock of the connection's (QtDBus's thread holds that one
// while it reads, and the job would wait on it for every event).
struct EventPipe::Answer
{
    std::atomic<bool> taken{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    bool question = false;
};

// One call: built by the job's thread, sent by QtDBus's, collected by the job's.
struct EventPipe::Call
{
    DBusMessage* message = nullptr; // until sent
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();

    ~Call()
    {
        if (message)
            dbus_message_unref(message);
    }
};

namespace {

// Lives in QtDBus's thread: what it is handed there goes out after whatever
// QtDBus itself was asked to send before (events of one thread are taken in
// the order they were posted).
class Sender : public QObject
{
public:
    explicit Sender(EventPipe::Shared* shared);
    ~Sender() override;
    bool event(QEvent* event) override;

private:
    EventPipe::Shared* m_Shared;
};

} // namespace

// What the pipe, its sender and the calls' notifications share; it lives as
// long as one of them holds it.
struct EventPipe::Shared
{
    std::atomic<int> refs{1};
    std::atomic<int> waiting{0};
    QAbstractEventDispatcher* dispatcher = nullptr; // the job's thread
    DBusConnection* connection = nullptr;
    QObject* sender = nullptr;

    std::mutex mutex;
    std::vector<std::shared_ptr<Call>> outbox;
    bool scheduled = false;
    bool closed = false;

    ~Shared()
    {
        if (connection)
            dbus_connection_unref(connection);
    }
    void Ref() { refs.fetch_add(1); }
    static void Release(void* data)
    {
        auto* shared = static_cast<Shared*>(data);
        if (shared->refs.fetch_sub(1) == 1)
            delete shared;
    }
    // What one pending call's notification reaches.
    struct Notify
    {
        Shared* shared;
        std::shared_ptr<Answer> answer;
    };
    // Reads the reply of a completed call into answer, once. Errors, gone
    // peers and answers of other types leave the arguments as raised.
    static void Take(DBusPendingCall* pending, Answer& answer)
    {
        if (answer.taken.exchange(true))
            return;
        if (answer.question) {
            if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
                if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN
                    && qstrcmp(dbus_message_get_signature(reply), DBUS_TYPE_BOOLEAN_AS_STRING) == 0) {
                    dbus_bool_t value = false;
                    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
                        answer.stop.store(value);
                }
                dbus_message_unref(reply);
            }
        }
        answer.done.store(true);
    }
    static void OnReply(DBusPendingCall* pending, void* data)
    {
        auto* notify = static_cast<Notify*>(data);
        Take(pending, *notify->answer);
        if (notify->shared->waiting.load() > 0 && notify->shared->dispatcher)
            notify->shared->dispatcher->wakeUp();
    }
    static void FreeNotify(void* data)
    {
        auto* notify = static_cast<Notify*>(data);
        Release(notify->shared);
        delete notify;
    }

    // On QtDBus's thread.
    void Flush()
    {
        std::vector<std::shared_ptr<Call>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            scheduled = false;
            if (closed)
                return;
            batch.swap(outbox);
        }
        for (const std::shared_ptr<Call>& call : batch) {
            Answer& answer = *call->answer;
            DBusPendingCall* pending = nullptr;
            // No timeout of our own: the bus answers with an error when the
            // peer leaves, and a handler may take its time.
            if (!dbus_connection_send_with_reply(connection, call->message, &pending, DBUS_TIMEOUT_INFINITE)
                || !pending) {
                // Not sent: counted as answered as raised.
                answer.done.store(true);
            } else {
                Ref();
                auto* notify = new Notify{this, call->answer};
                if (!dbus_pending_call_set_notify(pending, &OnReply, notify, &FreeNotify)) {
                    FreeNotify(notify);
                    // No word would come of its reply: counted as answered as raised.
                    answer.done.store(true);
                } else if (dbus_pending_call_get_completed(pending)) {
                    // Answered before the notification was set.
                    Take(pending, answer);
                }
                // The connection keeps the call until its reply or its end.
                dbus_pending_call_unref(pending);
            }
            dbus_message_unref(call->message);
            call->message = nullptr;
        }
        // A call that could not go wakes the job as a reply would.
        if (waiting.load() > 0 && dispatcher)
            dispatcher->wakeUp();
    }
};

Sender::Sender(EventPipe::Shared* shared) : m_Shared(shared)
{
    m_Shared->Ref();
}

Sender::~Sender()
{
    EventPipe::Shared::Release(m_Shared);
}

bool Sender::event(QEvent* event)
{
    if (event->type() != QEvent::User)
        return QObject::event(event);
    m_Shared->Flush();
    return true;
}

EventPipe::EventPipe(const QDBusConnection& bus)
{
    auto* connection = static_cast<DBusConnection*>(bus.internalPointer());
    // QtDBus's thread is the one its bus interface object lives in.
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!connection || !busInterface)
        return;
    m_Shared = new Shared;
    m_Shared->dispatcher = QThread::currentThread()->eventDispatcher();
    m_Shared->connection = dbus_connection_ref(connection);
    auto* sender = new Sender(m_Shared);
    sender->moveToThread(busInterface->thread());
    m_Shared->sender = sender;
}

EventPipe::~EventPipe()
{
    if (!m_Shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        m_Shared->closed = true;
        m_Shared->outbox.clear();
    }
    m_Calls.clear();
    m_Shared->sender->deleteLater();
    Shared::Release(m_Shared);
}

bool EventPipe::Send(const QString& destination, const QString& path, const char* interface, const char* member,
                     const QVariantList& args, bool question)
{
    if (!m_Shared)
        return false;
    const QByteArray to = destination.toUtf8();
    const QByteArray at = path.toUtf8();
    DBusMessage* message = dbus_message_new_method_call(to.constData(), at.constData(), interface, member);
    if (!message)
        return false;
    auto call = std::make_shared<Call>();
    call->message = message;
    call->answer->question = question;
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    for (const QVariant& arg : args) {
        bool ok = false;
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
            break;
        }
        if (!ok)
            return false;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        m_Shared->outbox.push_back(call);
        post = !m_Shared->scheduled;
        m_Shared->scheduled = true;
    }
    if (post)
        QCoreApplication::postEvent(m_Shared->sender, new QEvent(QEvent::User));
    m_Calls.push_back(std::move(call));
    return true;
}

bool EventPipe::TakeFront(bool& stop)
{
    stop = false;
    if (m_Calls.empty())
        return false;
    const Answer& answer = *m_Calls.front()->answer;
    if (!answer.done.load())
        return false;
    stop = answer.stop.load();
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

bool EventPipe::Connected() const
{
    return m_Shared && dbus_connection_get_is_connected(m_Shared->connection);
}

bool EventPipe::WaitUntil(qsizetype keep)
{
    bool answered = Collect();
    if (Outstanding() <= keep)
        return answered;
    // From here on every reply wakes this thread: one that came just before
    // is taken by the Collect below, before the thread sleeps.
    m_Shared->waiting.fetch_add(1);
    // A lost connection completes nothing and wakes no one: look now and then.
    QTimer poll;
    poll.start(250);
    for (;;) {
        answered = Collect() || answered;
        if (Outstanding() <= keep)
            break;
        if (!Connected()) {
            m_Calls.clear();
            break;
        }
        // Incoming calls are served meanwhile: a handler may call the job.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_Shared->waiting.fetch_sub(1);
    return answered;
}
