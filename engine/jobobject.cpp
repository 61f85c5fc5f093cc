#include "jobobject.h"

#include "propertiesadaptor.h"

#include <tarnelcontract.h>

#include <QDBusPendingCall>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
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
        m_Sinks.append({cookie, client, sink.path()});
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
    m_Sinks.append({cookie, client, path});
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
}

void JobObject::PostEvent(const char* interface, const char* member, const QVariantList& args)
{
    if (m_Sinks.isEmpty())
        return;
    const QList<Sink> sinks = m_Sinks;
    for (const Sink& sink : sinks) {
        if (!m_Pipe.Send(sink.client, sink.path, interface, member, args)) {
            // Not sendable that way: the one event is waited for.
            QVariantList raised = args;
            RaiseOn(sink, interface, member, raised, {});
        }
    }
    AfterPosting();
}

bool JobObject::PostStopQuestion(const char* interface, const char* member, const QVariantList& args)
{
    if (m_Sinks.size() != 1)
        return m_Sinks.isEmpty();
    const Sink& sink = m_Sinks.first();
    if (!m_Pipe.Send(sink.client, sink.path, interface, member, args, true))
        return false;
    AfterPosting();
    return true;
}

void JobObject::AfterPosting()
{
    if (m_Pipe.Outstanding() <= MaxPostedEvents) {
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

void JobObject::RaiseEvent(const char* interface, const char* member, QVariantList& args,
                           std::initializer_list<int> byRef, const std::function<void()>& answered)
{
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
        if (HasSink(sink.cookie))
            RaiseOn(sink, interface, member, args, byRef,
                    s == sinks.size() - 1 ? std::function<void()>(runAnswered) : std::function<void()>());
    }
    runAnswered();
    --m_OutstandingEvents;
    CheckUnused();
}

void JobObject::RaiseOn(const Sink& sink, const char* interface, const char* member, QVariantList& args,
                        std::initializer_list<int> byRef, const std::function<void()>& answered)
{
    QDBusMessage call = QDBusMessage::createMethodCall(sink.client, sink.path, QLatin1String(interface),
                                                       QLatin1String(member));
    call.setArguments(args);
    const QDBusMessage reply = CallAndWait(call, answered);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return;
    const QVariantList out = reply.arguments();
    if (out.size() != int(byRef.size()))
        return;
    int i = 0;
    for (int index : byRef) {
        if (out.at(i++).metaType() != args.at(index).metaType())
            return;
    }
    i = 0;
    for (int index : byRef)
        args[index] = out.at(i++);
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
