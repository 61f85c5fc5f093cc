// A failed run the user cannot miss: a notification server of the test's own
// on its private bus receives the notice of a real run (its texts, its
// action), the action opens the history with the desktop's handler; with no
// server and no desktop, the journal gets the line at error priority.
#include "failurenotice.h"
#include "history.h"
#include "runsupport.h"
#include "schedulesandbox.h"
#include "temptree.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace runtest;

namespace {

// Notify fills these members in order by aggregate initialization, so a member moved here has to
// move there too.
struct Received
{
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    // The protocol gives -1 and 0 meanings of their own, so -2 can only be a value that no call
    // has filled in.
    int expire = -2;
};

} // namespace

/// The desktop's notification server, as freedesktop's notifications protocol
/// (org.freedesktop.Notifications) has it, keeping what it is sent.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Grows by one with each Notify. The tests that count notices clear it first, as one server
    // object serves them all and the ids it hands out follow the list's size.
    QList<Received> received;
    bool markup = false;

public Q_SLOTS:
    // The list is built anew at each call, so changing markup between two data rows takes effect
    // without registering the object again.
    QStringList GetCapabilities()
    {
        QStringList caps{QStringLiteral("actions"), QStringLiteral("body")};
        if (markup)
            caps << QStringLiteral("body-markup");
        return caps;
    }
    // QtDBus sends the return value as the first output argument and the non-const references as
    // the next ones, so this one slot answers with four strings.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("essai");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("serveur d'essai");
    }
    // The id returned is the size after the append plus 40: the first notice after a clear gets 1
    // + 40 = 41, the id that failureNotified sends back with the action.
    uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire)
    {
        received << Received{appName, icon, summary, body, actions, hints, expire};
        return uint(received.size() + 40);
    }
    void CloseNotification(uint /*id*/) {}
};

class tst_Notice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failureNotified_data();
    void failureNotified();
    void successNotNotified();
    void journalWithoutDesktop();

private:
    QString writeSet(brmtest::TempTree& tree, bool fails);
    void signal(const QString& name, const QVariantList& args);

    brmtest::PrivateBus m_bus;
    // No test registers a notification server on this bus; the one on m_bus stays out of reach of
    // a program started here.
    brmtest::PrivateBus m_quietBus;
    // An unconnected placeholder until initTestCase, since a connection to m_bus needs that bus
    // running first.
    QDBusConnection m_server{QString()};
    NotificationServer m_notifications;
};

void tst_Notice::initTestCase()
{
    QVERIFY(m_bus.start());
    QVERIFY(m_quietBus.start());
    m_server = m_bus.connect();
    // The object is registered before the name is claimed, so a client that sees the name already
    // finds the slots behind it.
    QVERIFY(m_server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(m_server.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

// A QVERIFY that fails here returns from this helper alone: the failure is recorded, but the
// calling test goes on to its next line.
void tst_Notice::signal(const QString& name, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"), name);
    message.setArguments(args);
    QVERIFY(m_server.send(message));
}

// Writes one source file, an empty dest folder and the set itself, and returns an empty string
// when one of them fails. The set's name holds & and <, so a text left unescaped, or escaped where
// it should not be, shows in the comparisons.
QString tst_Notice::writeSet(brmtest::TempTree& tree, bool fails)
{
    if (!tree.file(QStringLiteral("src/un.txt"), "un") || !tree.folder(QStringLiteral("dest")))
        return {};
    const QString set = tree.path(QStringLiteral("Travail & <Co>.ksv"));
    // Encrypted without a password, the job refuses to start: a general error.
    const QString destination = tree.path(QStringLiteral("dest"));
    if (!WriteRawSet(set, SetLines(destination, QStringLiteral("1"), 3, fails ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("0"),
                                   {QStringLiteral("A") + tree.path(QStringLiteral("src/*.txt"))})))
        return {};
    return set;
}

void tst_Notice::failureNotified_data()
{
    QTest::addColumn<bool>("markup");
    QTest::newRow("plain body") << false;
    QTest::newRow("server with markup") << true;
}

// The notice of a failed run: the set, the outcome in French, the first
// cause; its action opens the history; the run ends once it is answered.
void tst_Notice::failureNotified()
{
    QFETCH(bool, markup);
    m_notifications.received.clear();
    m_notifications.markup = markup;
    brmtest::TempTree tree;
    const QString set = writeSet(tree, true);
    QVERIFY(!set.isEmpty());

    // The desktop's handler of pages, as xdg-open finds it.
    const QString opened = tree.path(QStringLiteral("ouvert"));
    // The script writes its first argument, with no line end, to the file ouvert, which then tells
    // both that a page was opened and which one.
    QVERIFY(tree.file(QStringLiteral("viewer.sh"), QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > '") + opened.toUtf8() + "'\n"));
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("viewer.sh")), QFile::ReadOwner | QFile::ExeOwner));
    // With %f the script receives a plain path rather than a URL, so the test can open the page
    // with QFile.
    QVERIFY(tree.file(QStringLiteral("data/applications/korvane-essai-lecteur.desktop"),
                      QByteArray("[Desktop Entry]\nType=Application\nName=Lecteur d'essai\nExec=")
                          + tree.path(QStringLiteral("viewer.sh")).toUtf8() + " %f\nMimeType=text/html;\n"));
    QVERIFY(tree.file(QStringLiteral("config/mimeapps.list"),
                      "[Default Applications]\ntext/html=korvane-essai-lecteur.desktop\n"));

    QProcess p;
    QProcessEnvironment env = BusEnvironment(m_bus);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97")); // xdg-open opens only with a display
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // xdg-open chooses a desktop's own opener from this variable; without it the handler declared
    // in the files above is not passed over for that reason.
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), tree.path(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tree.path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tree.path(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--console"), set});
    QVERIFY(p.waitForStarted(10000));
    // This wait has to run the event loop: Notify is delivered to m_notifications in this thread,
    // and a blocking wait would leave the call unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications.received.size(), 1, 60000);

    const Received& n = m_notifications.received.first();
    QCOMPARE(n.appName, QStringLiteral("Korvane"));
    QCOMPARE(n.icon, QStringLiteral("org.brumo.Korvane"));
    QCOMPARE(n.summary, QStringLiteral("Korvane : la sauvegarde « Travail & <Co> » n'a pas réussi"));
    const QString outcome = QStringLiteral("Des erreurs ont été rencontrées lors de la compression des fichiers.");
    // History::Load runs in the test's own process, so that process needs the same state folder as
    // the korvane it started. The variable stays set after this test.
    qputenv("XDG_STATE_HOME", QFile::encodeName(tree.path(QStringLiteral("state"))));
    QTRY_COMPARE(History::Load(set).size(), 1);
    const QString cause = History::Load(set).first().firstCause();
    QVERIFY(!cause.isEmpty());
    const QString body = outcome + u'\n' + cause;
    // Only a server that announces body-markup gets the escaped form; to a plain one, "&amp;"
    // would show up as written.
    QCOMPARE(n.body, markup ? body.toHtmlEscaped() : body);
    // The list is flat, each key followed by its label. Both keys carry the same label: "default"
    // is the click on the notice itself, the other its button.
    QCOMPARE(n.actions, (QStringList{"default", "Voir l'historique", "historique", "Voir l'historique"}));
    // Urgency 2 is critical, and the expiry of 0 checked next means that the notice never closes
    // by itself.
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
    QCOMPARE(n.expire, 0);

    // The run waits for the answer: the action opens the history's page.
    QTest::qWait(200);
    QCOMPARE(p.state(), QProcess::Running);
    // The id must be the one Notify returned, 41 for the first notice since the clear, and must go
    // out as an unsigned integer to match the signal's signature.
    signal(QStringLiteral("ActionInvoked"), {uint(41), FailureNotice::HistoryAction});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(opened), 20000);
    const QString page = QString::fromUtf8(tree.read(QStringLiteral("ouvert")));
    QVERIFY2(page.endsWith(QStringLiteral(".html")), qPrintable(page));
    QFile html(page);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(html.readAll());
    QVERIFY(content.contains(QStringLiteral("Historique du set ") + set.toHtmlEscaped()));
    QVERIFY(content.contains(outcome));
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 10000);
    // Answering the notice does not change the outcome: the exit code is still that of the failed
    // run.
    QCOMPARE(p.exitCode(), 1);
}

// A run that succeeds says nothing and ends at once.
void tst_Notice::successNotNotified()
{
    m_notifications.received.clear();
    brmtest::TempTree tree;
    const QString set = writeSet(tree, false);
    QProcess p;
    QProcessEnvironment env = BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    QElapsedTimer took;
    took.start();
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--console"), set});
    QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 30000);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(took.elapsed() < 30000);
    // Checked once the process has ended. The wait above ran the event loop, so a notice sent
    // during the run would have been counted.
    QCOMPARE(m_notifications.received.size(), 0);
}

// No notification server and no desktop (a timer or cron): the journal
// receives the line at error priority, and the standard error has it too.
void tst_Notice::journalWithoutDesktop()
{
    scheduletest::Sandbox sandbox;
    QProcessEnvironment env;
    // The bus itself works but has no notification server, so it is the notice that finds no
    // taker, not the connection that fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_quietBus.address());
    QString why;
    QVERIFY2(sandbox.start(false, env, why), qPrintable(why));

    // The journal's socket, inside the sandbox.
    const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(journal >= 0);
    // Each failed check below returns from the test at once; the guard closes the socket on those
    // paths too.
    auto closeJournal = qScopeGuard([journal] { ::close(journal); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(sandbox.outside(QStringLiteral("/run/systemd/journal/socket")));
    // Strictly less leaves room for the terminating zero, which the zeroed address already holds.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    brmtest::TempTree tree;
    const QString set = writeSet(tree, true);
    // The socket is bound before this run starts. The kernel queues the datagram, so the entry can
    // be read after korvane has ended.
    const scheduletest::Ran ran = sandbox.korvane({QStringLiteral("--console"), set});
    QCOMPARE(ran.status, 1);
    const QString line = QStringLiteral("La sauvegarde du set %1 n'a pas réussi : Des erreurs ont été rencontrées "
                                        "lors de la compression des fichiers.").arg(set);
    QVERIFY2(ran.err.contains(QStringLiteral("Korvane : ") + line), qPrintable(ran.err));

    char buffer[65536];
    // By now the entry is either queued or was never sent, so the read does not wait: an empty
    // queue gives -1 and fails the next check.
    const ssize_t n = ::recv(journal, buffer, sizeof buffer, MSG_DONTWAIT);
    QVERIFY2(n > 0, "nothing reached the journal");
    const QString entry = QString::fromUtf8(buffer, int(n));
    // The field may stand first or after another one. Asking for a line start keeps a longer field
    // name that ends in PRIORITY from matching.
    QVERIFY2(entry.contains(QStringLiteral("\nPRIORITY=3\n")) || entry.startsWith(QStringLiteral("PRIORITY=3\n")),
             qPrintable(entry));
    QVERIFY2(entry.contains(QStringLiteral("SYSLOG_IDENTIFIER=korvane\n")), qPrintable(entry));
    QVERIFY2(entry.contains(QStringLiteral("MESSAGE=") + line), qPrintable(entry));
    QVERIFY2(entry.contains(QStringLiteral("KORVANE_STATUS=1\n")), qPrintable(entry));
}

// A QCoreApplication is enough here, so the tests need no display. The moc file is included
// because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(tst_Notice)
#include "tst_notice.moc"
