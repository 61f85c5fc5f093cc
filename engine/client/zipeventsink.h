#pragma once

#include "eventsink.h"

#include <QPointer>

namespace tarnel {

class ZipJob;

/// The event sink of a ZipJob (interface org.brumo.Tarnel.__cAsyncZip),
/// served on the client's event connection (EventSink::Handle) or, where there is none,
/// exported on its QtDBus connection: each call from Tarnel becomes the job's
/// signal, and what the handlers left in the by-reference arguments goes back
/// in the reply. Calls from any other peer than the job's engine are refused,
/// so no one else can ask for the password.
class ZipEventSink : public EventSink
{
    Q_OBJECT

public:
    ZipEventSink(ZipJob* job, const QString& owner);

    // The exported sink's methods (the generated adaptor calls them).
    bool Cancel(const QString& sMsg, bool bCancel);
    QString PasswordRequest(const QString& sPassword, bool bCancel, bool& bCancelOut);
    QString CommentRequest(const QString& sComment, bool bCancel, bool bClear, bool& bCancelOut,
                           bool& bClearOut);
    void Progress(const QString& sMsg);
    int Complete(int lResult);

private:
    void Raise(int event, QVariantList& args) override;

    QPointer<ZipJob> m_Job;
};

} // namespace tarnel
