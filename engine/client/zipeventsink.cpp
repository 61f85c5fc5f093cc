#include "zipeventsink.h"

#include "zipeventsadaptor.h"
#include "zipjob.h"

#include <tarnelcontract.h>

#include <dbus/dbus.h>

#include <cstring>

namespace tarnel {

ZipEventSink::ZipEventSink(ZipJob* job, const QString& owner) : m_Job(job), m_Owner(owner)
{
    new ZipEventsAdaptor(this);
}

bool ZipEventSink::FromEngine()
{
    if (calledFromDBus() && message().service() != m_Owner) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("events are taken from the job's engine only"));
        return false;
    }
    return !m_Job.isNull();
}

bool ZipEventSink::Cancel(const QString& sMsg, bool bCancel)
{
    if (FromEngine())
        Q_EMIT m_Job->Cancel(sMsg, bCancel);
    return bCancel;
}

QString ZipEventSink::PasswordRequest(const QString& sPassword, bool bCancel, bool& bCancelOut)
{
    QString password = sPassword;
    if (FromEngine())
        Q_EMIT m_Job->PasswordRequest(password, bCancel);
    bCancelOut = bCancel;
    return password;
}

QString ZipEventSink::CommentRequest(const QString& sComment, bool bCancel, bool bClear, bool& bCancelOut,
                                     bool& bClearOut)
{
    QString comment = sComment;
    if (FromEngine())
        Q_EMIT m_Job->CommentRequest(comment, bCancel, bClear);
    bCancelOut = bCancel;
    bClearOut = bClear;
    return comment;
}

void ZipEventSink::Progress(const QString& sMsg)
{
    // The library's messages end with one NUL character, which a D-Bus text
    // cannot carry: put it back for the handlers that count on it.
    if (FromEngine())
        Q_EMIT m_Job->Progress(sMsg + QChar(u'\0'));
}

int ZipEventSink::Complete(int lResult)
{
    if (!FromEngine())
        return lResult;
    // The handler may release or even delete the job.
    QPointer<ZipJob> job = m_Job;
    job->m_Running = false;
    Q_EMIT job->Complete(lResult);
    return lResult;
}

DBusMessage* ZipEventSink::Handle(DBusMessage* call)
{
    if (!dbus_message_has_interface(call, ZipEventsInterface))
        return nullptr;
    const char* sender = dbus_message_get_sender(call);
    if (!sender || m_Owner != QLatin1String(sender))
        return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "events are taken from the job's engine only");
    DBusError error;
    dbus_error_init(&error);
    const char* text = nullptr;
    dbus_bool_t flag1 = false;
    dbus_bool_t flag2 = false;
    dbus_int32_t number = 0;
    DBusMessage* reply = nullptr;
    const auto badArguments = [&] {
        DBusMessage* refused = dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, error.message);
        dbus_error_free(&error);
        return refused;
    };
    // The job may be gone by the end of a handler (deleted in Complete).
    if (dbus_message_is_method_call(call, ZipEventsInterface, "Progress")) {
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
            return badArguments();
        const QString message = QString::fromUtf8(text);
        reply = dbus_message_new_method_return(call);
        Progress(message);
    } else if (dbus_message_is_method_call(call, ZipEventsInterface, "Cancel")) {
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1,
                                   DBUS_TYPE_INVALID))
            return badArguments();
        const dbus_bool_t cancel = Cancel(QString::fromUtf8(text), flag1);
        reply = dbus_message_new_method_return(call);
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(call, ZipEventsInterface, "PasswordRequest")) {
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1,
                                   DBUS_TYPE_INVALID))
            return badArguments();
        bool cancelOut = false;
        QByteArray password = PasswordRequest(QString::fromUtf8(text), flag1, cancelOut).toUtf8();
        const char* passwordText = password.constData();
        const dbus_bool_t cancel = cancelOut;
        reply = dbus_message_new_method_return(call);
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &passwordText, DBUS_TYPE_BOOLEAN, &cancel,
                                     DBUS_TYPE_INVALID);
        password.fill('\0');
    } else if (dbus_message_is_method_call(call, ZipEventsInterface, "CommentRequest")) {
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1,
                                   DBUS_TYPE_BOOLEAN, &flag2, DBUS_TYPE_INVALID))
            return badArguments();
        bool cancelOut = false;
        bool clearOut = false;
        const QByteArray comment = CommentRequest(QString::fromUtf8(text), flag1, flag2, cancelOut, clearOut).toUtf8();
        const char* commentText = comment.constData();
        const dbus_bool_t cancel = cancelOut;
        const dbus_bool_t clear = clearOut;
        reply = dbus_message_new_method_return(call);
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &commentText, DBUS_TYPE_BOOLEAN, &cancel,
                                     DBUS_TYPE_BOOLEAN, &clear, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(call, ZipEventsInterface, "Complete")) {
        if (!dbus_message_get_args(call, &error, DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID))
            return badArguments();
        const dbus_int32_t result = Complete(number);
        reply = dbus_message_new_method_return(call);
        if (reply)
            dbus_message_append_args(reply, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
    } else {
        return nullptr;
    }
    return reply;
}

} // namespace tarnel
