#include "zipeventsink.h"

#include "zipeventsadaptor.h"
#include "zipjob.h"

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

} // namespace tarnel
