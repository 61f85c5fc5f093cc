#include "unzipeventsink.h"

#include "unzipeventsadaptor.h"
#include "sinkcall.h"
#include "unzipjob.h"

#include <tarnelcontract.h>

#include <dbus/dbus.h>

namespace tarnel {

UnzipEventSink::UnzipEventSink(UnzipJob* job, const QString& owner) : m_Job(job), m_Owner(owner)
{
    new UnzipEventsAdaptor(this);
}

bool UnzipEventSink::FromEngine()
{
    if (calledFromDBus() && message().service() != m_Owner) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("events are taken from the job's engine only"));
        return false;
    }
    return !m_Job.isNull();
}

bool UnzipEventSink::Cancel(const QString& sMsg, bool bCancel)
{
    if (FromEngine())
        Q_EMIT m_Job->Cancel(sMsg, bCancel);
    return bCancel;
}

int UnzipEventSink::OverwritePrompt(const QString& sFile, int eResponse)
{
    if (FromEngine())
        Q_EMIT m_Job->OverwritePrompt(sFile, eResponse);
    return eResponse;
}

QString UnzipEventSink::PasswordRequest(const QString& sPassword, bool bCancel, const QString& sFile,
                                        bool& bCancelOut)
{
    QString password = sPassword;
    if (FromEngine())
        Q_EMIT m_Job->PasswordRequest(password, bCancel, sFile);
    bCancelOut = bCancel;
    // Marshalled, the text would end at the NUL: no answer rather than a cut one.
    if (calledFromDBus() && password.contains(QChar(0)))
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("the answer holds a NUL character, which a D-Bus text cannot carry"));
    return password;
}

void UnzipEventSink::Progress(const QString& sMsg)
{
    // The library's messages end with one NUL character, which a D-Bus text
    // cannot carry: put it back for the handlers that count on it.
    if (FromEngine())
        Q_EMIT m_Job->Progress(sMsg + QChar(u'\0'));
}

int UnzipEventSink::Complete(int lResult)
{
    if (!FromEngine())
        return lResult;
    // The handler may release or even delete the job.
    QPointer<UnzipJob> job = m_Job;
    job->m_Running = false;
    Q_EMIT job->Complete(lResult);
    return lResult;
}

DBusMessage* UnzipEventSink::Handle(DBusMessage* call)
{
    using namespace sinkcall;
    if (!dbus_message_has_interface(call, UnzipEventsInterface))
        return nullptr;
    if (DBusMessage* refused = RefuseStranger(call, m_Owner))
        return refused;
    const char* text = nullptr;
    const char* file = nullptr;
    dbus_bool_t flag = false;
    dbus_int32_t number = 0;
    // The job may be gone by the end of a handler (deleted in Complete).
    if (dbus_message_is_method_call(call, UnzipEventsInterface, "Progress")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
            return refused;
        Progress(QString::fromUtf8(text));
        return Reply(call, DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, UnzipEventsInterface, "Cancel")) {
        if (DBusMessage* refused =
                ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag, DBUS_TYPE_INVALID))
            return refused;
        const dbus_bool_t cancel = Cancel(QString::fromUtf8(text), flag);
        return Reply(call, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, UnzipEventsInterface, "OverwritePrompt")) {
        if (DBusMessage* refused =
                ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID))
            return refused;
        const dbus_int32_t response = OverwritePrompt(QString::fromUtf8(text), number);
        return Reply(call, DBUS_TYPE_INT32, &response, DBUS_TYPE_INVALID);
    }
    if (dbus_message_is_method_call(call, UnzipEventsInterface, "PasswordRequest")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_BOOLEAN, &flag,
                                                 DBUS_TYPE_STRING, &file, DBUS_TYPE_INVALID))
            return refused;
        bool cancelOut = false;
        const QString answer = PasswordRequest(QString::fromUtf8(text), flag, QString::fromUtf8(file), cancelOut);
        if (DBusMessage* refused = RefuseNul(call, answer))
            return refused;
        QByteArray password = answer.toUtf8();
        const char* passwordText = password.constData();
        const dbus_bool_t cancel = cancelOut;
        DBusMessage* reply = Reply(call, DBUS_TYPE_STRING, &passwordText, DBUS_TYPE_BOOLEAN, &cancel, DBUS_TYPE_INVALID);
        password.fill('\0');
        return reply;
    }
    if (dbus_message_is_method_call(call, UnzipEventsInterface, "Complete")) {
        if (DBusMessage* refused = ReadArguments(call, DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID))
            return refused;
        const dbus_int32_t result = Complete(number);
        return Reply(call, DBUS_TYPE_INT32, &result, DBUS_TYPE_INVALID);
    }
    return nullptr;
}

} // namespace tarnel
