#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPointer>

namespace tarnel {

class ZipJob;

/// The event sink a ZipJob exports on its connection (interface
/// org.brumo.Tarnel.__cAsyncZip): each call from Tarnel becomes the job's
/// signal, and what the handlers left in the by-reference arguments goes back
/// in the reply. Calls from any other peer than the job's engine are refused,
/// so no one else can ask for the password.
class ZipEventSink : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    ZipEventSink(ZipJob* job, const QString& owner);

    bool Cancel(const QString& sMsg, bool bCancel);
    QString PasswordRequest(const QString& sPassword, bool bCancel, bool& bCancelOut);
    QString CommentRequest(const QString& sComment, bool bCancel, bool bClear, bool& bCancelOut,
                           bool& bClearOut);
    void Progress(const QString& sMsg);
    int Complete(int lResult);

private:
    bool FromEngine();

    QPointer<ZipJob> m_Job;
    QString m_Owner;
};

} // namespace tarnel
