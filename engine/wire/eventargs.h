#pragma once

#include <QVariantList>

struct DBusMessage;

namespace tarnel::wire {

/// Appends args to message in order: texts (QString, as UTF-8; a D-Bus text
/// ends at its first NUL), booleans and 32-bit numbers. False when one is of
/// another type or there is no memory; the message is then to be dropped.
bool AppendArguments(DBusMessage* message, const QVariantList& args);

/// The message's arguments, when their types are exactly signature (made of
/// "s", "b" and "i"): true and *args filled; false otherwise.
bool ReadArguments(DBusMessage* message, const char* signature, QVariantList* args);

} // namespace tarnel::wire
