#include "zipeventsink.h"

#include "zipeventsadaptor.h"
#include "sinkcall.h"
#include "zipjob.h"

#include <tarnelcontract.h>

#include <dbus/dbus.h>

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

void ZipEventSink::RefuseNulAnswer(const QString& text)
{
    // Marshalled, the text would end at the NUL: the engine gets no answer
    // rather than a cut one.
    if (calledFromDBus() && text.contains(QChar(0)))
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("the answer holds a NUL character, which a D-Bus text cannot carry"));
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
    RefuseNulAnswer(password);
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
    RefuseNulAnswer(comment);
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
    using namespace sinkcall;
    if (!dbus_message_has_interface(call, ZipEventsInterface))
        return nullptr;
    if (DBusMessage* refused = RefuseStranger(call, m_Owner))
        return refused;
    const char* text = nullptr;
    dbus_bool_t flag1 = false;
    dbus_bool_t flag2 = false;
    dbus_int32_t number = 0;
    // The job may be gone by the end of a handler (deleted in Complete).
    if (dbus_message_is_method_call(call, ZipEventsInterface, "Progress")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
            return refused;
        Progress(QString::fromUtf8(text));
        return Reply(call, DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, ZipEventsInterface, "Cancel")) {
        if (DBusMessage* refused =
                ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1, DBUS_TYPE_INVALID))
            return refused;
        const dbus_bool_t cancel = Cancel(QString::fromUtf8(text), flag1);
        return Reply(call, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, ZipEventsInterface, "PasswordRequest")) {
        if (DBusMessage* refused =
                ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1, DBUS_TYPE_INVALID))
            return refused;
        bool cancelOut = false;
        const QString answer = PasswordRequest(QString::fromUtf8(text), flag1, cancelOut);
        if (DBusMessage* refused = RefuseNul(call, answer))
            return refused;
        QByteArray password = answer.toUtf8();
        const char* passwordText = password.constData();
        const dbus_bool_t cancel = cancelOut;
        DBusMessage* reply = Reply(call, DBUS_TYPE_STRING, &passwordText, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_INVALID);
        password.fill('\0');
        return reply;
    }
    if (dbus_message_is_method_call(call, ZipEventsInterface, "CommentRequest")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag1,
                                                 DBUS_TYPE_BOOLEAN, &flag2, DBUS_TYPE_INVALID))
            return refused;
        bool cancelOut = false;
        bool clearOut = false;
        const QString answer = CommentRequest(QString::fromUtf8(text), flag1, flag2, cancelOut, clearOut);
        if (DBusMessage* refused = RefuseNul(call, answer))
            return refused;
        const QByteArray comment = answer.toUtf8();
        const char* commentText = comment.constData();
        const dbus_bool_t cancel = cancelOut;
        const dbus_bool_t clear = clearOut;
        return Reply(call, DBUS_TYPE_STRING, &commentText, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_BOOLEAN, &clear,
                     DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, ZipEventsInterface, "Complete")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID))
            return refused;
        const dbus_int32_t result = Complete(number);
        return Reply(call, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
    }
    return nullptr;
}

} // namespace tarnel
