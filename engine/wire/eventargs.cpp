#include "eventargs.h"

#include <dbus/dbus.h>

#include <cstring>

namespace tarnel::wire {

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
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &data);
            // A password travels this way: no copy of it is left behind.
            text.fill('\0');
            break;
        }
        case QMetaType::Bool: {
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

bool ReadArguments(DBusMessage* message, const char* signature, QVariantList* args)
{
    if (!signature || std::strcmp(dbus_message_get_signature(message), signature) != 0)
        return false;
    args->clear();
    DBusMessageIter it;
    if (!dbus_message_iter_init(message, &it))
        return *signature == '\0';
    do {
        switch (dbus_message_iter_get_arg_type(&it)) {
        case DBUS_TYPE_STRING: {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&it, &text);
            args->append(QString::fromUtf8(text));
            break;
        }
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t value = false;
            dbus_message_iter_get_basic(&it, &value);
            args->append(bool(value));
            break;
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t value = 0;
            dbus_message_iter_get_basic(&it, &value);
            args->append(int(value));
            break;
        }
        default:
            return false;
        }
    } while (dbus_message_iter_next(&it));
    return true;
}

} // namespace tarnel::wire
