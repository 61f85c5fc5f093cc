// Processes killed or interrupted in the middle of a job, for real: Tarnel
// killed under the run window and under the console, korvane killed under a
// running job, Ctrl-C and SIGTERM sent to korvane's process group as a
// terminal sends them. On the test's bus, and on the bus korvane starts for
// itself where there is no session bus.
#include "faultsupport.h"
#include "runsupport.h"
#include "privatebus.h"
#include "temptree.h"

#include "consoleview.h"
#include "frmexecution.h"
#include "runcontroller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

#include <csignal>

using namespace faults;

namespace {

enum class Bus {
    Test,       ///< the test's bus, which activates Tarnel as a session bus does
    Own,        ///< no session bus: korvane starts one, and Tarnel from its own folder
    OwnActivated ///< no session bus, Tarnel registered: korvane's bus activates it
};

constexpr int kSources = 40;

// A temporary name of ours for the new archive (generation 02), without or
// with the zip library's own suffix behind it.
const QRegularExpression kOurTemporary(QStringLiteral("^Travail02\\.zip\\.en-cours-[a-z0-9]{6}$"));
const QRegularExpression kLibraryTemporary(QStringLiteral("^Travail02\\.zip\\.en-cours-[a-z0-9]{6}\\..+$"));
// The file of the lock of the set's run.
const QString kLock = QStringLiteral(".travail.lock");

} // namespace

Q_DECLARE_METATYPE(Bus)

class tst_FaultEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tarnelKilledUnderWindow();
    void tarnelKilledUnderConsole_data();
    void tarnelKilledUnderConsole();
    void busGoneWhileEventsWait();
    void busGoneWhileTreeDeleted();
    void korvaneKilled_data();
    void korvaneKilled();
    void interruptedFromTerminal_data();
    void interruptedFromTerminal();
    void cancelOfAStoppedEngine_data();
    void cancelOfAStoppedEngine();

private:
    /// A set of kSources files of 1 MiB that deflate cannot shrink, keep
    /// count 1, and the earlier archive Travail01.zip; the set file's path.
    QString prepare(brmtest::TempTree& tree);
    /// The earlier archive as it was, and no file of the new one (a korvane
    /// killed leaves the file of its lock, which the next run takes over).
    void checkNothingLost(brmtest::TempTree& tree, bool korvaneKilled = false);
    /// The environment of a korvane on bus, tagged with marker.
    QProcessEnvironment environment(Bus bus, brmtest::TempTree& tree, const QString& marker);
    /// The Tarnel serving the korvane tagged with marker, 0 when none yet.
    qint64 tarnelOf(Bus bus, const QString& marker);

    brmtest::PrivateBus m_bus;
};

void tst_FaultEngine::initTestCase()
{
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

QString tst_FaultEngine::prepare(brmtest::TempTree& tree)
{
    tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1));
    for (int i = 0; i < kSources; ++i)
        tree.file(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QLatin1Char('0')), runtest::Noise(1 << 20, 100 + i));
    // Keep count 2: the new archive is generation 02 and 01 stays.
    const QString set = tree.path("Travail.ksv");
    runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "0", 2, "0", "0", {"A" + tree.path("src/*.*")}));
    return set;
}

void tst_FaultEngine::checkNothingLost(brmtest::TempTree& tree, bool korvaneKilled)
{
    QCOMPARE(tree.read("dest/Travail01.zip"), QByteArray("premier"));
    QStringList names = tree.entries("dest");
    if (korvaneKilled)
        names.removeOne(kLock);
    QCOMPARE(names, QStringList{"Travail01.zip"});
}

QProcessEnvironment tst_FaultEngine::environment(Bus bus, brmtest::TempTree& tree, const QString& marker)
{
    if (bus == Bus::Test)
        return BusEnvironment(m_bus.address(), marker);
    tree.folder("home/data");
    tree.folder("home/config");
    const QProcessEnvironment env = NoBusEnvironment(tree.path("home/data"), tree.path("home/config"), marker);
    if (bus == Bus::OwnActivated) {
        QByteArray output;
        const int status = brmtest::runProgram(brmtest::binDir() + "/tarnel", {"--regserver"}, &output, env);
        if (status != 0)
            qWarning("tarnel --regserver: %s", output.constData());
    }
    return env;
}

qint64 tst_FaultEngine::tarnelOf(Bus bus, const QString& marker)
{
    if (bus == Bus::Test)
        return m_bus.pidOf(m_bus.tarnelOwner());
    const QList<qint64> pids = TaggedProcesses(marker, brmtest::binDir() + "/tarnel");
    return pids.size() == 1 ? pids.first() : 0;
}

// The run window: within 5 s of Tarnel's death the label says so in French
// and "Fermer" replaces "Annuler"; it closes the window.
void tst_FaultEngine::tarnelKilledUnderWindow()
{
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    frmExecution w;
    w.SetSource(set, false);
    auto* label = w.findChild<QLabel*>("lblInfo");
    auto* close = w.findChild<QPushButton*>("cmdClose");
    auto* cancel = w.findChild<QPushButton*>("cmdCancel");
    QElapsedTimer sinceKill;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceKill.isValid() || !label->text().startsWith(QStringLiteral("Traite\n")))
            return;
        if (const qint64 pid = tarnelOf(Bus::Test, {}); pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0)
            sinceKill.start();
    });
    poll.start();
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(sinceKill.isValid(), 30000);
    poll.stop();
    QTRY_VERIFY_WITH_TIMEOUT(w.Controller().Finished(), 5000);
    QCOMPARE(w.Controller().Outcome(), RunOutcome::EngineUnreachable);
    QCOMPARE(label->text().remove(QChar(0x200B)), RunController::EngineLostText);
    QVERIFY(close->isVisible());
    QVERIFY(!cancel->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    checkNothingLost(tree);
}

void tst_FaultEngine::tarnelKilledUnderConsole_data()
{
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<bool>("killBus");
    QTest::newRow("Tarnel on the session bus") << Bus::Test << false;
    QTest::newRow("Tarnel on korvane's own bus") << Bus::Own << false;
    QTest::newRow("korvane's own bus killed, Tarnel with it") << Bus::Own << true;
}

// The console: within 5 s of Tarnel's death (or of its bus's) korvane ends
// with the engine's status and the French message; the next run starts a new
// Tarnel and works.
void tst_FaultEngine::tarnelKilledUnderConsole()
{
    QFETCH(Bus, bus);
    QFETCH(bool, killBus);
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    const QString marker = QUuid::createUuid().toString();
    const QProcessEnvironment env = environment(bus, tree, marker);
    qint64 killed = 0;
    qint64 engine = 0;
    {
        Korvane k(env);
        QVERIFY(k.start(set));
        QVERIFY(k.waitForLine(QStringLiteral("Traite ") + runtest::EntryName(tree.root()), 30000));
        engine = tarnelOf(bus, marker);
        QVERIFY(engine > 0);
        if (killBus) {
            const QList<qint64> daemons = TaggedProcesses(
                marker, QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
            QCOMPARE(daemons.size(), 1);
            killed = daemons.first();
        } else {
            killed = tarnelOf(bus, marker);
        }
        QVERIFY(killed > 0);
        QVERIFY(::kill(pid_t(killed), SIGKILL) == 0);
        QVERIFY2(k.waitForEnd(5000), "korvane did not notice within 5 s");
        QCOMPARE(k.status(), int(ExitEngineUnreachable));
        QCOMPARE(k.outcome(), RunController::EngineLostText);
    }
    // An engine whose bus is gone gives its job up and ends, leaving no file.
    QTRY_VERIFY_WITH_TIMEOUT(!brmtest::ProcessAlive(engine), 10000);
    checkNothingLost(tree);

    QVERIFY(tree.file("small/a.txt", "a"));
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 2, "0", "0",
                                                        {"X" + tree.path("small/a.txt")})));
    Korvane again(env);
    QVERIFY(again.start(set));
    QVERIFY(again.waitForEnd(30000));
    QCOMPARE(again.status(), 0);
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(runtest::ArchiveEntries(tree.path("dest/Travail02.zip")),
             QStringList{runtest::EntryName(tree.path("small/a.txt"))});
    QVERIFY(!brmtest::ProcessAlive(killed));
}

// The bus dies while Tarnel waits for the replies of a client that has
// stopped answering: Tarnel gives the job up, removes its files and ends.
void tst_FaultEngine::busGoneWhileEventsWait()
{
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    const QString marker = QUuid::createUuid().toString();
    Korvane k(environment(Bus::Own, tree, marker));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForLine(QStringLiteral("Traite ") + runtest::EntryName(tree.root()), 30000));
    const qint64 engine = tarnelOf(Bus::Own, marker);
    QVERIFY(engine > 0);
    // No more replies: the engine soon has as many events out as it allows.
    k.kill(SIGSTOP);
    QTest::qWait(1500);
    const QList<qint64> daemons =
        TaggedProcesses(marker, QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    QCOMPARE(daemons.size(), 1);
    QVERIFY(::kill(pid_t(daemons.first()), SIGKILL) == 0);
    const bool ended = WaitGone({engine}, 10000);
    k.kill(SIGKILL);
    QVERIFY(k.waitForEnd(5000));
    QVERIFY2(ended, "Tarnel still runs 10 s after its bus died");
    checkNothingLost(tree, true);
}

// The tree deleted under the job once it has written most of it, then its
// client stopped and its bus killed: the job meets the files gone without
// writing the archive again for each, stops at the loss of its bus, and
// Tarnel ends, leaving the earlier archive and no file of the new one.
void tst_FaultEngine::busGoneWhileTreeDeleted()
{
    brmtest::TempTree tree;
    tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1));
    for (int i = 0; i < 6000; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.txt").arg(i), QByteArray(200 + i % 300, char('a' + i % 26))));
    // After the files of src: their folder's walk comes first.
    QVERIFY(tree.file("src/z/gros.bin", runtest::Noise(64 << 20, 5)));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "0", 2, "0", "0", {"A" + tree.path("src/*.*")})));
    const QString marker = QUuid::createUuid().toString();
    Korvane k(environment(Bus::Own, tree, marker));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForLine(QStringLiteral("Traite ") + runtest::EntryName(tree.path("src/z/gros.bin")), 60000));
    const qint64 engine = tarnelOf(Bus::Own, marker);
    QVERIFY(engine > 0);
    // Held where it is while the tree goes: it is writing the big file.
    QVERIFY(::kill(pid_t(engine), SIGSTOP) == 0);
    QVERIFY(QDir(tree.path("src")).removeRecursively());
    k.kill(SIGSTOP);
    const QList<qint64> daemons =
        TaggedProcesses(marker, QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    QCOMPARE(daemons.size(), 1);
    QVERIFY(::kill(pid_t(daemons.first()), SIGKILL) == 0);
    QVERIFY(::kill(pid_t(engine), SIGCONT) == 0);
    const bool ended = WaitGone({engine}, 10000);
    if (!ended)
        ::kill(pid_t(engine), SIGKILL);
    k.kill(SIGKILL);
    QVERIFY(k.waitForEnd(5000));
    QVERIFY2(ended, "Tarnel still runs 10 s after its bus died");
    checkNothingLost(tree, true);
}

void tst_FaultEngine::korvaneKilled_data()
{
    QTest::addColumn<Bus>("bus");
    QTest::newRow("Tarnel on the session bus") << Bus::Test;
    QTest::newRow("Tarnel on korvane's own bus") << Bus::Own;
}

// korvane killed under a running job: Tarnel finishes it (or abandons it,
// and then leaves no file of it), never under a generation name, and ends
// within 10 s of the job's end now that no client is left. The next run takes
// the lock over and, once its own archive is complete, removes the archive
// left and says so.
void tst_FaultEngine::korvaneKilled()
{
    QFETCH(Bus, bus);
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    const QString marker = QUuid::createUuid().toString();
    Korvane k(environment(bus, tree, marker));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForLine(QStringLiteral("Traite ") + runtest::EntryName(tree.root()), 30000));
    const qint64 tarnel = tarnelOf(bus, marker);
    QVERIFY(tarnel > 0);
    k.kill(SIGKILL);
    QVERIFY(k.waitForEnd(5000));

    // The job has ended when no temporary file of the zip library is left.
    auto working = [&] {
        for (const QString& name : tree.entries("dest"))
            if (kLibraryTemporary.match(name).hasMatch())
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!working(), 60000);
    QVERIFY2(WaitGone({tarnel}, 10000), "Tarnel still runs 10 s after its job's end");
    if (bus != Bus::Test)
        QVERIFY(WaitGone(TaggedProcesses(marker), 10000));

    QCOMPARE(tree.read("dest/Travail01.zip"), QByteArray("premier"));
    QStringList names = tree.entries("dest");
    names.removeOne("Travail01.zip");
    QVERIFY(names.removeOne(kLock));
    QVERIFY2(names.size() <= 1, qPrintable(names.join(u'|')));
    QString left;
    if (!names.isEmpty()) {
        // Finished: a complete archive under our temporary name, out of the
        // generations.
        QVERIFY2(kOurTemporary.match(names.first()).hasMatch(), qPrintable(names.first()));
        left = tree.path("dest/" + names.first());
        bool ok = false;
        QString why;
        const QMap<QString, QByteArray> entries = ReadArchive(left, &ok, &why);
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(entries.size(), kSources);
        QVERIFY(entries.value(runtest::EntryName(tree.path("src/f39.bin"))) == runtest::Noise(1 << 20, 139));
    }

    QVERIFY(tree.file("small/a.txt", "a"));
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 2, "0", "0",
                                                        {"X" + tree.path("small/a.txt")})));
    Korvane again(environment(bus, tree, QUuid::createUuid().toString()));
    QVERIFY(again.start(set));
    QVERIFY(again.waitForEnd(30000));
    QCOMPARE(again.status(), 0);
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), QByteArray("premier"));
    if (!left.isEmpty())
        QVERIFY2(again.errText().contains(QStringLiteral("L'archive temporaire %1, laissée par une exécution "
                                                         "interrompue, a été supprimée.")
                                              .arg(left)),
                 qPrintable(again.errText()));
}

void tst_FaultEngine::interruptedFromTerminal_data()
{
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<int>("sig");
    for (int sig : {SIGINT, SIGTERM}) {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::addRow("%s, Tarnel on the session bus", name) << Bus::Test << sig;
        QTest::addRow("%s, korvane's own bus, Tarnel from its folder", name) << Bus::Own << sig;
        QTest::addRow("%s, korvane's own bus, Tarnel activated by it", name) << Bus::OwnActivated << sig;
    }
}

// Ctrl-C (or SIGTERM) sent by the terminal to korvane's whole process group:
// the run is cancelled as "Annuler" would, with the cancel status, and
// nothing is lost; the bus and the engine korvane started are not killed
// under the job, and end with it.
void tst_FaultEngine::interruptedFromTerminal()
{
    QFETCH(Bus, bus);
    QFETCH(int, sig);
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    const QString marker = QUuid::createUuid().toString();
    Korvane k(environment(bus, tree, marker));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForLine(QStringLiteral("Traite ") + runtest::EntryName(tree.root()), 30000));
    k.signalGroup(sig);
    QVERIFY(k.waitForEnd(30000));
    QVERIFY2(k.status() == int(ExitCancelled),
             qPrintable(QStringLiteral("status %1: %2").arg(k.status()).arg(k.out().join(u'|'))));
    QVERIFY(k.out().contains(RunController::CancelCaption));
    QCOMPARE(k.outcome(), RunController::Cancelled9);
    checkNothingLost(tree);
    if (bus != Bus::Test)
        QVERIFY(WaitGone(TaggedProcesses(marker), 10000));
}

void tst_FaultEngine::cancelOfAStoppedEngine_data()
{
    QTest::addColumn<QString>("view"); // "console" or "window"
    QTest::addColumn<QString>("how");  // what the user does after a first cancel
    QTest::addColumn<QString>("afterwards"); // what becomes of the stopped engine: "resumed" or "killed"
    QTest::newRow("console, a second Ctrl-C") << "console" << "SIGINT" << "resumed";
    QTest::newRow("console, Ctrl-C then SIGTERM") << "console" << "SIGTERM" << "killed";
    QTest::newRow("console, 15 s without an answer") << "console" << "wait" << "resumed";
    QTest::newRow("window, a second Annuler") << "window" << "Annuler" << "resumed";
    QTest::newRow("window, closed after Annuler") << "window" << "close" << "killed";
}

// An engine that stops answering (stopped here with SIGSTOP, as a hung mount
// or a swapped-out engine would): the run ends at once at a second cancel, or
// 15 s after the first, as cancelled, status 9; the earlier archives stay as
// they were and nothing of the new one is left, whether the engine comes
// back to finish its job or dies.
void tst_FaultEngine::cancelOfAStoppedEngine()
{
    QFETCH(QString, view);
    QFETCH(QString, how);
    QFETCH(QString, afterwards);
    brmtest::TempTree tree;
    const QString set = prepare(tree);
    const QString marker = QUuid::createUuid().toString();
    const QString firstFile = QStringLiteral("Traite ") + runtest::EntryName(tree.root());
    qint64 engine = 0;
    const auto resume = qScopeGuard([&] {
        if (engine > 0)
            ::kill(pid_t(engine), SIGCONT);
    });
    QElapsedTimer clock;
    qint64 sinceFirstCancel = 0;
    qint64 sinceLastAction = 0;

    if (view == "console") {
        Korvane k(environment(Bus::Test, tree, marker));
        QVERIFY(k.start(set));
        QVERIFY(k.waitForLine(firstFile, 30000));
        engine = tarnelOf(Bus::Test, marker);
        QVERIFY(engine > 0);
        QVERIFY(::kill(pid_t(engine), SIGSTOP) == 0);
        clock.start();
        k.signalGroup(SIGINT);
        QVERIFY(k.waitForLine(RunController::CancelCaption, 5000));
        QVERIFY2(!k.waitForEnd(1000), "the run ended before the engine could answer");
        if (how != "wait")
            k.signalGroup(how == "SIGINT" ? SIGINT : SIGTERM);
        const qint64 acted = clock.elapsed();
        QVERIFY2(k.waitForEnd(how == "wait" ? 25000 : 5000), "the run did not end");
        sinceFirstCancel = clock.elapsed();
        sinceLastAction = sinceFirstCancel - acted;
        QCOMPARE(k.status(), int(ExitCancelled));
        QCOMPARE(k.outcome(), RunController::Cancelled9);
        QVERIFY2(k.out().last().startsWith(QStringLiteral("Bilan : ") + RunController::Cancelled9), qPrintable(k.out().last()));
        QVERIFY2(k.errText().contains(QStringLiteral("sans attendre la fin de la tâche de compression")),
                 qPrintable(k.errText()));
    } else {
        frmExecution w;
        w.SetSource(set, false);
        auto* label = w.findChild<QLabel*>("lblInfo");
        auto* cancel = w.findChild<QPushButton*>("cmdCancel");
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("Traite\n")), 30000);
        engine = tarnelOf(Bus::Test, marker);
        QVERIFY(engine > 0);
        QVERIFY(::kill(pid_t(engine), SIGSTOP) == 0);
        clock.start();
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(w.windowTitle(), RunController::CancelCaption);
        QTest::qWait(1000);
        QVERIFY2(!w.Controller().Finished(), "the run ended before the engine could answer");
        const qint64 acted = clock.elapsed();
        if (how == "Annuler")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            w.close();
        QTRY_VERIFY_WITH_TIMEOUT(w.Controller().Finished(), 5000);
        sinceLastAction = clock.elapsed() - acted;
        QCOMPARE(w.Controller().Outcome(), RunOutcome::Cancelled);
        QCOMPARE(ConsoleRunView::StatusFor(w.Controller().Outcome()), int(ExitCancelled));
        QCOMPARE(label->text().remove(QChar(0x200B)), RunController::Cancelled9);
        // Closed, the window is gone at once; otherwise it offers "Fermer".
        QCOMPARE(w.isVisible(), how == "Annuler");
        if (how == "Annuler")
            QVERIFY(w.findChild<QPushButton*>("cmdClose")->isVisible());
    }
    if (how == "wait")
        QVERIFY2(sinceFirstCancel >= RunController::CancelWaitMs - 500 && sinceFirstCancel <= RunController::CancelWaitMs + 5000,
                 qPrintable(QString::number(sinceFirstCancel)));
    else
        QVERIFY2(sinceLastAction <= 3000, qPrintable(QString::number(sinceLastAction)));
    // Korvane has taken away what the engine wrote of the new archive.
    checkNothingLost(tree);

    // The engine comes back and ends its job, or dies: either way nothing is
    // left of the new archive and the earlier ones are untouched.
    QVERIFY(::kill(pid_t(engine), afterwards == "resumed" ? SIGCONT : SIGKILL) == 0);
    if (afterwards == "killed")
        ::kill(pid_t(engine), SIGCONT);
    QVERIFY2(WaitGone({engine}, 60000), "Tarnel still runs a minute after");
    engine = 0;
    checkNothingLost(tree);
}

QTEST_MAIN(tst_FaultEngine)
#include "tst_faultengine.moc"
