#include "jobobject.h"

#include <tarnelcontract.h>

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>

#include <climits>

namespace {
// Posted events whose replies are still awaited, at most: a sink slower than
// the library holds the job up beyond that.
constexpr qsizetype MaxPosted = 64;
}

JobObject::JobObject(const QDBusConnection& bus, const QString& path)
    : m_Bus(bus), m_Path(path)
{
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

int JobObject::ReferenceCount() const
{
    int n = 0;
    for (int count : m_References)
        n += count;
    return n;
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
    const uint cookie = m_NextCookie++;
    m_Sinks.append({cookie, Caller(), sink.path()});
    return cookie;
}

void JobObject::Unadvise(uint cookie)
{
    const QString client = Caller();
    m_Sinks.removeIf([&](const Sink& s) { return s.cookie == cookie && s.client == client; });
}

bool JobObject::HasSink(uint cookie) const
{
    for (const Sink& s : m_Sinks) {
        if (s.cookie == cookie)
            return true;
    }
    return false;
}

void JobObject::PostEvent(const char* interface, const char* member, const QVariantList& args)
{
    if (m_Sinks.isEmpty())
        return;
    for (const Sink& sink : std::as_const(m_Sinks)) {
        QDBusMessage call = QDBusMessage::createMethodCall(sink.client, sink.path, QLatin1String(interface),
                                                           QLatin1String(member));
        call.setArguments(args);
        m_Posted.append(m_Bus.asyncCall(call, INT_MAX));
    }
    if (m_Posted.size() > MaxPosted) {
        ++m_OutstandingEvents;
        WaitForPosted(MaxPosted / 2);
        --m_OutstandingEvents;
        CheckUnused();
    }
}

void JobObject::WaitForPosted(qsizetype keep)
{
    while (m_Posted.size() > keep) {
        QDBusPendingCall pending = m_Posted.takeFirst();
        Wait(pending);
    }
}

void JobObject::RaiseEvent(const char* interface, const char* member, QVariantList& args,
                           std::initializer_list<int> byRef, const std::function<void()>& answered)
{
    bool ranAnswered = false;
    const auto runAnswered = [&] {
        if (answered && !ranAnswered) {
            ranAnswered = true;
            answered();
        }
    };
    if (m_Sinks.isEmpty() && m_Posted.isEmpty()) {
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
        QDBusMessage call = QDBusMessage::createMethodCall(sink.client, sink.path,
                                                           QLatin1String(interface),
                                                           QLatin1String(member));
        call.setArguments(args);
        const QDBusMessage reply = CallAndWait(call, s == sinks.size() - 1 ? std::function<void()>(runAnswered)
                                                                           : std::function<void()>());
        if (reply.type() != QDBusMessage::ReplyMessage)
            continue;
        const QVariantList out = reply.arguments();
        if (out.size() != int(byRef.size()))
            continue;
        bool typesMatch = true;
        int i = 0;
        for (int index : byRef)
            typesMatch = typesMatch && out.at(i++).metaType() == args.at(index).metaType();
        if (!typesMatch)
            continue;
        i = 0;
        for (int index : byRef)
            args[index] = out.at(i++);
    }
    // A sink answers in order: the replies to the events posted before this
    // one are in, or come from sinks that no longer take part.
    WaitForPosted(0);
    runAnswered();
    --m_OutstandingEvents;
    CheckUnused();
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
