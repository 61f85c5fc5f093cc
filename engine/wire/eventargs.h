#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantList>

#include <dbus/dbus.h>

namespace tarnel::wire {

/// Appends args to message in order: texts (QString, as UTF-8; a D-Bus text
/// ends at its first NUL), booleans and 32-bit numbers. False when one is of
/// another type or there is no memory; the message is then to be dropped.
bool AppendArguments(DBusMessage* message, const QVariantList& args);

/// The message's arguments, when their types are exactly signature (made of
/// "s", "b" and "i"): true and *args filled; false otherwise.
bool ReadArguments(DBusMessage* message, const char* signature, QVariantList* args);

} // namespace tarnel::wire

namespace tarnel::wire {

/// True when the values' types are exactly signature (made of "s", "b", "i").
bool Matches(const QVariantList& values, const char* signature);

/// Writes the arguments of a batch of events (the event channel sink's
/// Events: the events' interface, then for each event its method and its in
/// arguments as variants, "sa(sav)") into message, one event at a time.
class BatchWriter
{
public:
    BatchWriter(DBusMessage* message, const char* interface);
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    /// False when there is no memory, or an argument of another type than
    /// those of AppendArguments; the message is then to be dropped.
    bool Add(const char* member, const QVariantList& args);
    /// Ends the list of events; false when there is no memory.
    bool Close();
    int Count() const { return m_Count; }

private:
    DBusMessageIter m_Top;
    DBusMessageIter m_Events;
    bool m_Ok = true;
    bool m_Closed = false;
    int m_Count = 0;
};

/// One event read from a batch.
struct BatchedEvent
{
    QByteArray member;
    QVariantList args;
};

/// Reads a batch's arguments: false when they are not "sa(sav)" or a value
/// is not a text, a boolean or a 32-bit number.
bool ReadBatch(DBusMessage* message, QByteArray* interface, QList<BatchedEvent>* events);

/// What a filter of a connection does with the reply it made for call
/// (owned, null when the call is none of its own): sends it unless the call
/// asked for none, and gives the filter's DBusHandlerResult.
int SendReply(DBusConnection* connection, DBusMessage* call, DBusMessage* reply);

/// The answers of a batch, one list of by-reference values for each event in
/// order ("aav"): appended to a reply, or read from one.
bool AppendAnswers(DBusMessage* reply, const QList<QVariantList>& answers);
bool ReadAnswers(DBusMessage* reply, QList<QVariantList>* answers);

} // namespace tarnel::wire
