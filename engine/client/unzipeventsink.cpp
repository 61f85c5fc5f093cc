#include "unzipeventsink.h"

#include "unzipeventsadaptor.h"
#include "unzipjob.h"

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

} // namespace tarnel
