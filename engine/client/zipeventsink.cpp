#include "zipeventsink.h"

#include "zipjob.h"

#include <tarnelevents.h>

namespace tarnel {

ZipEventSink::ZipEventSink(ZipJob* job, const QString& owner)
    : EventSink(ZipEvents, owner), m_Job(job)
{
}

void ZipEventSink::Raise(int event, QVariantList& args)
{
    // The handler may release or even delete the job.
    QPointer<ZipJob> job = m_Job;
    if (job.isNull())
        return;
    switch (ZipEvent(event)) {
    case ZipEvent::Cancel: {
        bool bCancel = args.at(1).toBool();
        Q_EMIT job->Cancel(args.at(0).toString(), bCancel);
        args[1] = bCancel;
        break;
    }
    case ZipEvent::PasswordRequest: {
        QString sPassword = args.at(0).toString();
        bool bCancel = args.at(1).toBool();
        Q_EMIT job->PasswordRequest(sPassword, bCancel);
        args[0] = sPassword;
        args[1] = bCancel;
        break;
    }
    case ZipEvent::CommentRequest: {
        QString sComment = args.at(0).toString();
        bool bCancel = args.at(1).toBool();
        bool bClear = args.at(2).toBool();
        Q_EMIT job->CommentRequest(sComment, bCancel, bClear);
        args[0] = sComment;
        args[1] = bCancel;
        args[2] = bClear;
        break;
    }
    case ZipEvent::Progress:
        // The library's messages end with one NUL character, which a D-Bus
        // text cannot carry: put it back for the handlers that count on it.
        Q_EMIT job->Progress(args.at(0).toString() + QChar(u'\0'));
        break;
    case ZipEvent::Complete: {
        int lResult = args.at(0).toInt();
        job->m_Running = false;
        Q_EMIT job->Complete(lResult);
        args[0] = lResult;
        break;
    }
    }
}

} // namespace tarnel
