#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPointer>

namespace tarnel {

class UnzipJob;

/// The event sink an UnzipJob exports on its connection (interface
/// org.brumo.Tarnel.__cAsyncUnzip): each call from Tarnel becomes the job's
/// signal, and what the handlers left in the by-reference arguments goes back
/// in the reply. Calls from any other peer than the job's engine are refused.
class UnzipEventSink : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    UnzipEventSink(UnzipJob* job, const QString& owner);

    bool Cancel(const QString& sMsg, bool bCancel);
    int OverwritePrompt(const QString& sFile, int eResponse);
    QString PasswordRequest(const QString& sPassword, bool bCancel, const QString& sFile, bool& bCancelOut);
    void Progress(const QString& sMsg);
    int Complete(int lResult);

private:
    bool FromEngine();

    QPointer<UnzipJob> m_Job;
    QString m_Owner;
};

} // namespace tarnel
