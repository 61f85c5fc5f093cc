/*
 * Translates Qt value lists into libdbus messages and back, for texts, booleans and 32-bit
 * numbers. Three layouts are handled: plain arguments, a batch of events and the answers to a
 * batch; the last two wrap their values in variants. Readers compare the message's whole signature
 * before they touch an iterator, so what remains to fail is a value of another type. Writers stop
 * at the first failure and may leave containers open, which is why a message is unusable after a
 * false result. A batch is built by constructing the writer, adding events and then closing it.
 */
#include "eventargs.h"

#include <dbus/dbus.h>

#include <cstring>

namespace tarnel::wire {

// An unsupported type leaves ok false through the default case, so the loop ends there with the
// earlier arguments already in the message.
bool AppendArguments(DBusMessage* message, const QVariantList& args)
{
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    for (const QVariant& arg : args) {
        bool ok = false;
        switch (arg.typeId()) {
        case QMetaType::QString: {
            QByteArray text = arg.toString().toUtf8();
            const char* data = text.constData();
            // libdbus takes the address of the value, which for a text is the address of its
            // pointer, and copies the bytes into the message.
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &data);
            // A password travels this way: no copy of it is left behind.
            text.fill('\0');
            break;
        }
        case QMetaType::Bool: {
            // libdbus reads a boolean through a pointer to its own 32-bit type; the address of a
            // C++ bool would make it read past the object.
            const dbus_bool_t value = arg.toBool();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &value);
            break;
        }
        case QMetaType::Int: {
            const dbus_int32_t value = arg.toInt();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &value);
            break;
        }
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Appends the text, boolean or 32-bit number at it to values; false for
// another type.
bool ReadBasic(DBusMessageIter* it, QVariantList* values)
{
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_STRING: {
        const char* text = nullptr;
        dbus_message_iter_get_basic(it, &text);
        values->append(QString::fromUtf8(text));
        return true;
    }
    case DBUS_TYPE_BOOLEAN: {
        // The 32-bit dbus_bool_t is needed here as well, because libdbus writes four bytes through
        // the pointer.
        dbus_bool_t value = false;
        dbus_message_iter_get_basic(it, &value);
        values->append(bool(value));
        return true;
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(it, &value);
        values->append(int(value));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// With signature "sb", a message holding a text and a boolean gives two values in that order. A
// null signature or a mismatch returns before args is cleared, so the caller's list is then
// unchanged.
bool ReadArguments(DBusMessage* message, const char* signature, QVariantList* args)
{
    if (!signature || std::strcmp(dbus_message_get_signature(message), signature) != 0)
        return false;
    args->clear();
    DBusMessageIter it;
    // A message without arguments has no first element to point at. As the signatures are known to
    // be equal here, this is the case of the empty signature, and it succeeds with an empty list.
    if (!dbus_message_iter_init(message, &it))
        return *signature == '\0';
    do {
        // Reached with false when signature itself names a type ReadBasic does not take; args then
        // keeps the values read before it.
        if (!ReadBasic(&it, args))
            return false;
    } while (dbus_message_iter_next(&it));
    return true;
}

} // namespace tarnel::wire

namespace tarnel::wire {
namespace {

// The D-Bus type of a value AppendArguments takes, 0 for any other.
int TypeOf(const QVariant& value)
{
    // The D-Bus type codes are the signature letters themselves ('s', 'b', 'i'), which lets
    // Matches compare them with characters and AppendVariant build a signature from them.
    switch (value.typeId()) {
    case QMetaType::QString:
        return DBUS_TYPE_STRING;
    case QMetaType::Bool:
        return DBUS_TYPE_BOOLEAN;
    case QMetaType::Int:
        return DBUS_TYPE_INT32;
    default:
        return 0;
    }
}

bool AppendVariant(DBusMessageIter* into, const QVariant& value)
{
    const int type = TypeOf(value);
    if (!type)
        return false;
    // A variant states the type of its content: for a text this becomes the one-letter string "s",
    // and the value appended below must be of that type.
    const char signature[2] = {char(type), '\0'};
    DBusMessageIter variant;
    if (!dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &variant))
        return false;
    bool ok;
    if (type == DBUS_TYPE_STRING) {
        QByteArray text = value.toString().toUtf8();
        const char* data = text.constData();
        ok = dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &data);
        // The bytes are in the message by now, so the temporary can be overwritten.
        text.fill('\0');
    } else if (type == DBUS_TYPE_BOOLEAN) {
        const dbus_bool_t flag = value.toBool();
        ok = dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
    } else {
        const dbus_int32_t number = value.toInt();
        ok = dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &number);
    }
    // On failure the message is dropped as it is.
    return ok && dbus_message_iter_close_container(into, &variant);
}

// Reads an array of variants ("av") at it into values.
bool ReadVariants(DBusMessageIter* it, QVariantList* values)
{
    // The array test comes first because asking for an element type is valid on an array alone.
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(it) != DBUS_TYPE_VARIANT)
        return false;
    DBusMessageIter array;
    dbus_message_iter_recurse(it, &array);
    // Past the last element the type reads as invalid, which ends the loop; an empty array
    // therefore succeeds and adds nothing. Values are appended to the list, which is not cleared
    // here.
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_VARIANT) {
        DBusMessageIter variant;
        dbus_message_iter_recurse(&array, &variant);
        if (!ReadBasic(&variant, values))
            return false;
        dbus_message_iter_next(&array);
    }
    return true;
}

} // namespace

// For "sb", a list of one text fails inside the loop at i = 1, while a text, a boolean and a
// number get through it with i = 2 and fail the final size comparison. The signature must not be
// null.
bool Matches(const QVariantList& values, const char* signature)
{
    qsizetype i = 0;
    for (; signature[i] != '\0'; ++i) {
        if (i >= values.size() || TypeOf(values.at(i)) != signature[i])
            return false;
    }
    return i == values.size();
}

// The array opened here stays open across calls to Add, so both iterators are members and must
// live until Close.
BatchWriter::BatchWriter(DBusMessage* message, const char* interface)
{
    dbus_message_iter_init_append(message, &m_Top);
    m_Ok = dbus_message_iter_append_basic(&m_Top, DBUS_TYPE_STRING, &interface)
        && dbus_message_iter_open_container(&m_Top, DBUS_TYPE_ARRAY, "(sav)", &m_Events);
    // After a failed start the writer counts as closed, so Close reports the failure without
    // touching an array that was never opened.
    m_Closed = !m_Ok;
}

bool BatchWriter::Add(const char* member, const QVariantList& args)
{
    if (!m_Ok || m_Closed)
        return false;
    DBusMessageIter event;
    DBusMessageIter values;
    // libdbus wants a null signature for a struct, whose type follows from what is put in it. The
    // chained conditions keep later steps away from an iterator that was not opened.
    m_Ok = dbus_message_iter_open_container(&m_Events, DBUS_TYPE_STRUCT, nullptr, &event)
        && dbus_message_iter_append_basic(&event, DBUS_TYPE_STRING, &member)
        && dbus_message_iter_open_container(&event, DBUS_TYPE_ARRAY, "v", &values);
    for (const QVariant& arg : args)
        m_Ok = m_Ok && AppendVariant(&values, arg);
    m_Ok = m_Ok && dbus_message_iter_close_container(&event, &values)
        && dbus_message_iter_close_container(&m_Events, &event);
    if (!m_Ok) {
        m_Closed = true; // the message is dropped as it is
        return false;
    }
    // Counts events written completely; a failed one has returned above.
    ++m_Count;
    return true;
}

// A second call returns the result of the first. Closing without any event gives a valid, empty
// list.
bool BatchWriter::Close()
{
    if (m_Closed)
        return m_Ok;
    m_Closed = true;
    m_Ok = m_Ok && dbus_message_iter_close_container(&m_Top, &m_Events);
    return m_Ok;
}

// When an event cannot be read, interface is already set and events holds those before it, so the
// outputs mean something only after true.
bool ReadBatch(DBusMessage* message, QByteArray* interface, QList<BatchedEvent>* events)
{
    if (std::strcmp(dbus_message_get_signature(message), "sa(sav)") != 0)
        return false;
    DBusMessageIter it;
    // The signature check guarantees a leading text and an array after it, so these results need
    // no test.
    dbus_message_iter_init(message, &it);
    const char* name = nullptr;
    dbus_message_iter_get_basic(&it, &name);
    *interface = name;
    dbus_message_iter_next(&it);
    DBusMessageIter array;
    dbus_message_iter_recurse(&it, &array);
    events->clear();
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter event;
        dbus_message_iter_recurse(&array, &event);
        const char* member = nullptr;
        dbus_message_iter_get_basic(&event, &member);
        dbus_message_iter_next(&event);
        BatchedEvent read;
        read.member = member;
        if (!ReadVariants(&event, &read.args))
            return false;
        events->append(std::move(read));
        dbus_message_iter_next(&array);
    }
    return true;
}

// Without a reply the result lets libdbus offer the call to its other handlers. Otherwise the call
// counts as handled even if the caller wanted no answer, and our reference is dropped on both
// paths, since sending takes its own.
int SendReply(DBusConnection* connection, DBusMessage* call, DBusMessage* reply)
{
    if (!reply)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    if (!dbus_message_get_no_reply(call))
        dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// An event without by-reference values still gets an empty inner array, which keeps positions
// aligned: if just the second of three events has an answer, the reply holds an empty, a filled
// and an empty list.
bool AppendAnswers(DBusMessage* reply, const QList<QVariantList>& answers)
{
    DBusMessageIter top;
    DBusMessageIter list;
    dbus_message_iter_init_append(reply, &top);
    if (!dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "av", &list))
        return false;
    for (const QVariantList& answer : answers) {
        DBusMessageIter values;
        bool ok = dbus_message_iter_open_container(&list, DBUS_TYPE_ARRAY, "v", &values);
        for (const QVariant& value : answer)
            ok = ok && AppendVariant(&values, value);
        if (!ok || !dbus_message_iter_close_container(&list, &values))
            return false; // the reply is dropped as it is
    }
    return dbus_message_iter_close_container(&top, &list);
}

// A wrong signature leaves answers as it was; a value of another type leaves the lists read before
// it.
bool ReadAnswers(DBusMessage* reply, QList<QVariantList>* answers)
{
    if (std::strcmp(dbus_message_get_signature(reply), "aav") != 0)
        return false;
    DBusMessageIter it;
    dbus_message_iter_init(reply, &it);
    DBusMessageIter list;
    dbus_message_iter_recurse(&it, &list);
    answers->clear();
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_ARRAY) {
        QVariantList values;
        if (!ReadVariants(&list, &values))
            return false;
        answers->append(std::move(values));
        dbus_message_iter_next(&list);
    }
    return true;
}

} // namespace tarnel::wire
