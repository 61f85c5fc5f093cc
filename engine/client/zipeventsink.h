#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPointer>

struct DBusMessage;

namespace tarnel {

class ZipJob;

/// The event sink of a ZipJob (interface org.brumo.Tarnel.__cAsyncZip),
/// served on the client's event connection (Handle) or, where there is none,
/// exported on its QtDBus connection: each call from Tarnel becomes the job's
/// signal, and what the handlers left in the by-reference arguments goes back
/// in the reply. Calls from any other peer than the job's engine are refused,
/// so no one else can ask for the password. A text answer holding U+0000
/// is refused, never sent cut: the engine then takes it as raised.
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

    /// The same, for a call read with libdbus (EventConnection): the reply
    /// to send, owned by the caller; null when the call is none of the
    /// sink's methods.
    DBusMessage* Handle(DBusMessage* call);

private:
    bool FromEngine();
    /// A text answer holding U+0000 fails the QtDBus call instead of going cut.
    void RefuseNulAnswer(const QString& text);

    QPointer<ZipJob> m_Job;
    QString m_Owner;
};

} // namespace tarnel
