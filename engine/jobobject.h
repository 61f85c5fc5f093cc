#pragma once

#include <functional>

#include "eventchannel.h"
#include "eventpipe.h"
#include "runnable.h"

#include <brmerror.h>
#include <tarnelevents.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

/// What every job object of the server shares: its object path, references
/// counted per client connection, the external lock that keeps a queued job
/// alive, its event sinks (on the bus, or on the engine's private event
/// channel) and the raising of events into them.
///
/// The object is unused when no client holds a reference, it is not locked and
/// no event call of it is outstanding; it then emits Unused once and the server
/// unregisters and deletes it.
class JobObject : public QObject, protected QDBusContext, public Runnable
{
    Q_OBJECT

public:
    JobObject(const QDBusConnection& bus, const QString& path);
    ~JobObject() override;

    QString path() const { return m_Path; }

    /// One more reference held by client (a unique bus name).
    void AddClientReference(const QString& client);
    /// The client has left the bus: its references and its sinks go.
    void DropClient(const QString& client);
    /// The external lock of a queued job: while locked the object lives
    /// whatever its clients release. Locks nest.
    void LockObjectExternal(bool lock);

    // org.brumo.Tarnel.Object, for the calling client.
    void AddRef();
    /// Drops one reference of the calling client; a client without reference changes nothing.
    void Release();

    // org.brumo.Tarnel.ConnectionPoint: the sink is the object at that path on
    // the calling client's connection. Advise answers once the caller has
    // answered an Introspect of that path (so a client must serve its
    // connection while it waits): no object there is error ErrNoSink; a
    // caller that does not answer within AdviseProbeMs is taken at its word.
    uint Advise(const QDBusObjectPath& sink);
    /// Disconnects the sink of that cookie; a cookie that is none of the
    /// caller's sinks is error ErrUnknownCookie.
    void Unadvise(uint cookie);

    // org.brumo.Tarnel.EventChannel, beside the published contract.
    /// The address of the engine's private event channel, opened for the
    /// calling client's process: a connection of that process to it may then
    /// advise this job through it. Fails (D-Bus error NotSupported) when no
    /// channel can be had; the client then stays on the bus.
    QString Open();

    /// Advise through the event channel: the sink is the object at that path
    /// on peer's connection, and counts as a sink of the client that opened
    /// the channel for this job from peer's process. 0, with refusal, when
    /// no client of that process did.
    uint AdviseOnPeer(EventChannel::Peer* peer, const QString& sink, QString* refusal);
    /// Disconnects the sink of that cookie when peer's connection advised it;
    /// false, with ErrUnknownCookie in error, for any other cookie.
    bool UnadviseOnPeer(EventChannel::Peer* peer, uint cookie, brm::Error* error);
    /// peer's connection has closed: its sinks go.
    void DropPeer(EventChannel::Peer* peer);
    /// How long Advise waits for the caller's answer about its sink.
    static constexpr int AdviseProbeMs = 2000;

Q_SIGNALS:
    void Unused(JobObject* object);

protected:
    /// Raises event (its index in events' table) on every sink in the order
    /// they were advised: a method call that waits for its reply as long as
    /// the sink's connection stays on the bus (or its event channel open),
    /// while the server goes on serving incoming calls. Each sink's reply
    /// carries the by-reference arguments (the table's), and the next sink
    /// gets them as answered. A sink that fails, is gone or answers with
    /// other types leaves them as they were. answered, when given, runs as
    /// soon as the last sink has answered, before any call that reached the
    /// server after that answer is served (or after the loop when no sink
    /// was called).
    void RaiseEvent(const tarnel::EventInterface& events, int event, QVariantList& args,
                    const std::function<void()>& answered = {});
    /// Raises an event that has no by-reference argument without holding the
    /// job up: the call goes to every sink and its reply is collected before
    /// the next RaiseEvent (so before Complete). A sink sees its events in the
    /// same order and with the same arguments as if each had been waited for.
    void PostEvent(const tarnel::EventInterface& events, int event, const QVariantList& args);
    /// Raises a stop question (an event whose one by-reference argument is a
    /// stop flag, last in args) without holding the job up, when one sink
    /// takes it: its answer is read by a later StopAnswered. Returns false,
    /// having sent nothing, when it must be raised with RaiseEvent (several
    /// sinks, each answering after the one before).
    bool PostStopQuestion(const tarnel::EventInterface& events, int event, const QVariantList& args);
    /// Sends at once the posted events that gather to go together on the
    /// event channel.
    void FlushPosted() { m_Pipe.Flush(); }
    /// True when the job's one sink takes its events over the event channel,
    /// where they go several at once.
    bool OneSinkOnChannel() const;
    /// While held, posted events go only when the job waits for answers
    /// (WaitForAnswers, a waited event): one call at a time on the channel.
    void HoldPosted(bool hold) { m_Pipe.Hold(hold); }
    /// The stop questions posted so far this job, numbered from 0, and the
    /// number of the first answered stop among the replies taken in (-1
    /// when none was).
    qint64 StopQuestionsAsked() const { return m_Pipe.QuestionsAsked(); }
    qint64 FirstStopAnswered() const { return m_Pipe.FirstStop(); }
    /// The questions before this number have their answers in.
    qint64 StopQuestionsAnswered() const { return m_Pipe.QuestionsAnswered(); }
    /// Waits for the answers of what was sent, leaving what is held as it is.
    void WaitForSentAnswers();
    /// Drops the held events unsent (after a stop answer).
    void DropHeld() { m_Pipe.DropGathered(); }
    /// Takes in what the event channel's connections of this job's sinks
    /// have received, without waiting: a call that reached the server after
    /// an answer sent there then finds the answer taken (Zip right after
    /// Complete, from the bus).
    void TakeInChannelAnswers();
    /// True once a posted stop question came back answered "stop" during this
    /// job; takes in the replies that have come, without waiting.
    bool StopAnswered();
    /// Waits for the replies of every posted event; then StopAnswered.
    bool WaitForAnswers();
    /// True once the bus connection is lost: no client can hear the job any
    /// more, nor receive what it makes.
    bool BusLost() const;

public:
    /// A job starts raising events: earlier answers are forgotten.
    void BeginEvents();

    /// Posted events whose replies may be awaited at once, at most: a sink
    /// slower than the library holds the job up beyond that. Well below the
    /// 128 calls a bus lets one connection have outstanding by default.
    static constexpr qsizetype MaxPostedEvents = 64;

protected:
    /// Fails the D-Bus call being served with error's number, source and description.
    void RaiseError(const brm::Error& error);
    /// The source of this object's errors ("Tarnel.cAsyncZip").
    virtual QString ErrorSource() const { return QStringLiteral("Tarnel"); }

    /// The unique bus name of the client whose call is being served.
    QString Caller() const;

private:
    friend class PropertiesAdaptor;

    struct Sink
    {
        uint cookie;
        QString client;
        QString path;
        bool onPeer = false;
        QPointer<EventChannel::Peer> peer; // its connection to the event channel, when onPeer
    };

    bool HasSink(uint cookie) const;
    static EventTarget Target(const Sink& sink);
    void RaiseOn(const Sink& sink, const char* interface, const tarnel::EventMember& event, QVariantList& args,
                 const std::function<void()>& answered = {});
    void RaiseOnPeer(const Sink& sink, const char* interface, const tarnel::EventMember& event,
                     QVariantList& args, const std::function<void()>& answered = {});
    /// Ends an Advise once the caller said whether its sink is there.
    void FinishAdvise(const QDBusMessage& request, const QString& client, const QString& path,
                      const QDBusMessage& probeReply);
    QDBusMessage CallAndWait(const QDBusMessage& call, const std::function<void()>& answered = {});
    void Wait(QDBusPendingCall& pending, const std::function<void()>& answered = {});
    void WaitForPosted(qsizetype keep);
    void AfterPosting();
    void CheckUnused();

    QDBusConnection m_Bus;
    QString m_Path;
    QHash<QString, int> m_References;
    QList<Sink> m_Sinks;
    QHash<QString, uint> m_ChannelOpenedBy; // client -> its process id
    EventPipe m_Pipe;
    bool m_StopAnswered = false;
    uint m_NextCookie = 1;
    int m_Locks = 0;
    int m_OutstandingEvents = 0;
    bool m_Unused = false;
    static constexpr qint64 BusLookInterval = 20; // ms
    mutable QElapsedTimer m_BusLookedAt;
    mutable bool m_BusLost = false;
};
