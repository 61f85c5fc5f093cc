// The generations of a set across runs, through a real Tarnel on a private
// bus onto real files: one run of a set at a time, what interrupted runs
// leave, names in the way, archives that miss files, the destination inside
// a folder saved, names that are not the set's, the user's file mode and set
// names up to the name limit.
#include "runcontroller.h"
#include "runsupport.h"
#include "temptree.h"

#include "consoleview.h"
#include "mfichiers.h"
#include "rotatearchives.h"
#include "tarnelrunjob.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace runtest;
using Buttons = RunView::Buttons;
using brmtest::EmptyZip;

namespace {

const QString kLock = QStringLiteral(".travail.lock");

// A factory of real jobs that calls act once, at the job's Cancel event for
// entry, or its first one when entry is empty (the job runs: the set's lock
// is held, the temporary archive named).
RunJobFactory AtFile(const QString& entry, std::function<void()> act)
{
    return [entry, act](brm::Error& error) {
        std::unique_ptr<RunJob> job = TarnelRunJob::Create(error);
        if (job) {
            auto done = std::make_shared<bool>(false);
            QObject::connect(job.get(), &RunJob::Cancel, job.get(), [entry, act, done](const QString& sMsg, bool&) {
                if (!*done && (entry.isEmpty() || mFichiers::TrimAtNul(sMsg) == entry)) {
                    *done = true;
                    act();
                }
            }, Qt::DirectConnection);
        }
        return job;
    };
}

struct Run
{
    RecordingView view;
    RunController controller;

    explicit Run(const QString& setPath, const RunJobFactory& factory = TarnelRunJobFactory())
        : controller(view, factory)
    {
        controller.SetSource(setPath, false);
    }
};

// Every name of the folder with its bytes.
QMap<QString, QByteArray> Snapshot(const brmtest::TempTree& tree, const QString& folder)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : tree.entries(folder))
        out.insert(name, QFileInfo(tree.path(folder + u'/' + name)).isDir() ? QByteArray("<dossier>")
                                                                           : tree.read(folder + u'/' + name));
    return out;
}

} // namespace

class tst_Generations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneRunAtATime_data();
    void oneRunAtATime();
    void leftoversOfInterruptedRuns_data();
    void leftoversOfInterruptedRuns();
    void nameInTheWayChangesNothing();
    void incompleteArchiveIsTheNewGeneration();
    void destinationInsideSavedFolder();
    void otherNamesNeverTouched();
    void archiveModeFollowsUserMask_data();
    void archiveModeFollowsUserMask();
    void longSetNames_data();
    void longSetNames();

private:
    brmtest::PrivateBus m_bus;
};

void tst_Generations::initTestCase()
{
    // The engine's file-creation mask is known: 022.
    const mode_t saved = ::umask(022);
    QVERIFY(m_bus.start());
    UseBus(m_bus);
    ::umask(saved);
}

void tst_Generations::oneRunAtATime_data()
{
    QTest::addColumn<QString>("second");
    QTest::newRow("the same set file") << "same";
    QTest::newRow("a set file of the same name in capitals, elsewhere") << "capitals";
    QTest::newRow("korvane --console on the same set file") << "console";
}

// A second run while the first works on the set's archives: it says so,
// changes nothing (status 3 in a terminal); the first ends as if alone.
void tst_Generations::oneRunAtATime()
{
    QFETCH(QString, second);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-2)));
    QVERIFY(tree.file("dest/Travail02.zip", "second", QDateTime::currentDateTime().addDays(-1)));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 2, "0", "0", {"X" + tree.path("src/a.txt")})));
    QString other = set;
    if (second == "capitals") {
        other = tree.path("ailleurs/TRAVAIL.ksv");
        QVERIFY(tree.folder("ailleurs"));
        QVERIFY(WriteRawSet(other, SetLines(tree.path("dest"), "1", 1, "0", "0", {"X" + tree.path("src/a.txt")})));
    }

    bool secondRan = false;
    QMap<QString, QByteArray> before, during;
    auto runSecond = [&] {
        secondRan = true;
        before = Snapshot(tree, "dest");
        if (second == "console") {
            QProcess k;
            k.setProcessEnvironment(BusEnvironment(m_bus));
            k.start(brmtest::binDir() + "/korvane", {"--console", other});
            QVERIFY(k.waitForFinished(30000));
            QCOMPARE(k.exitCode(), int(ExitPreparationFailed));
            const QStringList out = QString::fromUtf8(k.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            // The outcome, then the summary line.
            QVERIFY2(out.size() >= 2, qPrintable(out.join(u'|')));
            QCOMPARE(out.at(out.size() - 2), RunController::AlreadyRunningText);
        } else {
            Run two(other);
            QVERIFY(RunToEnd(two.controller));
            QCOMPARE(two.controller.Outcome(), RunOutcome::PreparationFailed);
            QCOMPARE(two.controller.Info(), RunController::AlreadyRunningText);
            QCOMPARE(two.view.buttons.last(), Buttons::Close);
            QCOMPARE(two.controller.TemporaryArchive(), QString());
        }
        during = Snapshot(tree, "dest");
    };
    Run one(set, AtFile({}, runSecond));
    QVERIFY(RunToEnd(one.controller));
    QVERIFY(secondRan);
    // The first run's own archive may grow meanwhile: the engine writes on.
    const QString own = QFileInfo(one.controller.TemporaryArchive()).fileName();
    for (QMap<QString, QByteArray>* snapshot : {&before, &during})
        for (const QString& name : snapshot->keys())
            if (name.startsWith(own))
                snapshot->remove(name);
    QCOMPARE(during, before);
    QVERIFY(before.contains(kLock));
    QCOMPARE(one.controller.Outcome(), RunOutcome::Done);
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "second");
    QCOMPARE(ArchiveEntries(tree.path("dest/Travail02.zip")), QStringList{EntryName(tree.path("src/a.txt"))});
}

void tst_Generations::leftoversOfInterruptedRuns_data()
{
    QTest::addColumn<QStringList>("left"); // oldest first, complete archives
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("after"); // the earlier archives by their first names, oldest first
    QTest::addColumn<QStringList>("named");
    // Before: A as 01, B as 02, C as 03; keep count 3: A goes, B and C move.
    QTest::newRow("killed after the first pass")
        << QStringList{"Travail01.zip", "Travail02.zi_", "Travail03.zi_"} << true
        << QStringList{"Travail02.zi_", "Travail03.zi_"} << QStringList{"Travail02.zi_", "Travail03.zi_"};
    QTest::newRow("killed in the second pass")
        << QStringList{"Travail02.zi_", "Travail02.zip"} << true << QStringList{"Travail02.zi_", "Travail02.zip"}
        << QStringList{"Travail02.zi_"};
    QTest::newRow("killed in the second pass, then nothing to save")
        << QStringList{"Travail02.zi_", "Travail02.zip"} << false << QStringList{"Travail02.zi_", "Travail02.zip"}
        << QStringList{"Travail02.zi_"};
    QTest::newRow("killed before the new archive took its name")
        << QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip.en-cours-k1ll3d"} << true
        << QStringList{"Travail01.zip", "Travail02.zip"} << QStringList{"Travail03.zip.en-cours-k1ll3d"};
    QTest::newRow("the engine killed: its working copy")
        << QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip.en-cours-k1ll3d.Ab12Cd"} << false
        << QStringList{"Travail01.zip", "Travail02.zip"} << QStringList{"Travail03.zip.en-cours-k1ll3d.Ab12Cd"};
}

// What runs that were killed left: archives under intermediate names go back
// among the generations before the run plans (also when the run then saves
// nothing); the engine's working copies go at once, complete temporary
// archives once the new archive is complete; each is named in the messages.
void tst_Generations::leftoversOfInterruptedRuns()
{
    QFETCH(QStringList, left);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, after);
    QFETCH(QStringList, named);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < left.size(); ++i)
        QVERIFY(tree.file("dest/" + left[i], EmptyZip(left[i].toUtf8()), old.addSecs(3600 * i)));
    QVERIFY(tree.file("dest/" + kLock, QByteArray()));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0",
                                      {succeeds ? "X" + tree.path("src/a.txt") : "B" + tree.path("src/*.rien")})));
    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), succeeds ? RunOutcome::Done : RunOutcome::NothingToBackUp);
    for (const QString& name : named)
        QVERIFY2(run.view.panel.contains(tree.path("dest/" + name)), qPrintable(run.view.panel));

    QStringList expected;
    for (int i = 0; i < after.size(); ++i)
        expected << QStringLiteral("Travail%1.zip").arg(i + 1, 2, 10, QChar(u'0'));
    const QString made = QStringLiteral("Travail%1.zip").arg(after.size() + 1, 2, 10, QChar(u'0'));
    if (succeeds)
        expected << made;
    // A complete temporary archive stays until a run completes a new one.
    static const QRegularExpression complete(QStringLiteral("\\.en-cours-[a-z0-9]{6}$"));
    if (!succeeds)
        for (const QString& name : left)
            if (complete.match(name).hasMatch())
                expected << name;
    expected.sort();
    QCOMPARE(tree.entries("dest"), expected);
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(tree.read("dest/" + expected[i]), EmptyZip(after[i].toUtf8()));
    if (succeeds)
        QCOMPARE(ArchiveEntries(tree.path("dest/" + made)), QStringList{EntryName(tree.path("src/a.txt"))});
}

// A folder under a name the renumbering needs: the run names it, changes
// nothing, and offers the messages.
void tst_Generations::nameInTheWayChangesNothing()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    QVERIFY(tree.file("dest/Travail02.zip", "A", old));
    QVERIFY(tree.file("dest/Travail03.zip", "B", old.addDays(1)));
    QVERIFY(tree.file("dest/Travail05.zip", "C", old.addDays(2)));
    QVERIFY(tree.folder("dest/Travail04.zip"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 5, "0", "0", {"X" + tree.path("src/a.txt")})));
    const QMap<QString, QByteArray> before = Snapshot(tree, "dest");
    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::PreparationFailed);
    const QString blocked = RotationText::Blocked(tree.path("dest/Travail04.zip"));
    QCOMPARE(run.controller.Info(), RotationText::BlockedLabel(tree.path("dest/Travail04.zip")));
    QVERIFY(run.controller.Info().contains(QStringLiteral("Travail04.zip")));
    QVERIFY(run.view.panel.contains(blocked + QStringLiteral(" Aucune sauvegarde n'a été modifiée.")));
    QCOMPARE(run.view.buttons.last(), Buttons::CloseAndDetails);
    QCOMPARE(Snapshot(tree, "dest"), before);
}

// A file that vanishes before it is read: the archive of all the others is
// the new generation, the messages name the file and the archive; archives
// kept apart by an earlier failure are the first to go beyond the keep count.
void tst_Generations::incompleteArchiveIsTheNewGeneration()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    // Above 8 MiB, a file is read only at its turn.
    QVERIFY(tree.file("src/b.bin", Noise(9 << 20, 3)));
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    QVERIFY(tree.file("dest/Travail01.zip", "A", old));
    QVERIFY(tree.file("dest/Travail - nouvelle sauvegarde du 2024-03-01 10.05.00.zip", "X", old.addDays(1)));
    QVERIFY(tree.file("dest/Travail - nouvelle sauvegarde du 2024-03-02 10.05.00.zip", "Y", old.addDays(2)));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0", {"A" + tree.path("src/*.*")})));
    Run run(set, AtFile(EntryName(tree.path("src/b.bin")), [&] { QFile::remove(tree.path("src/b.bin")); }));
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::GeneralError);
    QCOMPARE(run.controller.Info(), RunController::Errors);
    QCOMPARE(ConsoleRunView::StatusFor(run.controller.Outcome()), 1);
    QCOMPARE(run.view.buttons.last(), Buttons::CloseAndDetails);
    const QString made = tree.path("dest/Travail03.zip");
    QCOMPARE(run.controller.FinalArchive(), made);
    QVERIFY2(run.view.panel.contains("could not open for reading: " + EntryName(tree.path("src/b.bin"))),
             qPrintable(run.view.panel));
    QVERIFY2(run.view.panel.contains("la nouvelle sauvegarde, sans ces fichiers, est " + made),
             qPrintable(run.view.panel));
    // Keep count 3: the older one kept apart goes first; A and the other are
    // numbered by age.
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "A");
    QCOMPARE(tree.read("dest/Travail02.zip"), "Y");
    QCOMPARE(ArchiveEntries(made), QStringList{EntryName(tree.path("src/a.txt"))});
}

// The destination inside a folder that is saved: the set's archives, its
// lock and the archives runs left are never saved (said once a run), the
// user's files beside them are; the archives do not grow run after run.
void tst_Generations::destinationInsideSavedFolder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.file("src/dest/notes.txt", "notes"));
    QVERIFY(tree.file("src/dest/Travail-1.zip", "à l'utilisateur"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("src/dest"), "1", 3, "0", "0",
                                      {"A" + tree.path("src/*.*"), "X" + tree.path("src/dest/Travail01.zip")})));
    QStringList data{EntryName(tree.path("src/a.txt")), EntryName(tree.path("src/dest/Travail-1.zip")),
                     EntryName(tree.path("src/dest/notes.txt"))};
    data.sort();
    const QString leftOut = QStringLiteral("ne font pas partie des données : ils ont été laissés de côté.");
    for (int day = 1; day <= 3; ++day) {
        if (day == 3)
            QVERIFY(tree.file("src/dest/Travail03.zip.en-cours-k1ll3d", EmptyZip("reste")));
        Run run(set);
        QVERIFY(RunToEnd(run.controller));
        QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
        QCOMPARE(run.view.panel.count(leftOut), 1);
        QStringList entries = ArchiveEntries(run.controller.FinalArchive());
        entries.sort();
        QCOMPARE(entries, data);
    }
    QCOMPARE(tree.entries("src/dest"),
             (QStringList{"Travail-1.zip", "Travail01.zip", "Travail02.zip", "Travail03.zip", "notes.txt"}));
}

// Names that are not the set's (numbers of other than two decimal digits,
// other sets, other extensions) stay as they are over runs of keep count 1.
void tst_Generations::otherNamesNeverTouched()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    const QStringList others{"Setab.zip", "Set-1.zip", "Set1.zip", "Set001.zip", "Set01.zip.bak", "Set01.zipx",
                             "Set - sauvegarde.zip", "Set01.zi-", "XSet01.zip", "Set01.zip.en-cours-abc"};
    for (const QString& name : others)
        QVERIFY(tree.file("dest/" + name, name.toUtf8()));
    const QMap<QString, QByteArray> before = Snapshot(tree, "dest");
    const QString set = tree.path("Set.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 1, "0", "0", {"X" + tree.path("src/a.txt")})));
    for (int day = 1; day <= 2; ++day) {
        Run run(set);
        QVERIFY(RunToEnd(run.controller));
        QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    }
    QMap<QString, QByteArray> after = Snapshot(tree, "dest");
    QVERIFY(after.remove("Set01.zip"));
    QCOMPARE(after, before);
}

void tst_Generations::archiveModeFollowsUserMask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("077") << 077;
    QTest::newRow("027") << 027;
    QTest::newRow("002") << 002;
}

// The archive gets the permissions the user's own file-creation mask gives,
// not those of the engine's (here 022 or whatever the bus gave it).
void tst_Generations::archiveModeFollowsUserMask()
{
    QFETCH(int, mask);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 2, "0", "0", {"X" + tree.path("src/a.txt")})));
    const mode_t saved = ::umask(mode_t(mask));
    {
        Run run(set);
        QVERIFY(RunToEnd(run.controller));
        QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    }
    ::umask(saved);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(tree.path("dest/Travail01.zip")).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0666 & ~mask);
    // The engine's own mask differs, or the test would prove nothing.
    QFile status(QStringLiteral("/proc/%1/status").arg(m_bus.pidOf(m_bus.tarnelOwner())));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray text = status.readAll();
    const qsizetype at = text.indexOf("Umask:");
    QVERIFY(at >= 0);
    QVERIFY(text.mid(at + 6, 6).trimmed().toInt(nullptr, 8) != mask);
}

void tst_Generations::longSetNames_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("230 bytes") << QString(230, u'n');
    QTest::newRow("249 bytes, the longest") << QString(249, u'n');
    QTest::newRow("249 bytes, two-byte letters") << QString(124, u'é') + u'x';
}

// Set names whose generation names take the 255 bytes a name may have: the
// temporary, intermediate and lock names fit too, and the runs rotate.
void tst_Generations::longSetNames()
{
    QFETCH(QString, base);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path(base + ".ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 2, "0", "0", {"X" + tree.path("src/a.txt")})));
    for (int day = 1; day <= 3; ++day) {
        QVERIFY(tree.file("src/a.txt", "jour " + QByteArray::number(day)));
        Run run(set);
        QVERIFY(RunToEnd(run.controller));
        QVERIFY2(run.controller.Outcome() == RunOutcome::Done, qPrintable(run.view.panel));
        QVERIFY(tree.setMTime("dest/" + QFileInfo(run.controller.FinalArchive()).fileName(),
                              QDateTime::currentDateTime().addSecs(-100 + day)));
    }
    QCOMPARE(tree.entries("dest"), (QStringList{base + "01.zip", base + "02.zip"}));
    bool ok = false;
    QCOMPARE(ArchiveEntry(tree.path("dest/" + base + "02.zip"), EntryName(tree.path("src/a.txt")), {}, &ok),
             "jour 3");
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(tst_Generations)
#include "tst_generations.moc"
