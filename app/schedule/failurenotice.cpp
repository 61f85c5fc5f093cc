/*
 * Reports a failed run on standard error, then as a desktop notification, and in the journal if
 * the session bus or the notification server does not answer. Each notification shown gets an
 * object that listens for the server's signals and counts in Pending until it is answered or
 * closed. Those signals arrive only while an event loop runs, so a process about to exit has to
 * call WaitForAnswers for the history action to work.
 */
#include "failurenotice.h"

#include "mfichiers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <systemd/sd-journal.h>

#include <cstdio>
#include <syslog.h>

const QString FailureNotice::HistoryAction = QStringLiteral("historique");

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Milliseconds for each blocking call. Tell makes two of them, so a silent server can hold it up
// for about 10 seconds.
constexpr int kCallWait = 5000;

// Number of notices still open: the constructor adds one, Finish takes one off, and WaitForAnswers
// watches for zero. It is a plain int without a lock, so all of this belongs on one thread.
int& Pending()
{
    static int pending = 0;
    return pending;
}

QString SetName(const QString& setPath)
{
    return mFichiers::StripExtension(mFichiers::GetFileName(setPath));
}

// An error or a timeout counts as no markup, and the body is then sent unescaped.
bool ServerTakesMarkup(QDBusConnection& bus)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, kCallWait);
    return reply.isValid() && reply.value().contains(QLatin1String("body-markup"));
}

} // namespace

FailureNotice::FailureNotice(const QString& absoluteSetPath, uint id)
    : QObject(QCoreApplication::instance()), m_setPath(absoluteSetPath), m_id(id)
{
    ++Pending();
}

QString FailureNotice::Summary(const QString& absoluteSetPath)
{
    return QStringLiteral("Korvane : la sauvegarde « %1 » n'a pas réussi").arg(SetName(absoluteSetPath));
}

QString FailureNotice::Body(const RunRecord& run)
{
    QString body = run.outcomeText;
    if (const QString cause = run.firstCause(); !cause.isEmpty())
        body += u'\n' + cause;
    return body;
}

QString FailureNotice::JournalLine(const QString& absoluteSetPath, const RunRecord& run)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside the path is left alone.
    QString line = QStringLiteral("La sauvegarde du set %1 n'a pas réussi : %2").arg(absoluteSetPath, run.outcomeText);
    if (const QString cause = run.firstCause(); !cause.isEmpty())
        line += QStringLiteral(" (") + cause + u')';
    line += QStringLiteral(" Historique : korvane --history \"%1\"").arg(absoluteSetPath);
    return line;
}

FailureNotice::Told FailureNotice::Tell(const QString& absoluteSetPath, const RunRecord& run)
{
    const QString line = JournalLine(absoluteSetPath, run);
    // Written before the bus is used, so the line is out even while the calls below block.
    std::fprintf(stderr, "Korvane : %s\n", line.toUtf8().constData());
    std::fflush(stderr);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QString body = Body(run);
        // A server that reads markup would take a "<" in a message for a tag. One that does not
        // would show "&lt;" literally, hence the question first.
        if (ServerTakesMarkup(bus))
            body = body.toHtmlEscaped();
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        // The server expects a byte here; a plain 2 would travel as an int.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
        hints.insert(QStringLiteral("category"), QStringLiteral("transfer.error"));
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.brumo.Korvane"));
        // The types must match Notify's signature, which is why the zeros are cast. The first asks
        // for a new notification rather than replacing one, the last for no expiry. Actions go in
        // pairs of key and label, and "default" is the click on the notification itself.
        call << QStringLiteral("Korvane") << uint(0) << QStringLiteral("org.brumo.Korvane") << Summary(absoluteSetPath)
             << body
             << QStringList{QStringLiteral("default"), QStringLiteral("Voir l'historique"), HistoryAction,
                            QStringLiteral("Voir l'historique")}
             << hints << int(0);
        const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallWait);
        if (reply.isValid()) {
            auto* notice = new FailureNotice(absoluteSetPath, reply.value());
            // The server broadcasts these signals for the notifications of every program, so each
            // slot compares the id. The names are matched as text at run time: renaming a slot or
            // changing its parameters would still compile, but no longer connect.
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), notice,
                        SLOT(OnActionInvoked(uint, QString)));
            bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), notice,
                        SLOT(OnClosed(uint, uint)));
            return Told::Notification;
        }
    }
    // No desktop to show it: the journal keeps it, at error priority.
    const QByteArray utf8 = line.toUtf8();
    // The texts are passed as arguments and not as formats, so a "%" in a path is harmless. The
    // null pointer ends the list, and a negative result leads to syslog instead.
    if (sd_journal_send("MESSAGE=%s", utf8.constData(), "PRIORITY=%i", LOG_ERR, "SYSLOG_IDENTIFIER=korvane",
                        "KORVANE_SET=%s", absoluteSetPath.toUtf8().constData(), "KORVANE_STATUS=%i", run.status,
                        nullptr)
        < 0) {
        openlog("korvane", LOG_PID, LOG_USER);
        syslog(LOG_ERR, "%s", utf8.constData());
        closelog();
    }
    return Told::Journal;
}

void FailureNotice::OnActionInvoked(uint id, const QString& key)
{
    if (id != m_id)
        return;
    if (key == HistoryAction || key == u"default") {
        // The page is written at the moment of the click, from the history as it is then. An empty
        // name means it could not be written, and nothing is opened.
        const QString page = History::WriteHtml(m_setPath);
        if (!page.isEmpty())
            QProcess::startDetached(QStringLiteral("xdg-open"), {page});
    }
    Finish();
}

void FailureNotice::OnClosed(uint id, uint /*reason*/)
{
    if (id == m_id)
        Finish();
}

void FailureNotice::Finish()
{
    // A server usually sends NotificationClosed after an action too. The id, set to 0 the first
    // time, keeps such a second call from lowering the count twice.
    if (m_id == 0)
        return;
    m_id = 0;
    --Pending();
    // Deferred because this runs inside one of the object's own slots.
    deleteLater();
}

void FailureNotice::WaitForAnswers(int ms)
{
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    // The count has no signal, so it is polled every 50 ms. At the deadline open notices are left
    // as they are, and their action ends with the process.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (Pending() <= 0 || deadline.hasExpired())
            loop.quit();
    });
    if (Pending() <= 0)
        return;
    tick.start();
    loop.exec();
    // Deleted once back in the loop: let them go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
