#pragma once

#include <QDBusConnection>
#include <QVariantList>

#include <deque>
#include <memory>

struct DBusConnection;

/// Event calls sent without waiting for their replies, in order, on the very
/// connection QtDBus serves the job objects on (its libdbus handle), so that
/// they leave from Tarnel's bus name like every other call of the server.
///
/// The calls are built on the calling thread and written to the bus by
/// QtDBus's own thread, in one go for all that are waiting, after whatever
/// QtDBus was asked to send before them (the reply to the call that started a
/// job, for one). Their replies are collected here in the order the calls
/// were made. Each call waits for its reply as long as the peer stays on the
/// bus. Only texts, booleans and 32-bit numbers are sent.
class EventPipe
{
public:
    explicit EventPipe(const QDBusConnection& bus);
    ~EventPipe();
    EventPipe(const EventPipe&) = delete;
    EventPipe& operator=(const EventPipe&) = delete;

    /// False when the connection gives no libdbus handle or thread to send
    /// from: nothing can be sent then.
    bool Usable() const { return m_Shared != nullptr; }

    /// Queues the method call; false when it cannot be made (no memory, a
    /// name or argument libdbus refuses): nothing is then outstanding for it.
    /// question: the reply answers with one boolean, which Collect reads as
    /// "stop" when set.
    bool Send(const QString& destination, const QString& path, const char* interface, const char* member,
              const QVariantList& args, bool question = false);

    /// False once the connection has been lost: no reply will come then.
    bool Connected() const;

    /// Calls whose replies are still awaited.
    qsizetype Outstanding() const { return qsizetype(m_Calls.size()); }

    /// Takes in the replies that have come, oldest first, up to the first
    /// still awaited; returns true when one of them answered stop. Errors,
    /// gone peers and answers of other types count as arguments left as raised.
    bool Collect();

    /// Waits until at most keep calls remain outstanding, serving the
    /// thread's events meanwhile (incoming calls included); returns true when
    /// one of the replies taken answered stop. When the connection is lost,
    /// every outstanding call counts as answered with its arguments as raised.
    bool WaitUntil(qsizetype keep);

    struct Answer;
    struct Call;
    struct Shared;

private:
    /// Takes the oldest call when its reply is in; stop tells what it answered.
    bool TakeFront(bool& stop);

    Shared* m_Shared = nullptr;
    std::deque<std::shared_ptr<Call>> m_Calls;
};
