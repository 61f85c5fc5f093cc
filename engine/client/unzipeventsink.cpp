#include "unzipeventsink.h"

#include "unzipjob.h"

#include <tarnelevents.h>

namespace tarnel {

UnzipEventSink::UnzipEventSink(UnzipJob* job, const QString& owner)
    : EventSink(UnzipEvents, owner), m_Job(job)
{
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

} // namespace tarnel
