#include "unzipeventsink.h"

#include "unzipeventsadaptor.h"
#include "unzipjob.h"

#include <tarnelevents.h>

namespace tarnel {

UnzipEventSink::UnzipEventSink(UnzipJob* job, const QString& owner)
    : EventSink(UnzipEvents, owner), m_Job(job)
{
    new UnzipEventsAdaptor(this);
}

void UnzipEventSink::Raise(int event, QVariantList& args)
{
    // The handler may release or even delete the job.
    QPointer<UnzipJob> job = m_Job;
    if (job.isNull())
        return;
    switch (UnzipEvent(event)) {
    case UnzipEvent::Cancel: {
        bool bCancel = args.at(1).toBool();
        Q_EMIT job->Cancel(args.at(0).toString(), bCancel);
        args[1] = bCancel;
        break;
    }
    case UnzipEvent::OverwritePrompt: {
        int eResponse = args.at(1).toInt();
        Q_EMIT job->OverwritePrompt(args.at(0).toString(), eResponse);
        args[1] = eResponse;
        break;
    }
    case UnzipEvent::PasswordRequest: {
        QString sPassword = args.at(0).toString();
        bool bCancel = args.at(1).toBool();
        Q_EMIT job->PasswordRequest(sPassword, bCancel, args.at(2).toString());
        args[0] = sPassword;
        args[1] = bCancel;
        break;
    }
    case UnzipEvent::Progress:
        // The library's messages end with one NUL character, which a D-Bus
        // text cannot carry: put it back for the handlers that count on it.
        Q_EMIT job->Progress(args.at(0).toString() + QChar(u'\0'));
        break;
    case UnzipEvent::Complete: {
        int lResult = args.at(0).toInt();
        job->m_Running = false;
        Q_EMIT job->Complete(lResult);
        args[0] = lResult;
        break;
    }
    }
}

bool UnzipEventSink::Cancel(const QString& sMsg, bool bCancel)
{
    return RaiseExported(int(UnzipEvent::Cancel), {sMsg, bCancel}).at(1).toBool();
}

int UnzipEventSink::OverwritePrompt(const QString& sFile, int eResponse)
{
    return RaiseExported(int(UnzipEvent::OverwritePrompt), {sFile, eResponse}).at(1).toInt();
}

QString UnzipEventSink::PasswordRequest(const QString& sPassword, bool bCancel, const QString& sFile,
                                        bool& bCancelOut)
{
    const QVariantList args = RaiseExported(int(UnzipEvent::PasswordRequest), {sPassword, bCancel, sFile});
    bCancelOut = args.at(1).toBool();
    return args.at(0).toString();
}

void UnzipEventSink::Progress(const QString& sMsg)
{
    RaiseExported(int(UnzipEvent::Progress), {sMsg});
}

int UnzipEventSink::Complete(int lResult)
{
    return RaiseExported(int(UnzipEvent::Complete), {lResult}).at(0).toInt();
}

} // namespace tarnel
