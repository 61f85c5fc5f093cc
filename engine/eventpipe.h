#pragma once

#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>

#include "eventchannel.h"

struct DBusConnection;

namespace tarnel {
struct EventMember;
}

/// Where an event call goes: a sink on the bus (its client's unique name and
/// the sink's path), or one on a private event channel (peer set; the path
/// only).
struct EventTarget
{
    QString destination;
    QString path;
    bool onPeer = false;
    QPointer<EventChannel::Peer> peer; // null once its connection is gone
};

/// Event calls sent without the job waiting for each reply, in order, and
/// their replies collected here in the order the calls were made. Each call
/// waits for its reply as long as its peer stays connected. Only texts,
/// booleans and 32-bit numbers are sent.
///
/// On the bus, the calls go out on the very connection QtDBus serves the job
/// objects on (its libdbus handle), so that they leave from Tarnel's bus name
/// like every other call of the server: they are built on the calling thread
/// and written by QtDBus's own thread, in one go for all that are waiting,
/// after whatever QtDBus was asked to send before them (the reply to the call
/// that started a job, for one). On a private event channel they are written
/// on the calling thread, which also reads their replies (the channel's
/// connection is served there), and the events not waited for one by one go
/// several in one call (EventChannelSink.Events): sent when MaxBatch have
/// gathered, when an event is waited for or the job waits for answers, on
/// Flush, and at the next event once FlushAge has passed.
class EventPipe
{
public:
    /// What a call's reply is read for.
    enum class Reply {
        None,     ///< nothing: the event has no by-reference argument
        Question, ///< one boolean, which Collect reads as "stop" when set
        Values    ///< the by-reference arguments (on a private channel only)
    };
    /// Runs, on the calling thread, when a Reply::Values call is answered:
    /// out holds the reply's values, or is null when the call failed, its
    /// peer went away or the values are not of the event's types.
    using Answered = std::function<void(const QVariantList* out)>;

    explicit EventPipe(const QDBusConnection& bus);
    ~EventPipe();
    EventPipe(const EventPipe&) = delete;
    EventPipe& operator=(const EventPipe&) = delete;

    /// False when the bus connection gives no libdbus handle or thread to
    /// send from: nothing can be sent on the bus then.
    bool Usable() const;

    /// Events in one call on a private channel, at most.
    static constexpr int MaxBatch = 32;
    /// How long an event may wait for others to go with it, in ms.
    static constexpr qint64 FlushAge = 4;

    /// Queues the call of event on interface; false when it cannot be made
    /// (no memory, a name or argument libdbus refuses, a peer gone, Values on
    /// the bus): nothing is then outstanding for it.
    bool Send(const EventTarget& target, const char* interface, const tarnel::EventMember& event,
              const QVariantList& args, Reply reply, Answered answered = {});

    /// False once the bus connection has been lost: no reply will come then.
    bool Connected() const;

    /// Sends what waits to go with other events now (say, before the library
    /// works long on a big file).
    void Flush();
    /// While held, what gathers on a private channel goes only on Flush,
    /// WaitUntil or a Reply::Values call: one call at a time, each answered
    /// before the next goes.
    void Hold(bool hold) { m_Hold = hold; }
    bool Held() const { return m_Hold; }

    /// Stop questions asked so far, each numbered from 0 in the order asked;
    /// the number of the first one answered stop (or, on a private channel,
    /// not raised because an earlier one was), -1 when none was, among the
    /// replies taken in since ForgetStops.
    qint64 QuestionsAsked() const { return m_QuestionsAsked; }
    qint64 FirstStop() const { return m_FirstStop; }
    void ForgetStops() { m_FirstStop = -1; }
    /// The questions before this number have their replies taken in.
    qint64 QuestionsAnswered() const { return m_QuestionsAnswered; }

    /// Waits like WaitUntil for every call sent, leaving what gathers to go
    /// with others (held) as it is.
    bool WaitForSent();
    /// Drops what gathers to go with others, unsent: its events count as
    /// answered as raised, not raised (a stop answer ended them).
    void DropGathered();

    /// Events whose replies are still awaited.
    qsizetype Outstanding() const { return m_Outstanding; }

    /// Takes in the replies that have come, oldest first, up to the first
    /// still awaited; returns true when one of them answered stop. Errors,
    /// gone peers and answers of other types count as arguments left as raised.
    bool Collect();

    /// Waits until at most keep calls remain outstanding, serving the
    /// thread's events meanwhile (incoming calls included); returns true when
    /// one of the replies taken answered stop. When a connection is lost,
    /// every call outstanding on it counts as answered with its arguments as
    /// raised.
    bool WaitUntil(qsizetype keep);

    struct Answer;
    struct Call;
    struct Shared;
    struct Batch;

private:
    bool WaitUntil(qsizetype keep, bool flush);
    /// The batch gathering for that sink on a private channel, opened when
    /// none is; null when there is no memory.
    Batch* BatchFor(const EventTarget& target, const char* interface);
    /// Sends the batches gathering on peer (all when null).
    void FlushBatches(EventChannel::Peer* peer);
    /// Takes the oldest call when its reply is in; stop tells what it answered.
    bool TakeFront(bool& stop);
    /// Reads what the private channels with calls outstanding have received.
    void DrainPeers();
    /// Counts the calls on channels that went away as answered as raised.
    void ForgetLostPeers();

    Shared* m_Shared = nullptr;
    std::deque<std::shared_ptr<Call>> m_Calls;
    std::deque<std::unique_ptr<Batch>> m_Batches; // gathering, oldest first
    qsizetype m_Outstanding = 0;
    qint64 m_QuestionsAsked = 0;
    qint64 m_FirstStop = -1;
    qint64 m_QuestionsAnswered = 0;
    bool m_Hold = false;
    QList<QPointer<EventChannel::Peer>> m_Peers; // with calls outstanding
    int m_CollectsUndrained = 0;
};
