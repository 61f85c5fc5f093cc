#include "jobobject.h"

#include "propertiesadaptor.h"

#include <tarnelcontract.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>

#include <climits>

JobObject::JobObject(const QDBusConnection& bus, const QString& path)
    : m_Bus(bus), m_Path(path), m_Pipe(bus)
{
    new PropertiesAdaptor(this);
}

JobObject::~JobObject() = default;

void JobObject::AddClientReference(const QString& client)
{
    ++m_References[client];
}

void JobObject::DropClient(const QString& client)
{
    m_References.remove(client);
    m_ChannelOpenedBy.remove(client);
    m_Sinks.removeIf([&](const Sink& s) { return s.client == client; });
    CheckUnused();
}

void JobObject::LockObjectExternal(bool lock)
{
    m_Locks += lock ? 1 : -1;
    Q_ASSERT(m_Locks >= 0);
    CheckUnused();
}

void JobObject::AddRef()
{
    AddClientReference(Caller());
}

void JobObject::Release()
{
    const QString client = Caller();
    auto it = m_References.find(client);
    if (it == m_References.end())
        return;
    if (--it.value() == 0)
        m_References.erase(it);
    CheckUnused();
}

uint JobObject::Advise(const QDBusObjectPath& sink)
{
    const QString client = Caller();
    if (!calledFromDBus()) {
        const uint cookie = m_NextCookie++;
        m_Sinks.append({cookie, client, sink.path(), false, {}});
        return cookie;
    }
    // Whether an object is there is asked of the caller itself, without
    // holding up the other clients; the answer to Advise waits for it.
    setDelayedReply(true);
    const QDBusMessage request = message();
    QDBusMessage probe = QDBusMessage::createMethodCall(client, sink.path(),
                                                        QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                        QStringLiteral("Introspect"));
    auto* watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(probe, AdviseProbeMs), this);
    ++m_OutstandingEvents;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, request, client, path = sink.path()] {
                watcher->deleteLater();
                FinishAdvise(request, client, path, watcher->reply());
                --m_OutstandingEvents;
                CheckUnused();
            });
    return 0;
}

void JobObject::FinishAdvise(const QDBusMessage& request, const QString& client, const QString& path,
                             const QDBusMessage& probeReply)
{
    bool present = probeReply.type() == QDBusMessage::ReplyMessage;
    if (!present) {
        const QString error = probeReply.errorName();
        // An object that does not describe itself is there all the same; a
        // caller that cannot answer while it waits for this very call is
        // taken at its word.
        present = error == QDBusError::errorString(QDBusError::UnknownMethod)
                  || error == QDBusError::errorString(QDBusError::UnknownInterface)
                  || error == QDBusError::errorString(QDBusError::NoReply)
                  || error == QDBusError::errorString(QDBusError::Timeout);
    }
    if (!present) {
        m_Bus.send(request.createErrorReply(
            QLatin1String(tarnel::ErrorPrefix) + QString::number(tarnel::ErrNoSink),
            ErrorSource() + QStringLiteral(": No event sink at %1 on the caller's connection (%2).")
                                .arg(path, probeReply.errorName())));
        return;
    }
    const uint cookie = m_NextCookie++;
    m_Sinks.append({cookie, client, path, false, {}});
    m_Bus.send(request.createReply(QVariant::fromValue(cookie)));
}

void JobObject::Unadvise(uint cookie)
{
    const QString client = Caller();
    const qsizetype removed =
        m_Sinks.removeIf([&](const Sink& s) { return s.cookie == cookie && s.client == client; });
    if (removed == 0 && calledFromDBus())
        RaiseError({tarnel::ErrUnknownCookie, ErrorSource(), QStringLiteral("Unknown cookie: %1.").arg(cookie)});
}

QString JobObject::Open()
{
    const QString client = Caller();
    QString why;
    const QString address = EventChannel::Instance().Address(&why);
    if (address.isEmpty()) {
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("Tarnel: no event channel: %1").arg(why));
        return QString();
    }
    // The process behind the caller's bus name, as the bus daemon knows it
    // (from its socket's credentials): the one whose connection may advise.
    const QDBusReply<uint> pid = m_Bus.interface()->servicePid(client);
    if (!pid.isValid()) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("Tarnel: the caller's process is not known"));
        return QString();
    }
    m_ChannelOpenedBy.insert(client, pid.value());
    return address;
}

uint JobObject::AdviseOnPeer(EventChannel::Peer* peer, const QString& sink, QString* refusal)
{
    QString client;
    for (auto it = m_ChannelOpenedBy.cbegin(); it != m_ChannelOpenedBy.cend(); ++it) {
        if (it.value() == uint(peer->Pid()))
            client = it.key();
    }
    if (client.isEmpty()) {
        *refusal = QStringLiteral("Tarnel: the event channel was not opened for %1 by this process").arg(m_Path);
        return 0;
    }
    const uint cookie = m_NextCookie++;
    m_Sinks.append({cookie, client, sink, true, peer});
    return cookie;
}

bool JobObject::UnadviseOnPeer(EventChannel::Peer* peer, uint cookie, brm::Error* error)
{
    if (m_Sinks.removeIf([&](const Sink& s) { return s.cookie == cookie && s.onPeer && s.peer == peer; }) > 0)
        return true;
    *error = {tarnel::ErrUnknownCookie, ErrorSource(), QStringLiteral("Unknown cookie: %1.").arg(cookie)};
    return false;
}

void JobObject::DropPeer(EventChannel::Peer* peer)
{
    m_Sinks.removeIf([&](const Sink& s) { return s.onPeer && (s.peer == peer || s.peer.isNull()); });
}

void JobObject::TakeInChannelAnswers()
{
    for (const Sink& sink : std::as_const(m_Sinks)) {
        if (sink.peer)
            sink.peer->Drain();
    }
}

EventTarget JobObject::Target(const Sink& sink)
{
    return {sink.client, sink.path, sink.onPeer, sink.peer};
}

bool JobObject::HasSink(uint cookie) const
{
    for (const Sink& s : m_Sinks) {
        if (s.cookie == cookie)
            return true;
    }
    return false;
}

void JobObject::BeginEvents()
{
    m_StopAnswered = false;
    m_Pipe.ForgetStops();
}

bool JobObject::OneSinkOnChannel() const
{
    return m_Sinks.size() == 1 && m_Sinks.first().onPeer && m_Sinks.first().peer;
}

void JobObject::PostEvent(const tarnel::EventInterface& events, int event, const QVariantList& args)
{
    if (m_Sinks.isEmpty())
        return;
    const tarnel::EventMember& member = events.members[event];
    const QList<Sink> sinks = m_Sinks;
    for (const Sink& sink : sinks) {
        if (sink.onPeer && !sink.peer)
            continue; // its connection has closed
        if (!m_Pipe.Send(Target(sink), events.name, member, args, EventPipe::Reply::None) && !sink.onPeer) {
            // Not sendable that way: the one event is waited for.
            QVariantList raised = args;
            RaiseOn(sink, events.name, member, raised);
        }
    }
    AfterPosting();
}

bool JobObject::PostStopQuestion(const tarnel::EventInterface& events, int event, const QVariantList& args)
{
    if (m_Sinks.size() != 1)
        return m_Sinks.isEmpty();
    const Sink& sink = m_Sinks.first();
    if (!m_Pipe.Send(Target(sink), events.name, events.members[event], args, EventPipe::Reply::Question))
        return false;
    AfterPosting();
    return true;
}

void JobObject::AfterPosting()
{
    // Held events wait for the job to ask for their answers: sending them
    // here would let a second call go before the first is answered.
    if (m_Pipe.Outstanding() <= MaxPostedEvents || m_Pipe.Held()) {
        m_StopAnswered = m_Pipe.Collect() || m_StopAnswered;
        return;
    }
    WaitForPosted(MaxPostedEvents / 2);
}

bool JobObject::StopAnswered()
{
    m_StopAnswered = m_Pipe.Collect() || m_StopAnswered;
    return m_StopAnswered;
}

void JobObject::WaitForSentAnswers()
{
    ++m_OutstandingEvents;
    m_StopAnswered = m_Pipe.WaitForSent() || m_StopAnswered;
    --m_OutstandingEvents;
    CheckUnused();
}

bool JobObject::WaitForAnswers()
{
    WaitForPosted(0);
    return m_StopAnswered;
}

bool JobObject::BusLost() const
{
    // Looking takes the connection's lock, which QtDBus's thread holds while
    // it reads: asked for every file, it looks now and then.
    if (m_BusLost)
        return true;
    if (m_BusLookedAt.isValid() && m_BusLookedAt.elapsed() < BusLookInterval)
        return false;
    m_BusLookedAt.start();
    m_BusLost = !m_Bus.isConnected() || (m_Pipe.Usable() && !m_Pipe.Connected());
    return m_BusLost;
}

void JobObject::WaitForPosted(qsizetype keep)
{
    if (m_Pipe.Outstanding() <= keep)
        return;
    ++m_OutstandingEvents;
    m_StopAnswered = m_Pipe.WaitUntil(keep) || m_StopAnswered;
    --m_OutstandingEvents;
    CheckUnused();
}

void JobObject::RaiseEvent(const tarnel::EventInterface& events, int event, QVariantList& args,
                           const std::function<void()>& answered)
{
    const tarnel::EventMember& member = events.members[event];
    // A sink answers in order: the events posted before this one come first.
    WaitForPosted(0);
    bool ranAnswered = false;
    const auto runAnswered = [&] {
        if (answered && !ranAnswered) {
            ranAnswered = true;
            answered();
        }
    };
    if (m_Sinks.isEmpty()) {
        runAnswered();
        return;
    }
    ++m_OutstandingEvents;
    // The list may change during the calls (Unadvise, a client leaving);
    // a sink advised meanwhile gets the next event.
    const QList<Sink> sinks = m_Sinks;
    for (qsizetype s = 0; s < sinks.size(); ++s) {
        const Sink& sink = sinks.at(s);
        if (!HasSink(sink.cookie))
            continue;
        const std::function<void()> last =
            s == sinks.size() - 1 ? std::function<void()>(runAnswered) : std::function<void()>();
        if (sink.onPeer)
            RaiseOnPeer(sink, events.name, member, args, last);
        else
            RaiseOn(sink, events.name, member, args, last);
    }
    runAnswered();
    --m_OutstandingEvents;
    CheckUnused();
}

void JobObject::RaiseOn(const Sink& sink, const char* interface, const tarnel::EventMember& event,
                        QVariantList& args, const std::function<void()>& answered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(sink.client, sink.path, QLatin1String(interface),
                                                       QLatin1String(event.name));
    call.setArguments(args);
    const QDBusMessage reply = CallAndWait(call, answered);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return;
    const QVariantList out = reply.arguments();
    if (out.size() != event.OutCount())
        return;
    for (int i = 0; i < event.OutCount(); ++i) {
        if (out.at(i).metaType() != args.at(event.byRef[i]).metaType())
            return;
    }
    for (int i = 0; i < event.OutCount(); ++i)
        args[event.byRef[i]] = out.at(i);
}

void JobObject::RaiseOnPeer(const Sink& sink, const char* interface, const tarnel::EventMember& event,
                            QVariantList& args, const std::function<void()>& answered)
{
    // The reply is read on this thread, and what must follow it runs from its
    // notification: nothing that came after it is served before.
    const auto take = [&args, &event, answered](const QVariantList* out) {
        if (out) {
            for (int i = 0; i < event.OutCount(); ++i)
                args[event.byRef[i]] = out->at(i);
        }
        if (answered)
            answered();
    };
    if (!m_Pipe.Send(Target(sink), interface, event, args, EventPipe::Reply::Values, take))
        return; // its connection has closed: the arguments stay as raised
    WaitForPosted(0);
}

QDBusMessage JobObject::CallAndWait(const QDBusMessage& call, const std::function<void()>& answered)
{
    // No timeout of our own: the bus answers with an error when the sink's
    // connection leaves, and a handler may keep a dialog open for long.
    QDBusPendingCall pending = m_Bus.asyncCall(call, INT_MAX);
    Wait(pending, answered);
    return pending.reply();
}

void JobObject::Wait(QDBusPendingCall& pending, const std::function<void()>& answered)
{
    // Incoming calls are served meanwhile: a handler may call the job. What
    // must follow the answer at once runs from the answer's own notification,
    // so a call that arrived after the answer never sees the state before it.
    if (pending.isFinished()) {
        if (answered)
            answered();
        return;
    }
    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        if (answered)
            answered();
        loop.quit();
    });
    if (!watcher.isFinished())
        loop.exec();
    else if (answered)
        answered();
}

void JobObject::RaiseError(const brm::Error& error)
{
    sendErrorReply(QLatin1String(tarnel::ErrorPrefix) + QString::number(error.number),
                   error.source + QLatin1String(": ") + error.description);
}

QString JobObject::Caller() const
{
    return calledFromDBus() ? message().service() : QString();
}

void JobObject::CheckUnused()
{
    if (m_Unused || m_Locks > 0 || m_OutstandingEvents > 0 || !m_References.isEmpty())
        return;
    m_Unused = true;
    Q_EMIT Unused(this);
}
