// The history of a set, written by real runs of korvane through the real
// engine (success, files left out, failure, nothing to save, a set that
// could not be prepared, a cancel), printed by korvane --history, and kept to
// its last 100 runs.
#include "consoleview.h"
#include "history.h"
#include "runsupport.h"
#include "temptree.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace runtest;

// The cases that start korvane give it an XDG_STATE_HOME inside their own TempTree, so no history
// is shared between them. To check a record, a case sets the same variable in this process and
// reads the file back with History::Load; keepsTheLastRuns() skips the program and calls History
// directly.
class tst_History : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runsRecorded_data();
    void runsRecorded();
    void cancelRecorded();
    void keepsTheLastRuns();
    void neverRun();

private:
    QProcessEnvironment environment(const QString& stateHome) const;
    brmtest::PrivateBus m_bus;
};

void tst_History::initTestCase()
{
    QVERIFY(m_bus.start());
}

// Starts from the environment of the test's bus, takes the displays away so that the program
// cannot open a window, and points the history at stateHome.
QProcessEnvironment tst_History::environment(const QString& stateHome) const
{
    QProcessEnvironment env = BusEnvironment(m_bus);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return env;
}

// The kind column selects what runsRecorded() changes in an otherwise valid set. The texts for
// "nodest" and "header" are only beginnings: they end with a path known once the tree exists, so
// the test appends it.
void tst_History::runsRecorded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("done") << "done" << "Done" << 0 << "Opération terminée.";
    // This row and "job failed" expect the same outcome, status and text. What separates them is
    // the record: here an archive was still written and the unread file is listed, there the
    // archive is empty and a first cause is given.
    QTest::newRow("a file left out") << "unread" << "GeneralError" << 1
                                     << "Des erreurs ont été rencontrées lors de la compression des fichiers.";
    // Encrypted without a password: the job refuses to start.
    QTest::newRow("job failed") << "error" << "GeneralError" << 1
                                << "Des erreurs ont été rencontrées lors de la compression des fichiers.";
    QTest::newRow("destination gone") << "nodest" << "PreparationFailed" << 3 << "Le répertoire destination ";
    QTest::newRow("nothing to save") << "nothing" << "NothingToBackUp" << 12 << "Aucune donnée à sauvegarder.";
    QTest::newRow("not prepared") << "header" << "PreparationFailed" << 3 << "Erreur dans l'en-tête du fichier ";
}

// Prepares the set for one kind, runs it, then checks the same run three ways: the exit code, the
// record loaded here, and the text that korvane --history prints.
void tst_History::runsRecorded()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QString, text);
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("src/un.txt"), "un"));
    QVERIFY(tree.file(QStringLiteral("src/deux.txt"), Noise(5000, 2)));
    QVERIFY(tree.folder(QStringLiteral("dest")));
    // Made beforehand because the tree's root gets mode 0755 below, where "nobody" could not
    // create it. Only dest and state are opened for writing; src needs no more than reading.
    QVERIFY(tree.folder(QStringLiteral("state")));
    // The run may be made as "nobody": everything of the test open to it.
    for (const QString& folder : {QString(), QStringLiteral("/src"), QStringLiteral("/dest"), QStringLiteral("/state")})
        ::chmod(QFile::encodeName(tree.root() + folder).constData(), folder.isEmpty() || folder == u"/src" ? 0755 : 0777);
    QString destination = tree.path(QStringLiteral("dest"));
    QStringList data{QStringLiteral("A") + tree.path(QStringLiteral("src/*.txt"))};
    if (kind == u"unread") {
        QVERIFY(tree.file(QStringLiteral("src/secret.txt"), "secret"));
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("src/secret.txt"))).constData(), 0);
    } else if (kind == u"nodest") {
        // The folder is never created, and the expected text is completed with its path: "Le
        // répertoire destination <path> n'existe pas."
        destination = tree.path(QStringLiteral("absente"));
        text += destination + QStringLiteral(" n'existe pas.");
    } else if (kind == u"nothing") {
        // The mask matches none of the files made above, so the set is valid but has nothing to
        // save.
        data = {QStringLiteral("B") + tree.path(QStringLiteral("src/*.rien"))};
    }
    const QString set = tree.path(QStringLiteral("Travail.ksv"));
    QStringList lines = SetLines(destination, QStringLiteral("1"), 3, kind == u"error" ? QStringLiteral("1") : QStringLiteral("0"),
                                 QStringLiteral("0"), data);
    if (kind == u"header") {
        // Only the first line is spoiled; the error is expected to name the set file itself.
        lines[0] = QStringLiteral("Autre chose");
        text += set;
    }
    QVERIFY(WriteRawSet(set, lines));
    ::chmod(QFile::encodeName(set).constData(), 0644);

    const QString state = tree.path(QStringLiteral("state"));
    QProcess p;
    QProcessEnvironment env = environment(state);
    QString program = brmtest::binDir() + QStringLiteral("/korvane");
    QStringList args{QStringLiteral("--console"), set};
    // Root reads files whatever their mode, so without this change of user secret.txt would be
    // saved and the "unread" case would fail.
    if (::geteuid() == 0) {
        // As a user for whom permission bits count, from a copy of the
        // programs that user can reach; the bus of the test is root's, so the
        // run starts a bus of its own.
        program = brmtest::binDirForUsers() + QStringLiteral("/korvane");
        // The real program goes into the arguments, after "--", before the variable is given over
        // to setpriv on the next statement; swapping the two would make setpriv run itself.
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program} + args;
        program = QStringLiteral("setpriv");
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    p.setProcessEnvironment(env);
    p.start(program, args);
    QVERIFY(p.waitForStarted(10000));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), status);

    // History finds its folder through this variable, so this process must point to the one the
    // child wrote to before calling Load().
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QList<RunRecord> runs = History::Load(set);
    QCOMPARE(runs.size(), 1);
    const RunRecord& run = runs.first();
    QCOMPARE(run.outcome, outcome);
    QCOMPARE(run.status, status);
    QCOMPARE(run.outcomeText, text);
    QCOMPARE(run.startedFrom, QStringLiteral("console"));
    QVERIFY(run.start.isValid() && run.start <= run.end);
    QVERIFY(run.start.secsTo(QDateTime::currentDateTime()) < 120);
    // Both kinds give an archive of two entries: un.txt and deux.txt. In the "unread" case
    // secret.txt is a third match of the mask but must not be counted in archiveFiles.
    if (kind == u"done" || kind == u"unread") {
        QVERIFY(!run.archive.isEmpty());
        QCOMPARE(run.archiveSize, QFileInfo(run.archive).size());
        QCOMPARE(ArchiveEntries(run.archive).size(), run.archiveFiles);
        QCOMPARE(run.archiveFiles, 2);
        if (kind == u"done")
            QCOMPARE(run.archive, tree.path(QStringLiteral("dest/Travail01.zip")));
    } else {
        QCOMPARE(run.archive, QString());
    }
    if (kind == u"unread") {
        QCOMPARE(run.unreadFiles, QStringList{tree.path(QStringLiteral("src/secret.txt"))});
        QVERIFY(run.messages.join(u'\n').contains(QStringLiteral("n'ont pas pu être lus")));
    } else {
        QCOMPARE(run.unreadFiles, QStringList());
    }
    if (kind == u"error") {
        QVERIFY(!run.messages.isEmpty());
        QVERIFY(!run.firstCause().isEmpty());
    }

    // As korvane --history prints it.
    QProcess h;
    // Runs as the test's own user even when the recorded run was made as "nobody"; only the state
    // folder links the two.
    h.setProcessEnvironment(environment(state));
    h.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--history"), set});
    QVERIFY(h.waitForFinished(30000));
    // The code tells whether the history could be printed, so it is 0 even when the run recorded
    // in it failed.
    QCOMPARE(h.exitCode(), 0);
    const QString printed = QString::fromUtf8(h.readAllStandardOutput());
    QVERIFY2(printed.startsWith(QStringLiteral("Historique du set %1 (1 exécution,").arg(set)), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral(", console) : %1 [code %2]\n").arg(text).arg(status)), qPrintable(printed));
    if (!run.archive.isEmpty())
        QVERIFY2(printed.contains(QStringLiteral("  Archive : %1 (").arg(run.archive)), qPrintable(printed));
    if (kind == u"unread")
        QVERIFY2(printed.contains(QStringLiteral("  Fichiers non lus : ") + tree.path(QStringLiteral("src/secret.txt"))),
                 qPrintable(printed));
    // Nothing but the history itself is left in its folder.
    QCOMPARE(QDir(state + QStringLiteral("/korvane/history")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(History::FileFor(set)).fileName()});
}

// Interrupts a run once it has begun saving files, then checks that the cancel is recorded and
// names no archive. The state folder is not made here: the run has to create it.
void tst_History::cancelRecorded()
{
    brmtest::TempTree tree;
    // 40 files of 1 MiB give the job enough work to be still under way when the signal arrives.
    for (int i = 0; i < 40; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i), Noise(1 << 20, i)));
    QVERIFY(tree.folder(QStringLiteral("dest")));
    const QString set = tree.path(QStringLiteral("Travail.ksv"));
    QVERIFY(WriteRawSet(set, SetLines(tree.path(QStringLiteral("dest")), QStringLiteral("1"), 1, QStringLiteral("0"),
                                      QStringLiteral("0"), {QStringLiteral("A") + tree.path(QStringLiteral("src/*.*"))})));
    const QString state = tree.path(QStringLiteral("state"));
    QProcess p;
    p.setProcessEnvironment(environment(state));
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--console"), set});
    QVERIFY(p.waitForStarted(5000));
    QByteArray out;
    const QByteArray firstFile = QByteArray("Traite ") + EntryName(tree.root()).toUtf8();
    // Output is gathered over the reads because a line may arrive in pieces. Waiting for the first
    // "Traite" line places the signal inside the job and not in the preparation; the check on the
    // state ends the loop if the program stops early.
    while (!out.contains(firstFile) && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), int(ExitCancelled));

    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QList<RunRecord> runs = History::Load(set);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().outcome, QStringLiteral("Cancelled"));
    QCOMPARE(runs.first().status, 9);
    QCOMPARE(runs.first().outcomeText, QStringLiteral("Opération annulée par l'utilisateur."));
    QCOMPARE(runs.first().archive, QString());
}

// The oldest runs go beyond 100; the newest stay in order.
void tst_History::keepsTheLastRuns()
{
    brmtest::TempTree tree;
    qputenv("XDG_STATE_HOME", QFile::encodeName(tree.path(QStringLiteral("state"))));
    const QString set = tree.path(QStringLiteral("Travail.ksv"));
    const QDateTime first(QDate(2026, 1, 1), QTime(2, 30));
    // With 100 runs kept, i goes from 0 to 104: runs 0 to 4 drop out and "run 5" becomes the
    // oldest.
    for (int i = 0; i < History::kKeptRuns + 5; ++i) {
        RunRecord r;
        r.start = first.addDays(i);
        r.end = r.start.addSecs(60);
        // Every third run fails, from 0 to 102. The newest, 104, leaves a remainder of 2 and so
        // succeeds, which the LastSuccess check below depends on.
        r.status = i % 3 == 0 ? 1 : 0;
        r.outcomeText = QStringLiteral("run %1").arg(i);
        // Ten lines over the limit: the record keeps kKeptLines of them plus one closing line that
        // says how many were dropped, hence the size of kKeptLines + 1.
        r.messages = QStringList(History::kKeptLines + 10, QStringLiteral("ligne"));
        QString error;
        QVERIFY2(History::Append(set, r, error), qPrintable(error));
    }
    const QList<RunRecord> runs = History::Load(set);
    QCOMPARE(runs.size(), History::kKeptRuns);
    QCOMPARE(runs.first().outcomeText, QStringLiteral("run 5"));
    QCOMPARE(runs.last().outcomeText, QStringLiteral("run %1").arg(History::kKeptRuns + 4));
    QCOMPARE(runs.last().start, first.addDays(History::kKeptRuns + 4));
    QCOMPARE(runs.last().messages.size(), History::kKeptLines + 1);
    QCOMPARE(runs.last().messages.last(), QStringLiteral("(10 lignes de plus non conservées)"));
    // A failure after the last success: the success is still the last one.
    RunRecord failed;
    // Day 200 is later than day 104, the start of the last run in the loop, so the failure is the
    // newest record.
    failed.start = first.addDays(200);
    failed.end = failed.start.addSecs(5);
    failed.status = 1;
    QString error;
    QVERIFY(History::Append(set, failed, error));
    // The expected time is the end of run 104, its start plus 60 s, not its start. An empty list
    // gives an invalid date.
    QCOMPARE(History::LastSuccess(History::Load(set)), first.addDays(History::kKeptRuns + 4).addSecs(60));
    QCOMPARE(History::LastSuccess({}), QDateTime());
}

// A set without history is a normal answer, printed with code 0, whereas --history without a set
// is a usage error with code 2. The second start reuses h, which keeps its environment and has
// finished by then.
void tst_History::neverRun()
{
    brmtest::TempTree tree;
    QProcess h;
    h.setProcessEnvironment(environment(tree.path(QStringLiteral("state"))));
    h.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--history"), tree.path(QStringLiteral("Nouveau.ksv"))});
    QVERIFY(h.waitForFinished(30000));
    QCOMPARE(h.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(h.readAllStandardOutput()),
             QStringLiteral("Le set %1 n'a pas encore été exécuté.\n").arg(tree.path(QStringLiteral("Nouveau.ksv"))));
    h.start(brmtest::binDir() + QStringLiteral("/korvane"), {QStringLiteral("--history")});
    QVERIFY(h.waitForFinished(30000));
    QCOMPARE(h.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
