#pragma once

#include <QDBusConnection>
#include <QVariantList>

#include <deque>

struct DBusConnection;
struct DBusPendingCall;

/// Event calls sent without waiting for their replies, in order, on the very
/// connection QtDBus serves the job objects on (its libdbus handle), so that
/// they leave from Tarnel's bus name like every other call of the server.
///
/// A call is written to the bus from the calling thread at once; QtDBus's own
/// thread reads the replies, which are then collected here in the order the
/// calls were sent. Each call waits for its reply as long as the peer stays on
/// the bus. Only texts, booleans and 32-bit numbers are sent.
class EventPipe
{
public:
    /// What a reply answered: whether it came as a reply with one boolean
    /// argument set (a Cancel answered "stop"). Errors, gone peers and other
    /// types count as arguments left as raised.
    struct Answer
    {
        bool stop = false;
    };

    explicit EventPipe(const QDBusConnection& bus);
    ~EventPipe();
    EventPipe(const EventPipe&) = delete;
    EventPipe& operator=(const EventPipe&) = delete;

    /// False when the connection gives no libdbus handle: nothing can be sent.
    bool Usable() const { return m_Connection != nullptr; }

    /// Sends the method call; false when it could not be made (no memory, a
    /// name or argument libdbus refuses), nothing is then outstanding for it.
    /// question: the reply answers with one boolean, which Collect reads as
    /// "stop" when set.
    bool Send(const QString& destination, const QString& path, const char* interface, const char* member,
              const QVariantList& args, bool question = false);

    /// Calls whose replies are still awaited.
    qsizetype Outstanding() const { return qsizetype(m_Calls.size()); }

    /// Takes in the replies that have come, oldest first, up to the first
    /// still awaited; returns true when one of them answered stop.
    bool Collect();

    /// Waits until at most keep calls remain outstanding, serving the
    /// thread's events meanwhile (incoming calls included); returns true when
    /// one of the replies taken answered stop.
    bool WaitUntil(qsizetype keep);

private:
    struct Shared;
    struct Call
    {
        DBusPendingCall* pending;
        bool question; // its reply answers with one boolean
    };
    /// Takes the oldest call when its reply is in; stop tells what it answered.
    bool TakeFront(bool& stop);

    DBusConnection* m_Connection = nullptr;
    Shared* m_Shared = nullptr;
    std::deque<Call> m_Calls;
};
