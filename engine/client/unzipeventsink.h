#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPointer>

struct DBusMessage;

namespace tarnel {

class UnzipJob;

/// The event sink of an UnzipJob (interface org.brumo.Tarnel.__cAsyncUnzip),
/// served on the client's event connection (Handle) or, where there is none,
/// exported on its QtDBus connection: each call from Tarnel becomes the job's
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

    /// The same, for a call read with libdbus (EventConnection): the reply
    /// to send, owned by the caller; null when the call is none of the
    /// sink's methods.
    DBusMessage* Handle(DBusMessage* call);

private:
    bool FromEngine();

    QPointer<UnzipJob> m_Job;
    QString m_Owner;
};

} // namespace tarnel
