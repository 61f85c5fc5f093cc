/*
 * Builds the libdbus answers of the event sinks: refusals for a strange caller, wrong arguments or
 * a NUL in the answer, and the normal reply. From the three checks null means go on; from Reply it
 * means there was no memory. Nothing is sent here.
 */
#include "sinkcall.h"

#include <dbus/dbus.h>

#include <cstdarg>

namespace tarnel::sinkcall {

DBusMessage* RefuseStranger(DBusMessage* call, const QString& owner)
{
    const char* sender = dbus_message_get_sender(call);
    // A message without a sender counts as a stranger.
    if (sender && owner == QLatin1String(sender))
        return nullptr;
    return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "events are taken from the job's engine only");
}

DBusMessage* ReadArguments(DBusMessage* call, int firstType, ...)
{
    DBusError error;
    dbus_error_init(&error);
    va_list values;
    va_start(values, firstType);
    const bool read = dbus_message_get_args_valist(call, &error, firstType, values);
    va_end(values);
    if (read)
        return nullptr;
    // The refusal copies the error's text, so it is built before the error is freed.
    DBusMessage* refused = dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, error.message);
    dbus_error_free(&error);
    return refused;
}

DBusMessage* RefuseNul(DBusMessage* call, const QString& text)
{
    if (!text.contains(QChar(0)))
        return nullptr;
    return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS,
                                  "the answer holds a NUL character, which a D-Bus text cannot carry");
}

DBusMessage* Reply(DBusMessage* call, int firstType, ...)
{
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply)
        return nullptr;
    va_list values;
    va_start(values, firstType);
    const bool appended = dbus_message_append_args_valist(reply, firstType, values);
    va_end(values);
    if (!appended) {
        // A failed append can leave the message half filled, so it is dropped.
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

} // namespace tarnel::sinkcall
