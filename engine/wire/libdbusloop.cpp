/*
 * Runs a libdbus connection or server on the Qt event loop. libdbus announces the sockets and
 * timeouts it wants served through static callbacks, which turn them into socket notifiers and
 * timers owned by the loop object and hand their activity back to libdbus. For a connection,
 * incoming messages are then processed by the dispatch function given at construction, called
 * right after reading or from a queued call. The destructor detaches the callbacks before it gives
 * up its reference.
 */
#include "libdbusloop.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>

#include <dbus/dbus.h>

#include <sys/ioctl.h>

namespace tarnel::wire {
namespace {

// Kept as the data of a watch, from AddWatch until RemoveWatch. A watch may ask for reading,
// writing or both, so either pointer can be null.
struct WatchNotifiers
{
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

} // namespace

// Setting the functions makes libdbus call AddWatch and AddTimeout at once for what it already
// has, so they run during construction.
LibdbusLoop::LibdbusLoop(DBusConnection* connection, std::function<void()> dispatch, QObject* parent)
    : QObject(parent), m_Connection(dbus_connection_ref(connection)), m_Dispatch(std::move(dispatch))
{
    dbus_connection_set_watch_functions(m_Connection, &AddWatch, &RemoveWatch, &ToggleWatch, this, nullptr);
    dbus_connection_set_timeout_functions(m_Connection, &AddTimeout, &RemoveTimeout, &ToggleTimeout, this,
                                          nullptr);
    // libdbus forbids dispatching from inside this callback, hence the queued call.
    dbus_connection_set_dispatch_status_function(
        m_Connection,
        [](DBusConnection*, DBusDispatchStatus status, void* data) {
            if (status == DBUS_DISPATCH_DATA_REMAINS)
                static_cast<LibdbusLoop*>(data)->ScheduleDispatch();
        },
        this, nullptr);
    // Messages may have been queued before the status function was set, and no status change would
    // announce them.
    ScheduleDispatch();
}

// m_Dispatch stays empty here, so ScheduleDispatch does nothing and a read activation handles its
// watch once.
LibdbusLoop::LibdbusLoop(DBusServer* server, QObject* parent) : QObject(parent), m_Server(dbus_server_ref(server))
{
    dbus_server_set_watch_functions(m_Server, &AddWatch, &RemoveWatch, &ToggleWatch, this, nullptr);
    dbus_server_set_timeout_functions(m_Server, &AddTimeout, &RemoveTimeout, &ToggleTimeout, this, nullptr);
}

// Replacing the functions with null makes libdbus call the old remove callbacks, which release the
// notifiers and timers. It has to precede the unref: another holder may keep the connection or
// server alive, and it would go on calling into a deleted object.
LibdbusLoop::~LibdbusLoop()
{
    if (m_Connection) {
        dbus_connection_set_watch_functions(m_Connection, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_connection_set_timeout_functions(m_Connection, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_connection_set_dispatch_status_function(m_Connection, nullptr, nullptr, nullptr);
        dbus_connection_unref(m_Connection);
    }
    if (m_Server) {
        dbus_server_set_watch_functions(m_Server, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_server_set_timeout_functions(m_Server, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_server_unref(m_Server);
    }
}

// Requests made while one is pending merge into a single queued call.
void LibdbusLoop::ScheduleDispatch()
{
    if (m_DispatchScheduled || !m_Dispatch)
        return;
    m_DispatchScheduled = true;
    QMetaObject::invokeMethod(this, &LibdbusLoop::RunDispatch, Qt::QueuedConnection);
}

void LibdbusLoop::RunDispatch()
{
    // Cleared before dispatching, so that a status change reported during the dispatch can queue
    // another run; cleared afterwards, that request would be lost.
    m_DispatchScheduled = false;
    if (m_Dispatch)
        m_Dispatch();
}

// A watch that starts disabled gets its notifiers too, because ToggleWatch just switches existing
// ones.
unsigned int LibdbusLoop::AddWatch(DBusWatch* watch, void* data)
{
    auto* self = static_cast<LibdbusLoop*>(data);
    auto* notifiers = new WatchNotifiers;
    const int fd = dbus_watch_get_unix_fd(watch);
    const unsigned int flags = dbus_watch_get_flags(watch);
    const bool enabled = dbus_watch_get_enabled(watch);
    if (flags & DBUS_WATCH_READABLE) {
        notifiers->read = new QSocketNotifier(fd, QSocketNotifier::Read, self);
        notifiers->read->setEnabled(enabled);
        QPointer<QSocketNotifier> notifier = notifiers->read;
        QObject::connect(notifiers->read, &QSocketNotifier::activated, self, [self, watch, fd, notifier] {
            // libdbus reads a little at a time: take all that has come
            // before going back to the event loop (bounded, so that the
            // loop stays responsive while the peer sends on). The watch is
            // libdbus's as long as its notifier is neither removed nor off.
            for (int round = 0; round < 64; ++round) {
                // Dispatching can run code that removes the watch. The null test covers a notifier
                // already deleted, the property one whose deletion is pending, and the last test
                // one switched off by ToggleWatch.
                if (!notifier || notifier->property("removed").toBool() || !notifier->isEnabled())
                    break;
                // This moves bytes from the socket into libdbus; the dispatch below processes the
                // messages they complete.
                dbus_watch_handle(watch, DBUS_WATCH_READABLE);
                if (!self->m_Dispatch)
                    break;
                self->m_Dispatch();
                int pending = 0;
                // Stops when no unread bytes are left or the count is unavailable. If 64 rounds
                // were not enough, the socket is still readable and the notifier fires again.
                if (ioctl(fd, FIONREAD, &pending) != 0 || pending <= 0)
                    break;
            }
        });
    }
    if (flags & DBUS_WATCH_WRITABLE) {
        notifiers->write = new QSocketNotifier(fd, QSocketNotifier::Write, self);
        notifiers->write->setEnabled(enabled);
        QObject::connect(notifiers->write, &QSocketNotifier::activated, self,
                         [watch] { dbus_watch_handle(watch, DBUS_WATCH_WRITABLE); });
    }
    // No free function is given, as RemoveWatch deletes the structure itself.
    dbus_watch_set_data(watch, notifiers, nullptr);
    // False would tell libdbus that memory ran out.
    return true;
}

void LibdbusLoop::RemoveWatch(DBusWatch* watch, void*)
{
    auto* notifiers = static_cast<WatchNotifiers*>(dbus_watch_get_data(watch));
    if (!notifiers)
        return;
    dbus_watch_set_data(watch, nullptr, nullptr);
    // It may be the one being handled: gone once the handling returns.
    if (notifiers->read) {
        notifiers->read->setEnabled(false);
        // The read handler alone needs this mark, since it may use the watch again after handling
        // it; the write handler does not.
        notifiers->read->setProperty("removed", true);
        notifiers->read->deleteLater();
    }
    if (notifiers->write) {
        notifiers->write->setEnabled(false);
        notifiers->write->deleteLater();
    }
    // The handlers captured the notifier and the watch, not this structure, so it can go
    // immediately.
    delete notifiers;
}

// libdbus switches the write watch off when it has nothing to send; a notifier left on would fire
// continuously, as an idle socket is writable.
void LibdbusLoop::ToggleWatch(DBusWatch* watch, void*)
{
    auto* notifiers = static_cast<WatchNotifiers*>(dbus_watch_get_data(watch));
    if (!notifiers)
        return;
    const bool enabled = dbus_watch_get_enabled(watch);
    if (notifiers->read)
        notifiers->read->setEnabled(enabled);
    if (notifiers->write)
        notifiers->write->setEnabled(enabled);
}

unsigned int LibdbusLoop::AddTimeout(DBusTimeout* timeout, void* data)
{
    auto* self = static_cast<LibdbusLoop*>(data);
    auto* timer = new QTimer(self);
    // A libdbus timeout recurs at its interval until it is disabled or removed, so the timer
    // repeats.
    timer->setSingleShot(false);
    timer->setInterval(dbus_timeout_get_interval(timeout));
    QObject::connect(timer, &QTimer::timeout, self, [timeout] { dbus_timeout_handle(timeout); });
    dbus_timeout_set_data(timeout, timer, nullptr);
    if (dbus_timeout_get_enabled(timeout))
        timer->start();
    return true;
}

// May be called from within the timer's own timeout: stopping it prevents another tick on a
// timeout libdbus is discarding, and the deletion waits for the event loop.
void LibdbusLoop::RemoveTimeout(DBusTimeout* timeout, void*)
{
    auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
    dbus_timeout_set_data(timeout, nullptr, nullptr);
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

void LibdbusLoop::ToggleTimeout(DBusTimeout* timeout, void*)
{
    auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
    if (!timer)
        return;
    if (dbus_timeout_get_enabled(timeout)) {
        // libdbus also reports a changed interval through this callback, so it is read again;
        // starting the timer begins a full new interval.
        timer->setInterval(dbus_timeout_get_interval(timeout));
        timer->start();
    } else {
        timer->stop();
    }
}

} // namespace tarnel::wire
