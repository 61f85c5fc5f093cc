#pragma once

#include <QObject>

#include <functional>

struct DBusConnection;
struct DBusServer;
struct DBusWatch;
struct DBusTimeout;

namespace tarnel::wire {

/// Serves a libdbus connection, or a listening server, on the Qt event loop
/// of the thread that makes the binding: its sockets watched by
/// QSocketNotifiers, its timeouts run by QTimers. For a connection, dispatch
/// runs after each read and whenever libdbus says messages wait (queued, on
/// that thread): it should call dbus_connection_dispatch until nothing
/// remains. The binding holds a reference to the connection or server and
/// takes its functions back when it is destroyed (the owner closes it).
class LibdbusLoop : public QObject
{
public:
    LibdbusLoop(DBusConnection* connection, std::function<void()> dispatch, QObject* parent = nullptr);
    LibdbusLoop(DBusServer* server, QObject* parent = nullptr);
    ~LibdbusLoop() override;
    LibdbusLoop(const LibdbusLoop&) = delete;
    LibdbusLoop& operator=(const LibdbusLoop&) = delete;

    /// Runs dispatch soon (once, however often asked before it runs).
    void ScheduleDispatch();

private:
    void RunDispatch();

    static unsigned int AddWatch(DBusWatch* watch, void* data);
    static void RemoveWatch(DBusWatch* watch, void* data);
    static void ToggleWatch(DBusWatch* watch, void* data);
    static unsigned int AddTimeout(DBusTimeout* timeout, void* data);
    static void RemoveTimeout(DBusTimeout* timeout, void* data);
    static void ToggleTimeout(DBusTimeout* timeout, void* data);

    DBusConnection* m_Connection = nullptr;
    DBusServer* m_Server = nullptr;
    std::function<void()> m_Dispatch;
    bool m_DispatchScheduled = false;
};

} // namespace tarnel::wire
