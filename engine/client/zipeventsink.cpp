#include "zipeventsink.h"

#include "zipeventsadaptor.h"
#include "zipjob.h"

#include <tarnelevents.h>

namespace tarnel {

ZipEventSink::ZipEventSink(ZipJob* job, const QString& owner)
    : EventSink(ZipEvents, owner), m_Job(job)
{
    new ZipEventsAdaptor(this);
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

bool ZipEventSink::Cancel(const QString& sMsg, bool bCancel)
{
    return RaiseExported(int(ZipEvent::Cancel), {sMsg, bCancel}).at(1).toBool();
}

QString ZipEventSink::PasswordRequest(const QString& sPassword, bool bCancel, bool& bCancelOut)
{
    const QVariantList args = RaiseExported(int(ZipEvent::PasswordRequest), {sPassword, bCancel});
    bCancelOut = args.at(1).toBool();
    return args.at(0).toString();
}

QString ZipEventSink::CommentRequest(const QString& sComment, bool bCancel, bool bClear, bool& bCancelOut,
                                     bool& bClearOut)
{
    const QVariantList args = RaiseExported(int(ZipEvent::CommentRequest), {sComment, bCancel, bClear});
    bCancelOut = args.at(1).toBool();
    bClearOut = args.at(2).toBool();
    return args.at(0).toString();
}

void ZipEventSink::Progress(const QString& sMsg)
{
    RaiseExported(int(ZipEvent::Progress), {sMsg});
}

int ZipEventSink::Complete(int lResult)
{
    return RaiseExported(int(ZipEvent::Complete), {lResult}).at(0).toInt();
}

} // namespace tarnel
