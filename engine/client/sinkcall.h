#pragma once

#include <QString>

struct DBusMessage;

namespace tarnel {

/// What the event sinks share to answer a call read with libdbus.
namespace sinkcall {

/// The refusal of a call that does not come from owner (the job's engine),
/// owned by the caller; null when it does.
DBusMessage* RefuseStranger(DBusMessage* call, const QString& owner);

/// Reads the call's arguments, as dbus_message_get_args does (pairs of a type
/// and where to put the value, then DBUS_TYPE_INVALID): null when they are
/// as asked, else the refusal to send, owned by the caller.
DBusMessage* ReadArguments(DBusMessage* call, int firstType, ...);

/// The refusal of an answer a handler left holding U+0000, which a D-Bus
/// text cannot carry (it would reach the engine cut there), owned by the
/// caller; null when text holds none. The engine then takes the arguments as
/// it raised them.
DBusMessage* RefuseNul(DBusMessage* call, const QString& text);

/// The call's reply with the given out arguments (pairs of a type and a
/// pointer to the value, then DBUS_TYPE_INVALID), owned by the caller;
/// null when there is no memory for it.
DBusMessage* Reply(DBusMessage* call, int firstType, ...);

} // namespace sinkcall
} // namespace tarnel
