#include "eventpipe.h"

#include <eventargs.h>
#include <tarnelevents.h>

#include <tarnelcontract.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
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
    qint64 firstQuestion = -1;         // the number of its (first) stop question
    std::atomic<qint64> stopAt{-1};    // the number of the one answered stop
    Reply reply = Reply::None;
    // Reply::Values only, on the job's thread (a private channel's replies
    // are read there).
    const char* signature = "";
    Answered answered;
    // A batch's: the events in it that are stop questions.
    bool batch = false;
    std::vector<int> questions;
};

// One call: built by the job's thread, sent by QtDBus's (on the bus) or at
// once (on a private channel), collected by the job's.
struct EventPipe::Call
{
    DBusMessage* message = nullptr; // until sent
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    bool onPeer = false;
    QPointer<EventChannel::Peer> peer; // on a private channel
    qsizetype events = 1;              // in it (a batch's, more)

    ~Call()
    {
        if (message)
            dbus_message_unref(message);
    }
};

// Events gathering for one sink on a private channel, in one message.
struct EventPipe::Batch
{
    QPointer<EventChannel::Peer> peer;
    QByteArray path;
    const char* interface = nullptr;
    DBusMessage* message = nullptr;
    std::unique_ptr<tarnel::wire::BatchWriter> writer;
    std::shared_ptr<Call> call; // in m_Calls since its first event
    QElapsedTimer age;

    ~Batch()
    {
        writer.reset();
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
        QVariantList values;
        bool valuesRead = false;
        if (answer.reply != Reply::None || answer.batch) {
            if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
                if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    QList<QVariantList> answers;
                    if (answer.batch) {
                        // Stop when one of its questions was answered so; the
                        // sink raises nothing after such an answer.
                        if (tarnel::wire::ReadAnswers(reply, &answers)) {
                            for (size_t i = 0; i < answer.questions.size(); ++i) {
                                const int q = answer.questions[i];
                                if (q >= answers.size()
                                    || (tarnel::wire::Matches(answers.at(q), DBUS_TYPE_BOOLEAN_AS_STRING)
                                        && answers.at(q).at(0).toBool())) {
                                    answer.stop.store(true);
                                    answer.stopAt.store(answer.firstQuestion + qint64(i));
                                    break;
                                }
                            }
                        }
                    } else if (answer.reply == Reply::Values) {
                        valuesRead = tarnel::wire::ReadArguments(reply, answer.signature, &values);
                    } else if (qstrcmp(dbus_message_get_signature(reply), DBUS_TYPE_BOOLEAN_AS_STRING) == 0) {
                        dbus_bool_t value = false;
                        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID)
                            && value) {
                            answer.stop.store(true);
                            answer.stopAt.store(answer.firstQuestion);
                        }
                    }
                }
                dbus_message_unref(reply);
            }
        }
        answer.done.store(true);
        // What must follow the answer at once runs here, before anything
        // that came after it is served.
        if (answer.answered) {
            const Answered answered = std::move(answer.answered);
            answer.answered = nullptr;
            answered(valuesRead ? &values : nullptr);
        }
    }
    static void OnReply(DBusPendingCall* pending, void* data)
    {
        auto* notify = static_cast<Notify*>(data);
        Take(pending, *notify->answer);
        if (notify->shared->waiting.load() > 0 && notify->shared->dispatcher)
            notify->shared->dispatcher->wakeUp();
    }
    // Sends a call on a connection and has its reply taken into answer;
    // false when nothing was sent.
    bool SendWithReply(DBusConnection* on, DBusMessage* message, const std::shared_ptr<Answer>& answer)
    {
        DBusPendingCall* pending = nullptr;
        // No timeout of our own: the bus answers with an error when the
        // peer leaves (a private connection, when it closes), and a handler
        // may take its time.
        if (!dbus_connection_send_with_reply(on, message, &pending, DBUS_TIMEOUT_INFINITE) || !pending)
            return false;
        Ref();
        auto* notify = new Notify{this, answer};
        if (!dbus_pending_call_set_notify(pending, &OnReply, notify, &FreeNotify)) {
            FreeNotify(notify);
            dbus_pending_call_unref(pending);
            return false;
        }
        if (dbus_pending_call_get_completed(pending)) {
            // Answered before the notification was set.
            Take(pending, *answer);
        }
        // The connection keeps the call until its reply or its end.
        dbus_pending_call_unref(pending);
        return true;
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
            // Not sent, or no word would come of its reply: counted as
            // answered as raised.
            if (!SendWithReply(connection, call->message, call->answer))
                call->answer->done.store(true);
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
    m_Shared = new Shared;
    m_Shared->dispatcher = QThread::currentThread()->eventDispatcher();
    auto* connection = static_cast<DBusConnection*>(bus.internalPointer());
    // QtDBus's thread is the one its bus interface object lives in.
    QDBusConnectionInterface* busInterface = bus.isConnected() ? bus.interface() : nullptr;
    if (!connection || !busInterface)
        return;
    m_Shared->connection = dbus_connection_ref(connection);
    auto* sender = new Sender(m_Shared);
    sender->moveToThread(busInterface->thread());
    m_Shared->sender = sender;
}

EventPipe::~EventPipe()
{
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        m_Shared->closed = true;
        m_Shared->outbox.clear();
    }
    // A private channel's reply that comes later finds nothing to run.
    for (const std::shared_ptr<Call>& call : m_Calls)
        call->answer->answered = nullptr;
    m_Batches.clear();
    m_Calls.clear();
    if (m_Shared->sender)
        m_Shared->sender->deleteLater();
    Shared::Release(m_Shared);
}

bool EventPipe::Send(const EventTarget& target, const char* interface, const tarnel::EventMember& event,
                     const QVariantList& args, Reply reply, Answered answered)
{
    const bool onPeer = target.onPeer;
    if (onPeer ? (!target.peer || !target.peer->IsConnected()) : (!Usable() || reply == Reply::Values))
        return false;
    if (onPeer && reply != Reply::Values) {
        // Not waited for one by one: it goes with others.
        Batch* batch = BatchFor(target, interface);
        if (!batch || !batch->writer->Add(event.name, args))
            return false;
        if (reply == Reply::Question) {
            Answer& answer = *batch->call->answer;
            if (answer.questions.empty())
                answer.firstQuestion = m_QuestionsAsked;
            answer.questions.push_back(batch->writer->Count() - 1);
            ++m_QuestionsAsked;
        }
        batch->call->events = batch->writer->Count();
        ++m_Outstanding;
        if (!m_Hold && batch->writer->Count() >= MaxBatch)
            FlushBatches(target.peer);
        return true;
    }
    const QByteArray to = target.destination.toUtf8();
    const QByteArray at = target.path.toUtf8();
    DBusMessage* message =
        dbus_message_new_method_call(onPeer ? nullptr : to.constData(), at.constData(), interface, event.name);
    if (!message)
        return false;
    auto call = std::make_shared<Call>();
    call->message = message;
    call->answer->reply = reply;
    call->answer->signature = event.out;
    if (!tarnel::wire::AppendArguments(message, args))
        return false;
    if (reply == Reply::Question && !onPeer)
        call->answer->firstQuestion = m_QuestionsAsked++;
    if (onPeer) {
        // After what gathers for it, in order.
        FlushBatches(target.peer);
        DBusConnection* peer = target.peer->Handle();
        call->message = nullptr;
        call->answer->answered = std::move(answered);
        const bool sent = m_Shared->SendWithReply(peer, message, call->answer);
        dbus_message_unref(message);
        if (!sent) {
            call->answer->answered = nullptr;
            return false;
        }
        call->onPeer = true;
        call->peer = target.peer;
        if (!m_Peers.contains(target.peer))
            m_Peers.append(target.peer);
        m_Calls.push_back(std::move(call));
        ++m_Outstanding;
        return true;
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
    ++m_Outstanding;
    return true;
}

EventPipe::Batch* EventPipe::BatchFor(const EventTarget& target, const char* interface)
{
    const QByteArray path = target.path.toUtf8();
    for (const std::unique_ptr<Batch>& batch : m_Batches) {
        if (batch->peer == target.peer && batch->path == path && qstrcmp(batch->interface, interface) == 0)
            return batch.get();
    }
    auto batch = std::make_unique<Batch>();
    batch->peer = target.peer;
    batch->path = path;
    batch->interface = interface;
    batch->message = dbus_message_new_method_call(nullptr, path.constData(), tarnel::EventChannelSinkInterface,
                                                  tarnel::EventChannelSinkMethod::Events);
    if (!batch->message)
        return nullptr;
    batch->writer = std::make_unique<tarnel::wire::BatchWriter>(batch->message, interface);
    batch->call = std::make_shared<Call>();
    batch->call->onPeer = true;
    batch->call->peer = target.peer;
    batch->call->events = 0;
    batch->call->answer->batch = true;
    batch->age.start();
    // Its place among the replies awaited is that of its first event.
    m_Calls.push_back(batch->call);
    if (!m_Peers.contains(target.peer))
        m_Peers.append(target.peer);
    m_Batches.push_back(std::move(batch));
    return m_Batches.back().get();
}

void EventPipe::FlushBatches(EventChannel::Peer* peer)
{
    for (auto it = m_Batches.begin(); it != m_Batches.end();) {
        Batch& batch = **it;
        if (peer && batch.peer != peer) {
            ++it;
            continue;
        }
        // Not sent, or no word would come of its reply: its events count as
        // answered as raised.
        if (!batch.peer || !batch.writer->Close()
            || !m_Shared->SendWithReply(batch.peer->Handle(), batch.message, batch.call->answer))
            batch.call->answer->done.store(true);
        it = m_Batches.erase(it);
    }
}

void EventPipe::DropGathered()
{
    for (const std::unique_ptr<Batch>& batch : m_Batches)
        batch->call->answer->done.store(true);
    m_Batches.clear();
}

void EventPipe::Flush()
{
    FlushBatches(nullptr);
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
    const qint64 stopAt = answer.stopAt.load();
    if (stopAt >= 0 && (m_FirstStop < 0 || stopAt < m_FirstStop))
        m_FirstStop = stopAt;
    if (answer.firstQuestion >= 0)
        m_QuestionsAnswered = std::max<qint64>(m_QuestionsAnswered,
                                               answer.firstQuestion + qint64(std::max<size_t>(answer.questions.size(), 1)));
    m_Outstanding -= m_Calls.front()->events;
    m_Calls.pop_front();
    return true;
}

void EventPipe::DrainPeers()
{
    m_CollectsUndrained = 0;
    const QList<QPointer<EventChannel::Peer>> peers = m_Peers;
    for (const QPointer<EventChannel::Peer>& peer : peers) {
        if (peer)
            peer->Drain();
    }
    ForgetLostPeers();
}

void EventPipe::ForgetLostPeers()
{
    bool lost = false;
    for (const QPointer<EventChannel::Peer>& peer : std::as_const(m_Peers))
        lost = lost || !peer || !peer->IsConnected();
    if (!lost)
        return;
    // A closed connection completes its calls when it is dispatched; one
    // that is gone completes nothing more.
    for (const std::shared_ptr<Call>& call : m_Calls) {
        if (call->onPeer && (!call->peer || !call->peer->IsConnected()) && !call->answer->done.load()) {
            call->answer->answered = nullptr;
            call->answer->done.store(true);
        }
    }
    m_Peers.removeIf([](const QPointer<EventChannel::Peer>& peer) { return !peer; });
}

bool EventPipe::Collect()
{
    if (!m_Hold && !m_Batches.empty() && m_Batches.front()->age.elapsed() >= FlushAge)
        FlushBatches(nullptr);
    // Reading a private channel costs a system call: it is read every few
    // events, and whenever replies pile up.
    constexpr int CollectsPerDrain = 8;
    if (!m_Hold && !m_Peers.isEmpty() && !m_Calls.empty()
        && (++m_CollectsUndrained >= CollectsPerDrain || m_Calls.size() > 32))
        DrainPeers();
    bool answered = false;
    bool stop = false;
    while (TakeFront(stop))
        answered = answered || stop;
    if (m_Calls.empty())
        m_Peers.clear();
    return answered;
}

bool EventPipe::Usable() const
{
    return m_Shared->connection != nullptr;
}

bool EventPipe::Connected() const
{
    return m_Shared->connection && dbus_connection_get_is_connected(m_Shared->connection);
}

bool EventPipe::WaitForSent()
{
    qsizetype gathering = 0;
    for (const std::unique_ptr<Batch>& batch : m_Batches)
        gathering += batch->call->events;
    const bool hold = m_Hold;
    m_Hold = true;
    const bool answered = WaitUntil(gathering, false);
    m_Hold = hold;
    return answered;
}

bool EventPipe::WaitUntil(qsizetype keep)
{
    return WaitUntil(keep, true);
}

bool EventPipe::WaitUntil(qsizetype keep, bool flush)
{
    // What is awaited must have gone.
    if (flush)
        FlushBatches(nullptr);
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
        if (!m_Peers.isEmpty())
            DrainPeers();
        answered = Collect() || answered;
        if (Outstanding() <= keep)
            break;
        if (Usable() && !Connected()) {
            for (const std::shared_ptr<Call>& call : m_Calls)
                call->answer->answered = nullptr;
            m_Calls.clear();
            m_Outstanding = 0;
            break;
        }
        // Incoming calls are served meanwhile: a handler may call the job.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_Shared->waiting.fetch_sub(1);
    return answered;
}
