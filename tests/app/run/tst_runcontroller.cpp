// The run controller end to end: set files and handed-over sets run through a
// real Tarnel on a private bus, the archives read back with libzip.
#include "consoleview.h"
#include "runcontroller.h"
#include "runsupport.h"
#include "temptree.h"

#include "codepage.h"
#include "engine.h"
#include "mcrypt.h"
#include "setfilewriter.h"
#include "tarnelcontract.h"
#include "tarnelrunjob.h"

#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

using namespace runtest;
using Buttons = RunView::Buttons;

namespace {

// Text that deflate packs differently at every level.
QByteArray Words(int count, quint32 seed)
{
    // A small vocabulary repeats often, which gives deflate matches to find.
    static const char* const kWords[] = {"sauvegarde", "archive", "fichier", "dossier", "moteur",
                                         "compression", "niveau", "mot", "de", "passe", "la", "le",
                                         "un", "une", "et", "ou", "donnée", "générations"};
    // A fixed seed gives the same text for the same arguments, so sizes can be compared from one
    // run to another.
    QRandomGenerator gen(seed);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += kWords[gen.bounded(int(std::size(kWords)))];
        // A line ends after every thirteenth word (i = 12, 25, 38); the others are followed by a
        // space.
        out += (i % 13 == 12) ? '\n' : ' ';
        // The number has no separator of its own and sticks to the next word, as in "archive
        // 4821fichier", which breaks up the repetition.
        if (i % 7 == 0)
            out += QByteArray::number(gen.bounded(100000));
    }
    return out;
}

// A run of a set file with its own view.
struct Run
{
    // Must stay declared before the controller, which is built on a reference to it: members are
    // constructed in this order and destroyed in reverse.
    RecordingView view;
    RunController controller{view};

    // With fromEditor the values come from the set argument and the path only gives the name;
    // without it the file at setPath is run and set stays a default one.
    explicit Run(const QString& setPath, bool fromEditor = false, const BackupSet& set = {})
    {
        // By the time this returns the engine has been looked for. engineUnreachable and
        // engineKilledBeforeStart rely on that when they change things between building a Run and
        // RunToEnd.
        controller.SetSource(setPath, fromEditor, set);
    }
};

} // namespace

// Here the controller lives in the test's own process, with a recording view in place of a window,
// while Tarnel is a separate process on the private bus. Tests build a tree and a set, drive the
// run with RunToEnd, then check the outcome, what the view was told and the archives.
class tst_RunController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void normalizeMessage_data();
    void normalizeMessage();
    void outcomeTable_data();
    void outcomeTable();

    void setFileRunWritesArchive();
    void rotatesOverSeveralRuns();
    void emptyFolders_data();
    void emptyFolders();
    void encryptedOpensOnlyWithPassword();
    void handedOverSet();
    void compressionLine_data();
    void compressionLine();
    void wrongHeader();
    void wrongVersion_data();
    void wrongVersion();
    void setValuesRefused_data();
    void setValuesRefused();
    void failedRunsKeepEarlierArchives_data();
    void failedRunsKeepEarlierArchives();
    void placingFailureKeepsNewArchive();
    void engineUnreachable();
    void engineKilledMidJob();
    void engineKilledBeforeStart();

private:
    // Shared by the whole class. The tests that kill the engine leave the bus itself running, so a
    // later run can have a new engine started on it.
    brmtest::PrivateBus m_bus;
};

// The engine's address is a setting of the whole process, so UseBus once serves each test;
// engineUnreachable changes it and must put it back.
void tst_RunController::initTestCase()
{
    QVERIFY(m_bus.start());
    UseBus(m_bus);
}

// Two rules are covered: the NUL at the end goes away, and each LF gains a CR whatever stands
// before it. That is why "a\r\n" becomes "a\r\r\n".
void tst_RunController::normalizeMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("normalized");
    // Added as a QChar, because a NUL has to be a real character of the string's length here, not
    // the end of a C string.
    const QChar nul(0);
    QTest::newRow("warning ending with LF") << QString(QStringLiteral("  zip warning: x\n") + nul)
                                            << QStringLiteral("  zip warning: x\r\n");
    QTest::newRow("two LFs") << QString(QStringLiteral("a\nb\n") + nul) << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("CR LF gets a second CR") << QString(QStringLiteral("a\r\n") + nul)
                                            << QStringLiteral("a\r\r\n");
    QTest::newRow("no LF") << QString(QStringLiteral("plain") + nul) << QStringLiteral("plain");
    QTest::newRow("NUL alone") << QString(nul) << QString();
    QTest::newRow("empty") << QString() << QString();
}

void tst_RunController::normalizeMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, normalized);
    QCOMPARE(RunController::NormalizeMessage(message), normalized);
}

// Results 0, 4, 9 and 12 have an outcome and a text of their own; the other rows, the engine's own
// code and a negative number among them, must fall into the general error.
void tst_RunController::outcomeTable_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    const QString errors = QStringLiteral("Des erreurs ont été rencontrées lors de la compression des fichiers.");
    QTest::newRow("0") << 0 << int(RunOutcome::Done) << QStringLiteral("Opération terminée.");
    QTest::newRow("4") << 4 << int(RunOutcome::OutOfMemory)
                       << QStringLiteral("Mémoire insuffisante pour l'opération.");
    QTest::newRow("9") << 9 << int(RunOutcome::Cancelled)
                       << QStringLiteral("Opération annulée par l'utilisateur.");
    QTest::newRow("12") << 12 << int(RunOutcome::NothingToBackUp)
                        << QStringLiteral("Aucune donnée à sauvegarder.");
    QTest::newRow("18") << 18 << int(RunOutcome::GeneralError) << errors;
    QTest::newRow("engine's own") << int(tarnel::ResultTooManyFileSpecs) << int(RunOutcome::GeneralError)
                                  << errors;
    QTest::newRow("-1") << -1 << int(RunOutcome::GeneralError) << errors;
}

void tst_RunController::outcomeTable()
{
    QFETCH(int, result);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    // The outcome and its text come back as a pair; the enum is compared as an int because the
    // data column holds one.
    const auto [o, t] = RunController::OutcomeFor(result);
    QCOMPARE(int(o), outcome);
    QCOMPARE(t, text);
}

// One run: the labels in order, the job's messages, the archive's entries.
void tst_RunController::setFileRunWritesArchive()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/lettre.txt", "Bonjour"));
    QVERIFY(tree.file("src/photos/été.jpg", "jpeg"));
    QVERIFY(tree.file("src/photos/vacances/plage.jpg", "plage"));
    QVERIFY(tree.file("src/notes/a.txt", "a"));
    QVERIFY(tree.file("src/notes/b.doc", "b"));
    QVERIFY(tree.file("src/notes/sous/c.txt", "c"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Travail.ksv");
    // One line for each behaviour: "X" takes a single file, "A" a folder with its subfolders, "B"
    // a folder without them, and the last names a file that doesn't exist.
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0",
                                      {"X" + tree.path("src/lettre.txt"),
                                       "A" + tree.path("src/photos/*.*"),
                                       "B" + tree.path("src/notes/*.txt"),
                                       "X" + tree.path("src/absent.txt")})));

    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    // The missing file is only reported in the panel; it must not turn the run into a failure.
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    QCOMPARE(run.controller.Info(), RunController::Finished0);
    // The view records each change of buttons, so the last entry is what the user is left with.
    QCOMPARE(run.view.buttons.last(), Buttons::Close);

    QCOMPARE(tree.entries("dest"), QStringList{"Travail01.zip"});
    const QString archive = tree.path("dest/Travail01.zip");
    QCOMPARE(run.controller.FinalArchive(), archive);
    QStringList entries = ArchiveEntries(archive);
    entries.sort();
    // Four of the six files: b.doc doesn't match *.txt, and sous/c.txt lies below a "B" folder.
    // The accented name also checks the encoding of stored names.
    QStringList expected{EntryName(tree.path("src/lettre.txt")),
                         EntryName(tree.path("src/photos/été.jpg")),
                         EntryName(tree.path("src/photos/vacances/plage.jpg")),
                         EntryName(tree.path("src/notes/a.txt"))};
    expected.sort();
    QCOMPARE(entries, expected);
    // Starts as false, so the check below passes only if the read itself reported success.
    bool ok = false;
    QCOMPARE(ArchiveEntry(archive, EntryName(tree.path("src/photos/été.jpg")), {}, &ok), "jpeg");
    QVERIFY(ok);

    // Labels: the rotation, the listing, then one "Traite" per file, the outcome.
    QCOMPARE(run.view.infos.first(), QStringLiteral("Traite les sauvegardes antérieures."));
    // The listing label comes second, after the rotation and before any file, as the console
    // view's lines do too.
    QCOMPARE(run.view.infos.at(1), RunController::Listing);
    for (const QString& entry : std::as_const(expected))
        QVERIFY2(run.view.infos.contains(QStringLiteral("Traite\r\n") + entry), qPrintable(entry));
    // The panel is cleared once, when the job starts; the tests of refused sets expect zero for
    // the same reason.
    QCOMPARE(run.view.clears, 1);
    // The unmatched name reaches the panel; the ratio notes never do.
    QVERIFY2(run.view.panel.contains(QStringLiteral("absent.txt")), qPrintable(run.view.panel));
    QVERIFY(!run.view.panel.contains(QStringLiteral("(deflated")));
    QVERIFY(!run.view.panel.contains(QStringLiteral("(stored")));
    // Messages arrive in the panel with CR LF line ends, the form that NormalizeMessage gives
    // them.
    QVERIFY(run.view.panel.endsWith(QStringLiteral("\r\n")));
    QVERIFY(run.view.conflicts.isEmpty());
}

// Four runs with keep count 3: names 01 to 03, the oldest run gone, the newest
// run's content in 03.
void tst_RunController::rotatesOverSeveralRuns()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Travail.ksv");
    // src/jour.txt doesn't exist yet; the loop writes it anew before each run.
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "0", 3, "0", "0",
                                      {"X" + tree.path("src/jour.txt")})));
    const QString entry = EntryName(tree.path("src/jour.txt"));
    for (int day = 1; day <= 4; ++day) {
        // Distinct times, so the age order does not depend on the clock's grain.
        const QDateTime when = QDateTime::currentDateTime().addSecs(-1000 + day * 10);
        // The file changes at each pass, so the content of an archive tells which run made it.
        QVERIFY(tree.file("src/jour.txt", "jour " + QByteArray::number(day)));
        Run run(set);
        QVERIFY(RunToEnd(run.controller));
        QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
        const QString made = run.controller.FinalArchive();
        // Runs 1 to 3 take the next free number. Run 4 finds three archives, the oldest goes, the
        // others move down, and the new one is 03 again: qMin(4, 3).
        QCOMPARE(made, tree.path(QStringLiteral("dest/Travail%1.zip").arg(qMin(day, 3), 2, 10, QChar(u'0'))));
        // The four runs are dated 990, 980, 970 and 960 seconds before now: in order, and all
        // older than the archive the next run makes.
        QVERIFY(tree.setMTime(QStringLiteral("dest/") + QFileInfo(made).fileName(), when));
    }
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    for (int n = 1; n <= 3; ++n) {
        bool ok = false;
        const QString archive = tree.path(QStringLiteral("dest/Travail0%1.zip").arg(n));
        // After the shift 01 holds "jour 2", 02 "jour 3" and 03 "jour 4", hence n + 1.
        QCOMPARE(ArchiveEntry(archive, entry, {}, &ok), "jour " + QByteArray::number(n + 1));
        QVERIFY(ok);
    }
}

void tst_RunController::emptyFolders_data()
{
    QTest::addColumn<QString>("line7");
    QTest::addColumn<bool>("stored");
    QTest::newRow("line 7 is 1") << "1" << true;
    QTest::newRow("line 7 is 0") << "0" << false;
}

void tst_RunController::emptyFolders()
{
    QFETCH(QString, line7);
    QFETCH(bool, stored);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("src/vide"));
    // An empty folder two levels down, whose parent holds nothing but that folder.
    QVERIFY(tree.folder("src/aussi/vide"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Dossiers.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", line7,
                                      {"A" + tree.path("src/*.*")})));
    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    const QStringList entries = ArchiveEntries(tree.path("dest/Dossiers01.zip"));
    QVERIFY(entries.contains(EntryName(tree.path("src/a.txt"))));
    // A stored folder differs from a file by the slash at the end of its name, so the lookup needs
    // it.
    const QString vide = EntryName(tree.path("src/aussi/vide")) + u'/';
    // One check for both rows: the entry must be there with 1 and must be missing with 0.
    QCOMPARE(entries.contains(vide), stored);
}

void tst_RunController::encryptedOpensOnlyWithPassword()
{
    brmtest::TempTree tree;
    const QByteArray secret = "le contenu secret";
    QVERIFY(tree.file("src/secret.txt", secret));
    QVERIFY(tree.folder("dest"));
    BackupSet set;
    set.Destination = tree.path("dest");
    set.CompressionIndex = 1;
    set.KeepCount = 2;
    set.Encrypt = true;
    // Accented letters make the test cover the password's encoding as well, on its way through the
    // set file and into the archive.
    set.Password = QStringLiteral("Clé-7é");
    set.Lines = {{"X", tree.path("src/secret.txt")}};
    // The result tests true on failure, so the negation means that the file was written.
    QVERIFY(!WriteSetFile(tree.path("Secret.ksv"), set));

    Run run(tree.path("Secret.ksv"));
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    const QString archive = tree.path("dest/Secret01.zip");
    const QString entry = EntryName(tree.path("src/secret.txt"));
    // Encryption covers the content, not the list: names can be read without the password.
    QCOMPARE(ArchiveEntries(archive), QStringList{entry});
    // Starts as true, so only a read that really failed can make the next check pass.
    bool ok = true;
    ArchiveEntry(archive, entry, {}, &ok);
    QVERIFY(!ok);
    // The right password less its last letter: a near miss must be refused like no password at
    // all.
    ArchiveEntry(archive, entry, QStringLiteral("Clé-7"), &ok);
    QVERIFY(!ok);
    QCOMPARE(ArchiveEntry(archive, entry, set.Password, &ok), secret);
    QVERIFY(ok);
}

// The editor's set, saved or not: named after CurrentSetPath, options taken
// from the record.
void tst_RunController::handedOverSet()
{
    brmtest::TempTree tree;
    // Text that compresses well, so that a size equal to the original can only mean that it was
    // stored.
    QVERIFY(tree.file("src/a.txt", Words(2000, 1)));
    QVERIFY(tree.file("src/sous/b.txt", "b"));
    QVERIFY(tree.folder("src/vide"));
    QVERIFY(tree.folder("dest"));
    // An earlier archive under the unsaved set's name: the run must count it, and with a keep
    // count of 2 leave it in place as 01.
    QVERIFY(tree.file("dest/Sans Titre01.zip", "ancienne", QDateTime::currentDateTime().addSecs(-60)));
    BackupSet set;
    // The trailing slash must not disturb the names built from the destination.
    set.Destination = tree.path("dest") + u'/';
    set.CompressionIndex = 3; // "Aucune": stored
    set.KeepCount = 2;
    set.IncludeEmptyFolders = 1;
    set.Lines = {{"A", tree.path("src/*.*")}};

    // No file of this name is written in the test; the run gets its values from the record and
    // only the name "Sans Titre" from the path.
    Run run(QStringLiteral("Sans Titre.ksv"), true, set);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    QCOMPARE(tree.entries("dest"), (QStringList{"Sans Titre01.zip", "Sans Titre02.zip"}));
    QCOMPARE(tree.read("dest/Sans Titre01.zip"), "ancienne");
    const QString archive = tree.path("dest/Sans Titre02.zip");
    const QStringList entries = ArchiveEntries(archive);
    QVERIFY(entries.contains(EntryName(tree.path("src/sous/b.txt"))));
    QVERIFY(entries.contains(EntryName(tree.path("src/vide")) + u'/'));
    const auto sizes = CompressedSizes(archive);
    // Index 3 leaves the data as it is, so the compressed size equals the file's length.
    QCOMPARE(sizes.value(EntryName(tree.path("src/a.txt"))), tree.read("src/a.txt").size());
}

// sameAsIndex names the reference run whose size the line must give; the rows marked default
// expect index 1, which therefore matches the job's own level.
void tst_RunController::compressionLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("sameAsIndex");
    QTest::newRow("0 Maximale") << "0" << 0;
    QTest::newRow("1 Normale") << "1" << 1;
    QTest::newRow("2 Rapide") << "2" << 2;
    QTest::newRow("3 Aucune") << "3" << 3;
    QTest::newRow("leading space: default") << " 1" << 1;
    QTest::newRow("decimal point: default") << "0.0" << 1;
    QTest::newRow("-1: default") << "-1" << 1;
    QTest::newRow("empty: default") << "" << 1;
}

// A level is only set for exactly "0" to "3"; anything else keeps the job's
// default 6, seen in the compressed sizes next to reference runs.
void tst_RunController::compressionLine()
{
    // The level can't be read back from the archive, so the test compresses the same text once
    // through the set file and once for each index, then compares sizes.
    QFETCH(QString, line);
    QFETCH(int, sameAsIndex);
    brmtest::TempTree tree;
    // Sixty thousand words are enough text for the levels to give different sizes.
    QVERIFY(tree.file("src/texte.txt", Words(60000, 7)));
    QVERIFY(tree.folder("dest"));
    const QString entry = EntryName(tree.path("src/texte.txt"));

    QVERIFY(WriteRawSet(tree.path("Niveau.ksv"),
                        SetLines(tree.path("dest"), line, 9, "0", "0", {"X" + tree.path("src/texte.txt")})));
    Run run(tree.path("Niveau.ksv"));
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    // The -1 stands for a missing entry; it can't be taken for a real size.
    const qint64 size = CompressedSizes(run.controller.FinalArchive()).value(entry, -1);

    QMap<int, qint64> reference;
    // The references go in as handed-over sets, where the index is a number and no line has to be
    // interpreted. Each has its own name, so the runs don't rotate each other's archives.
    for (int index = 0; index <= 3; ++index) {
        BackupSet set;
        set.Destination = tree.path("dest");
        set.CompressionIndex = index;
        set.KeepCount = 9;
        set.Lines = {{"X", tree.path("src/texte.txt")}};
        Run ref(QStringLiteral("Reference%1.ksv").arg(index), true, set);
        QVERIFY(RunToEnd(ref.controller));
        QCOMPARE(ref.controller.Outcome(), RunOutcome::Done);
        reference[index] = CompressedSizes(ref.controller.FinalArchive()).value(entry, -1);
    }
    // The four levels must be told apart for the comparison to mean anything.
    QCOMPARE(QSet<qint64>(reference.begin(), reference.end()).size(), 4);
    // For example the line "0.0" must give the size of reference[1], not that of reference[0].
    QCOMPARE(size, reference.value(sameAsIndex));
}

void tst_RunController::wrongHeader()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("dest/Travail01.zip", "un"));
    QVERIFY(tree.file("dest/Travail02.zip", "deux"));
    // A keep count of 1 with two archives in place: a rotation started by mistake would delete
    // one, and the checks below would show it.
    QStringList lines = SetLines(tree.path("dest"), "1", 1, "0", "0", {"X" + tree.path("dest/x")});
    lines[0] = QStringLiteral("Set de sauvegarde korvane");
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, lines));
    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::PreparationFailed);
    QCOMPARE(run.controller.Info(), QStringLiteral("Erreur dans l'en-tête du fichier ") + set);
    QCOMPARE(run.view.buttons.last(), Buttons::Close);
    // Zero clears means that the refusal came before the job began.
    QCOMPARE(run.view.clears, 0);
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "un");
    // The run reached its end through a failure, and no countdown may be left running after it.
    QVERIFY(!run.controller.CountdownTimer().isActive());
}

void tst_RunController::wrongVersion_data()
{
    QTest::addColumn<bool>("withLine7");
    QTest::newRow("without line 7") << false;
    QTest::newRow("with line 7 (read as a data line)") << true;
}

// The conflict is reported, the run goes on, no seventh line is read:
// StoreDirectories keeps the job's default (folders stored).
void tst_RunController::wrongVersion()
{
    QFETCH(bool, withLine7);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("src/vide"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Ancien.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", withLine7 ? "0" : QString(),
                                      {"A" + tree.path("src/*.*")}, "1.0.0")));
    Run run(set);
    QVERIFY(RunToEnd(run.controller));
    // Reported once, with the version found passed along, and the run goes on without an answer
    // being needed here.
    QCOMPARE(run.view.conflicts.size(), 1);
    QCOMPARE(run.view.conflictVersions, QStringList{"1.0.0"});
    QVERIFY(run.view.conflicts.first().startsWith(QStringLiteral("Conflit de VERSION.\r\n")));
    QCOMPARE(run.controller.Outcome(), RunOutcome::Done);
    const QStringList entries = ArchiveEntries(tree.path("dest/Ancien01.zip"));
    QVERIFY(entries.contains(EntryName(tree.path("src/a.txt"))));
    QVERIFY(entries.contains(EntryName(tree.path("src/vide")) + u'/'));
}

void tst_RunController::setValuesRefused_data()
{
    QTest::addColumn<QString>("field"); // "keep", "dest", "data", "password"; "editor ..." for a handed-over set
    QTest::addColumn<QString>("value"); // "{src}", "{dest}" stand for the tree's folders
    QTest::addColumn<QString>("message");
    // The %1 takes the refused text exactly as it stands in the set, the empty one included.
    const QString keep = QStringLiteral("Erreur à la ligne 5 du set : « %1 » n'est pas un nombre de sauvegardes à "
                                        "conserver (un nombre entier de 1 à 99 est attendu).");
    // Every number the rotation cannot take gets the same message.
    for (const char* v : {"", "0", "-1", "1e9", "100", "32768", "70000", "2.5", "trois"})
        QTest::addRow("keep count \"%s\"", v) << "keep" << QString::fromLatin1(v) << keep.arg(QLatin1String(v));
    // The end shared by the messages about a NUL; in the quoted value the character itself is
    // shown as <NUL>.
    const QString nul = QStringLiteral(" contient un caractère nul, qu'aucun chemin ne peut contenir.");
    QTest::newRow("empty destination")
        << "dest" << QString() << QStringLiteral("Erreur à la ligne 3 du set : le répertoire destination est vide.");
    // The NUL sits in the middle, so a reader that stopped there would take the plain dest folder
    // for the destination instead of refusing the line.
    QTest::newRow("NUL in the destination") << "dest" << QStringLiteral("{dest}\u0000/vieux")
                                            << "Erreur à la ligne 3 du set : « {dest}<NUL>/vieux »" + nul;
    // Before, the walk listed src again below itself at every level.
    QTest::newRow("NUL in a folder line") << "data" << QStringLiteral("A{src}\u0000/sous/*.*")
                                          << "Erreur à la ligne 8 du set : « A{src}<NUL>/sous/*.* »" + nul;
    QTest::newRow("NUL in a file line") << "data" << QStringLiteral("X{src}/a.txt\u0000.bak")
                                        << "Erreur à la ligne 8 du set : « X{src}/a.txt<NUL>.bak »" + nul;
    // Two limits apply to a password, one in characters and one in bytes, each with its own
    // message.
    const QString tooMany = QStringLiteral("le mot de passe compte plus de 128 caractères ; l'archive ne peut pas "
                                           "le recevoir entier.");
    const QString tooLong = QStringLiteral("le mot de passe est trop long pour l'archive (255 octets au plus une "
                                           "fois écrit en UTF-8) ; il ne serait pas reçu entier.");
    // One more than the 128 characters allowed, and only 129 bytes, so the other limit isn't
    // reached.
    QTest::newRow("password of 129 characters")
        << "password" << QString(129, u'a') << "Erreur à la ligne 6 du set : " + tooMany;
    // The character U+20AC takes three bytes in UTF-8: 100 of them stay below 128 characters but
    // make 300 bytes, above 255.
    QTest::newRow("password of 300 bytes")
        << "password" << QString(100, QChar(0x20AC)) << "Erreur à la ligne 6 du set : " + tooLong;
    // A handed-over set has no file lines, so the message counts the data entries instead, from 1.
    QTest::newRow("editor: NUL in a data line") << "editor data" << QStringLiteral("{src}\u0000/sous/*.*")
                                                << "La donnée 1 « {src}<NUL>/sous/*.* »" + nul;
    // Without the line number in front the same sentence opens the message, so its first letter
    // becomes a capital.
    QTest::newRow("editor: password of 129 characters")
        << "editor password" << QString(129, u'b') << QStringLiteral("L") + tooMany.mid(1);
}

// What the run refuses in a set: its French message naming the line and the
// value, nothing planned or changed, status 3.
void tst_RunController::setValuesRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    QVERIFY(tree.file("dest/Travail01.zip", "un", old));
    // A minute apart, so that the age order of the two archives is certain.
    QVERIFY(tree.file("dest/Travail02.zip", "deux", old.addSecs(60)));
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("src/sous/plus"));
    // Works on a copy and fills in the real folders; the value and the expected message go through
    // it alike, so they quote the same path.
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("{src}"), tree.path("src")).replace(QLatin1String("{dest}"), tree.path("dest"));
    };
    value = fill(value);
    message = fill(message);
    const QString set = tree.path("Travail.ksv");

    // Built in one branch or the other but used after both, hence the pointer.
    std::unique_ptr<Run> run;
    if (field.startsWith(QLatin1String("editor"))) {
        BackupSet handed;
        handed.Destination = tree.path("dest");
        // As in the set file below, a keep count of 1 would cost one of the two archives if the
        // refusal came too late.
        handed.KeepCount = 1;
        handed.Lines = {{"A", field == "editor data" ? value : tree.path("src/*.*")}};
        handed.Encrypt = field == "editor password";
        handed.Password = handed.Encrypt ? value : QString();
        run = std::make_unique<Run>(set, true, handed);
    } else {
        QString destination = field == "dest" ? value : tree.path("dest");
        QString keep = field == "keep" ? value : QStringLiteral("1");
        QString passwordLine = QStringLiteral("0");
        // The line is the mark "1" followed by the scrambled password, whose bytes become text
        // through Windows-1252. The dereference needs a password that this code page can hold,
        // which is so for both rows.
        if (field == "password")
            passwordLine = u'1' + brm::FromWindows1252(mCrypt::ScramblePassword(*brm::ToWindows1252(value)));
        QStringList lines = SetLines(destination, "1", 1, passwordLine, "0",
                                     {field == "data" ? value : "A" + tree.path("src/*.*")});
        // SetLines takes the keep count as a number, so texts such as "trois" or "2.5" have to be
        // put into the fifth line by hand.
        lines[4] = keep;
        QVERIFY(WriteRawSet(set, lines));
        run = std::make_unique<Run>(set);
    }
    QVERIFY(RunToEnd(run->controller, 10000));
    QCOMPARE(run->controller.Outcome(), RunOutcome::PreparationFailed);
    // Ties the outcome to the console's exit status without starting the program.
    QCOMPARE(ConsoleRunView::StatusFor(run->controller.Outcome()), int(ExitPreparationFailed));
    QCOMPARE(run->controller.Info(), message);
    QCOMPARE(run->view.clears, 0); // the job never started
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "un");
    QCOMPARE(tree.read("dest/Travail02.zip"), "deux");
}

// The kind chooses the files and data lines that lead to the outcome; the checks on the earlier
// archives are the same for the three.
void tst_RunController::failedRunsKeepEarlierArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("cancelled during a long job") << "cancel" << int(RunOutcome::Cancelled);
    QTest::newRow("nothing to back up") << "nothing" << int(RunOutcome::NothingToBackUp);
    // Specifications are no longer limited: two spellings of one stored name
    // (the library's "name in zip file repeated") make the general error.
    QTest::newRow("general error: a stored name repeated") << "error" << int(RunOutcome::GeneralError);
}

// Whatever the outcome other than success, the earlier archives keep their
// names and bytes (the keep count would have deleted one) and nothing of the
// new archive is left.
void tst_RunController::failedRunsKeepEarlierArchives()
{
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    brmtest::TempTree tree;
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    QVERIFY(tree.file("dest/Travail01.zip", "premier", old));
    QVERIFY(tree.file("dest/Travail02.zip", "second", old.addSecs(60)));
    QStringList data;
    if (kind == "cancel") {
        // About 40 MiB to read, so the job is still busy when the poll below asks for the cancel.
        for (int i = 0; i < 40; ++i)
            QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i), Noise(1 << 20, i)));
        data << "A" + tree.path("src/*.*");
    } else if (kind == "nothing") {
        QVERIFY(tree.file("src/a.txt", "a"));
        data << "B" + tree.path("src/*.rien");
    } else {
        QVERIFY(tree.file("src/a.txt", "a"));
        QVERIFY(tree.folder("src/sub"));
        // Both lines lead to the same file and so to the same stored name; src/sub has to exist
        // for the second path to resolve.
        data << "X" + tree.path("src/a.txt") << "X" + tree.path("src/sub/../a.txt");
    }
    const QString set = tree.path("Travail.ksv");
    // Two archives and a keep count of 2: a third one would push out the oldest.
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 2, "0", "0", data)));
    Run run(set);
    // "Annuler" as soon as the first file shows.
    bool cancelled = false;
    QTimer poll;
    // The timer runs on the test's own thread, between the controller's events, so the lambda can
    // read the view and call the controller without locking.
    if (kind == "cancel") {
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The CR LF after "Traite" marks the label of a file; "Traite les sauvegardes
            // antérieures." doesn't match. The flag keeps the request to a single one.
            if (!cancelled && !run.view.infos.isEmpty() && run.view.infos.last().startsWith("Traite\r\n")) {
                run.controller.RequestCancel();
                cancelled = true;
            }
        });
        poll.start();
    }
    QVERIFY(RunToEnd(run.controller, 60000));
    QCOMPARE(int(run.controller.Outcome()), outcome);
    if (kind == "cancel") {
        // If the job had ended before the first poll, the outcome would say nothing about
        // cancelling.
        QVERIFY(cancelled);
        // One caption and no more: the change to the cancelling text happens once.
        QCOMPARE(run.view.captions, QStringList{RunController::CancelCaption});
    }
    // Only the general error offers the details, since only there does the panel explain what went
    // wrong.
    QCOMPARE(run.view.buttons.last(), outcome == int(RunOutcome::GeneralError)
                                          ? Buttons::CloseAndDetails : Buttons::Close);
    if (kind == "error")
        QVERIFY(!run.view.panel.isEmpty());
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "premier");
    QCOMPARE(tree.read("dest/Travail02.zip"), "second");
    // Without success there is no final archive to name, and the path must be empty, not that of a
    // file that was never placed.
    QVERIFY(run.controller.FinalArchive().isEmpty());
}

// A name the plan needs taken while the job runs (a folder made under the new
// archive's name): the new archive is kept under a name that says what it
// is, the user is told where and what is in the way; the next run counts it
// among the archives of the set.
void tst_RunController::placingFailureKeepsNewArchive()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/a.txt")})));
    const QString blocker = tree.path("dest/Travail02.zip");
    // Built by hand instead of through Run, because this controller needs a job factory of its
    // own.
    RecordingView view;
    // The factory makes the real job and hooks into its Cancel signal, which is emitted while the
    // job works: the folder thus appears after the plan was made and before the archive is placed.
    RunController controller(view, [&](brm::Error& error) {
        // On failure the pointer is null and error says why; it is handed back as it is, without a
        // connection.
        std::unique_ptr<RunJob> job = TarnelRunJob::Create(error);
        if (job)
            QObject::connect(job.get(), &RunJob::Cancel, job.get(),
                             [&](const QString&, bool&) { QDir().mkpath(blocker); }, Qt::DirectConnection);
        return job;
    });
    controller.SetSource(set, false);
    QVERIFY(RunToEnd(controller));
    // The archive itself is good, only its place was taken, so this outcome differs from a failed
    // job.
    QCOMPARE(controller.Outcome(), RunOutcome::NotPlaced);
    QCOMPARE(controller.Info(),
             QStringLiteral("Une erreur s'est produite lors de l'accès au répertoire destination."));
    QCOMPARE(view.buttons.last(), Buttons::CloseAndDetails);
    // Even here FinalArchive says where the new archive ended up.
    const QString kept = controller.FinalArchive();
    QVERIFY2(QFileInfo(kept).fileName().startsWith(QStringLiteral("Travail - nouvelle sauvegarde du ")),
             qPrintable(kept));
    QVERIFY(view.panel.contains(kept));
    // The panel also names what stands in the way, so the user can clear it.
    QVERIFY2(view.panel.contains(RotationText::Blocked(blocker)), qPrintable(view.panel));
    QCOMPARE(ArchiveEntries(kept), QStringList{EntryName(tree.path("src/a.txt"))});
    QCOMPARE(tree.read("dest/Travail01.zip"), "premier");
    // The kept archive comes first because a space sorts before the digit 0; Travail02.zip is the
    // blocking folder, left alone.
    QCOMPARE(tree.entries("dest"), (QStringList{QFileInfo(kept).fileName(), "Travail01.zip", "Travail02.zip"}));

    // The way clear again, the archive kept apart is counted and numbered by
    // age with the others.
    QVERIFY(QDir(blocker).removeRecursively());
    Run again(set);
    QVERIFY(RunToEnd(again.controller));
    QCOMPARE(again.controller.Outcome(), RunOutcome::Done);
    // By age: the first archive stays 01, the one kept apart becomes 02 and this run's is 03,
    // which just fits the keep count of 3.
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), "premier");
    QCOMPARE(ArchiveEntries(tree.path("dest/Travail02.zip")), QStringList{EntryName(tree.path("src/a.txt"))});
}

// No engine on the bus and none to start: said in French, "Fermer" offered.
void tst_RunController::engineUnreachable()
{
    QTemporaryDir noServer;
    brmtest::PrivateBus empty;
    // The folder is empty, so the path given for the engine leads nowhere and the bus can't start
    // one.
    QVERIFY(empty.start(noServer.path() + QStringLiteral("/tarnel")));
    // Both settings have to change: the address decides which bus is asked, the folder where a
    // server would be looked for.
    tarnel::Engine::SetBusAddress(empty.address());
    tarnel::Engine::SetServerFolder(noServer.path());
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/a.txt")})));
    Run run(set);
    // Put back before the first check that could leave the function, so the tests that follow find
    // their bus. The Run above has already looked for its engine, so this doesn't change its
    // outcome.
    UseBus(m_bus);
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::EngineUnreachable);
    QCOMPARE(run.controller.Info(), QStringLiteral("Impossible de démarrer le moteur de compression."));
    QCOMPARE(run.view.buttons.last(), Buttons::Close);
    // The destination was never made, yet the outcome is the missing engine: that is found before
    // the set's own values are judged.
    QVERIFY(!tree.exists("dest"));
}

// The engine killed in the middle of a job: noticed, said, nothing placed,
// earlier archives intact; the next run starts a new engine.
void tst_RunController::engineKilledMidJob()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    // More files than in the cancel test, to be sure that the engine is killed with work still to
    // do.
    for (int i = 0; i < 60; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i), Noise(1 << 20, 100 + i)));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 1, "0", "0", {"A" + tree.path("src/*.*")})));
    {
        // The inner block ends this run, with its view and timer, before the second one starts.
        Run run(set);
        bool killed = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!killed && !run.view.infos.isEmpty() && run.view.infos.last().startsWith("Traite\r\n")) {
                // Checks for a positive id because kill() with 0 or -1 would signal a whole group
                // of processes, the test included.
                if (const qint64 pid = m_bus.pidOf(m_bus.tarnelOwner()); pid > 0)
                    killed = ::kill(pid_t(pid), SIGKILL) == 0;
            }
        });
        poll.start();
        QVERIFY(RunToEnd(run.controller, 20000));
        // Without this a job that finished too early, or an id that was not found, could pass for
        // a lost engine.
        QVERIFY(killed);
        QCOMPARE(run.controller.Outcome(), RunOutcome::EngineUnreachable);
        // The text differs from that of an engine that could not be started: this one was there
        // and went away.
        QCOMPARE(run.controller.Info(), RunController::EngineLostText);
        QCOMPARE(run.view.buttons.last(), Buttons::Close);
    }
    QCOMPARE(tree.read("dest/Travail01.zip"), "premier");
    // A killed engine can't tidy up after itself, so this looks for working files with
    // ".en-cours-" in their names.
    for (const QString& name : tree.entries("dest"))
        QVERIFY2(name == "Travail01.zip" || !name.contains(".en-cours-"), qPrintable(name));
    QVERIFY(!tree.exists("dest/Travail02.zip"));

    QVERIFY(tree.file("small/a.txt", "a"));
    // The same set file, now with one small file, so the second run is short and its archive easy
    // to recognise.
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 1, "0", "0", {"X" + tree.path("small/a.txt")})));
    Run again(set);
    QVERIFY(RunToEnd(again.controller));
    QCOMPARE(again.controller.Outcome(), RunOutcome::Done);
    // With a keep count of 1 the new archive replaces the earlier one under the name 01, which
    // also proves that a new engine did the work.
    QCOMPARE(ArchiveEntries(tree.path("dest/Travail01.zip")), QStringList{EntryName(tree.path("small/a.txt"))});
}

// The engine gone between the job's creation and its preparation: said as
// such, not as a set-file failure.
void tst_RunController::engineKilledBeforeStart()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "a"));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/a.txt")})));
    // Creates the job and so needs a running engine, which is the one killed below.
    Run run(set);
    const qint64 pid = m_bus.pidOf(m_bus.tarnelOwner());
    QVERIFY(pid > 0);
    QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
    // Waits until the bus has noticed, otherwise the run could begin while the old owner still
    // seems to be there.
    QVERIFY(m_bus.waitTarnelGone(5000));
    QVERIFY(RunToEnd(run.controller));
    QCOMPARE(run.controller.Outcome(), RunOutcome::EngineUnreachable);
    // The job existed, so the text is the one for a lost engine, as in the middle of a job.
    QCOMPARE(run.controller.Info(), RunController::EngineLostText);
    QCOMPARE(tree.entries("dest"), QStringList());
}

// Runs on a core application, without a display, since the recording view draws nothing.
QTEST_GUILESS_MAIN(tst_RunController)
#include "tst_runcontroller.moc"
