#pragma once

#include "eventsink.h"

#include <QPointer>

namespace tarnel {

class UnzipJob;

/// The event sink of an UnzipJob (interface org.brumo.Tarnel.__cAsyncUnzip),
/// served on the client's event connection (EventSink::Handle) or, where there is none,
/// exported on its QtDBus connection: each call from Tarnel becomes the job's
/// signal, and what the handlers left in the by-reference arguments goes back
/// in the reply. Calls from any other peer than the job's engine are refused.
class UnzipEventSink : public EventSink
{
    Q_OBJECT

public:
    UnzipEventSink(UnzipJob* job, const QString& owner);

    // The exported sink's methods (the generated adaptor calls them).
    bool Cancel(const QString& sMsg, bool bCancel);
    int OverwritePrompt(const QString& sFile, int eResponse);
    QString PasswordRequest(const QString& sPassword, bool bCancel, const QString& sFile, bool& bCancelOut);
    void Progress(const QString& sMsg);
    int Complete(int lResult);

private:
    void Raise(int event, QVariantList& args) override;

    QPointer<UnzipJob> m_Job;
};

} // namespace tarnel
