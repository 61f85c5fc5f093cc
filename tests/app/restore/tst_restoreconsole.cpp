// korvane --list, --restore and --verify from a terminal: the real program
// on a private bus with a real Tarnel, sets run first, files compared with
// what was saved, the lines and exit statuses the user sees.
#include "restorecommand.h"
#include "restoresupport.h"
#include "runsupport.h"
#include "setfilewriter.h"
#include "temptree.h"

#include <noise.h>

#include <QDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace restoretest;

namespace {

// What one run of the program left: its exit status and its two outputs cut into lines, empty
// lines dropped.
struct Result
{
    // Stays -1 when there is no exit status to report: the program did not start, was killed after
    // the wait, or crashed.
    int status = -1;
    QStringList out;
    QStringList err;
};

// An archive holds names without the leading "/", so "/tmp/t/src/a.txt" becomes "tmp/t/src/a.txt".
QString Stored(const QString& path)
{
    return path.mid(1);
}

} // namespace

// Each test that needs files works in a TempTree of its own; only the private bus is shared. Most
// tests make a set with MakeSet, start the program with korvane() and then read its lines, its
// status and the files on disk.
class tst_RestoreConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listArchives();
    void restorePatterns_data();
    void restorePatterns();
    void restoreAnOlderArchiveInPlace();
    void overwriteAnsweredOnTheInput_data();
    void overwriteAnsweredOnTheInput();
    void interruptCancels();
    void verifyNamesTheDamagedFile();
    void cannotStart_data();
    void cannotStart();
    void usage_data();
    void usage();
    void ownerInTheArchive();

private:
    Result korvane(const QStringList& args, const QString& workDir = {}, const QByteArray& input = {});
    QString MakeSet(brmtest::TempTree& tree, const QString& password = QString(), int compression = 0);
    brmtest::PrivateBus m_bus;
};

void tst_RestoreConsole::initTestCase()
{
    // The bus must run before UseBus hands it to the run helpers: WriteAndRun and the environment
    // given to the program both depend on it.
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

// Runs the program to its end with the whole input given in advance, so it suits tests that need
// not react to the output. interruptCancels starts its own process for that reason.
Result tst_RestoreConsole::korvane(const QStringList& args, const QString& workDir, const QByteArray& input)
{
    QProcess p;
    QProcessEnvironment env = runtest::BusEnvironment(m_bus);
    // Without these two variables the program finds no display, so a console command that tried to
    // open a window would fail here.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), args);
    Result r;
    // The status is still -1 here, which no test expects, so a program that cannot start fails the
    // caller's first comparison.
    if (!p.waitForStarted(5000))
        return r;
    p.write(input);
    // Closing the channel puts an end of file after the last answer. With an empty input the first
    // read finds the end at once, which is the "nothing to read" case; left open, the program
    // would wait for an answer until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // After a crash exitCode() means nothing, so it is only used for a normal exit.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Dropping empty lines lets the tests index the lines directly, as in r.out[verdict + 1],
    // whatever blank lines separate the paragraphs.
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    return r;
}

// src with a few files, saved once by the set T.ksv into dest.
QString tst_RestoreConsole::MakeSet(brmtest::TempTree& tree, const QString& password, int compression)
{
    // A fixed time far in the past cannot be mistaken for the moment a file was written or
    // restored.
    const QDateTime old(QDate(2021, 3, 4), QTime(12, 34, 56));
    bool ok = tree.file("src/a.txt", "premier\n", old) && tree.file("src/lettre.odt", "lettre", old)
              && tree.file("src/sub/b.txt", "deuxième\n", old) && tree.file("src/sub/deep/c.odt", "c", old)
              && tree.folder("dest");
    // The chain stops at the first failure, so the set only runs on a complete tree. This run
    // writes dest/T01.zip with four files.
    ok = ok && WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), password, compression));
    // An empty path tells the caller that a step failed; every caller checks it before going on.
    return ok ? tree.path("T.ksv") : QString();
}

void tst_RestoreConsole::listArchives()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("dest"));
    // The set is written but not run, so its destination is an empty folder. Having nothing to
    // list is an answer and not an error: the status expected is 0.
    QVERIFY(!WriteSetFile(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("pw"))));
    Result r = korvane({"--console", "--list", tree.path("T.ksv")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringList{QStringLiteral("Aucune sauvegarde du set T.ksv dans %1.").arg(tree.path("dest"))});

    const QString set = MakeSet(tree, QStringLiteral("pw"));
    QVERIFY(!set.isEmpty());
    // One more file before the second run makes the two archives differ: four files in T01.zip,
    // five in T02.zip.
    QVERIFY(tree.file("src/new.txt", "nouveau"));
    QVERIFY(WriteAndRun(set, FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("pw"))));
    r = korvane({"--list", set});
    QCOMPARE(r.status, 0);
    // A title, the column heads and one line per archive.
    QCOMPARE(r.out.size(), 4);
    QCOMPARE(r.out[0], QStringLiteral("Sauvegardes du set T.ksv dans %1, de la plus récente à la plus ancienne :")
                           .arg(tree.path("dest")));
    QCOMPARE(r.out[1], QStringLiteral("  N°  Date                    Taille   Fichiers  Cryptée"));
    // The date expected is the modification time of the archive file, written the French way to
    // the minute, so it is taken from the file and not from the clock.
    const QString date = QLocale(QLocale::French).toString(QFileInfo(tree.path("dest/T02.zip")).lastModified(),
                                                           QStringLiteral("dd/MM/yyyy HH:mm"));
    QVERIFY2(r.out[2].startsWith(QStringLiteral("  02  ") + date), qPrintable(r.out[2]));
    // The size in the middle of the line depends on the compression, so only the start and the end
    // are compared. The spaces before the count check that the column is aligned to the right.
    QVERIFY2(r.out[2].endsWith(QStringLiteral("        5  oui")), qPrintable(r.out[2]));
    QVERIFY2(r.out[3].startsWith(QStringLiteral("  01  ")) && r.out[3].endsWith(QStringLiteral("        4  oui")),
             qPrintable(r.out[3]));
}

void tst_RestoreConsole::restorePatterns_data()
{
    // Each row gives the patterns typed, the files that must come back (sorted, since the test
    // sorts what it finds), the exit status and a line expected among the errors, empty when none
    // is.
    QTest::addColumn<QStringList>("patterns"); // @ stands for the tree's root
    QTest::addColumn<QStringList>("restored"); // below src
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("the whole archive") << QStringList{} << QStringList{"a.txt", "lettre.odt", "sub/b.txt", "sub/deep/c.odt"}
                                       << 0 << QString();
    QTest::newRow("a file") << QStringList{"@/src/a.txt"} << QStringList{"a.txt"} << 0 << QString();
    QTest::newRow("a folder") << QStringList{"@/src/sub"} << QStringList{"sub/b.txt", "sub/deep/c.odt"} << 0 << QString();
    QTest::newRow("a mask of names") << QStringList{"*.odt"} << QStringList{"lettre.odt", "sub/deep/c.odt"} << 0
                                     << QString();
    // Relative to the working directory, which the test sets to the tree's root, so it means the
    // file at src/sub/b.txt there.
    QTest::newRow("a path from the current folder") << QStringList{"src/sub/b.txt"} << QStringList{"sub/b.txt"} << 0
                                                    << QString();
    // A pattern without a match costs the status, not the work: a.txt is still restored, and the
    // status is 1.
    QTest::newRow("one pattern matches nothing")
        << QStringList{"a.txt", "absent.txt"} << QStringList{"a.txt"} << 1
        << "Aucun fichier de la sauvegarde ne correspond à « absent.txt ».";
    QTest::newRow("none matches") << QStringList{"absent.txt"} << QStringList{} << 1
                                  << "Aucun fichier de la sauvegarde ne correspond à « absent.txt ».";
}

void tst_RestoreConsole::restorePatterns()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, restored);
    QFETCH(int, status);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    const QString set = MakeSet(tree);
    QVERIFY(!set.isEmpty());
    // The root is only known once the tree exists, so the rows carry "@" and it is replaced here.
    patterns.replaceInStrings(QStringLiteral("@"), tree.root());
    // "out" is relative too, so it lands in the tree, and nothing creates it beforehand.
    const Result r = korvane(QStringList{"--restore", set, "--to", "out"} + patterns, tree.root());
    QCOMPARE(r.status, status);
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err.join(u'\n')));
    QStringList got;
    // With --to, the full path of each file is rebuilt below the folder given. For a tree at
    // /tmp/t, src/a.txt comes back as /tmp/t/out/tmp/t/src/a.txt, and cutting this prefix leaves
    // "a.txt".
    const QString back = tree.path("out") + tree.path("src");
    QDirIterator it(tree.path("out"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        got << it.next().mid(back.size() + 1);
    got.sort();
    // Comparing whole lists also catches a file restored without having been asked for.
    QCOMPARE(got, restored);
    for (const QString& rel : restored)
        QCOMPARE(tree.read("out" + tree.path("src/" + rel)), tree.read("src/" + rel));
    if (!restored.isEmpty()) {
        QCOMPARE(r.out.last(), status == 0 ? QStringLiteral("Restauration terminée : %1.")
                                                 .arg(restored.size() == 1 ? QStringLiteral("1 fichier restauré")
                                                                           : QStringLiteral("%1 fichiers restaurés")
                                                                                 .arg(restored.size()))
                                           : r.out.last());
        // The progress line names the place where the file is written, not the one it was saved
        // from.
        QVERIFY(r.out.contains(QStringLiteral("Restaure ") + tree.path("out") + tree.path("src/" + restored.first())));
    } else {
        QCOMPARE(r.out.last(), QStringLiteral("Aucun fichier à restaurer."));
    }
}

// --archive takes an older generation; without --to the file goes back where
// it was, as it was then.
void tst_RestoreConsole::restoreAnOlderArchiveInPlace()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "premier\n", QDateTime(QDate(2021, 3, 4), QTime(12, 34, 56))));
    // Owner only, so that a restore which leaves the permissions to the process's defaults shows
    // up in the last comparison.
    QVERIFY(QFile::setPermissions(tree.path("src/a.txt"), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("T.ksv");
    QVERIFY(WriteAndRun(set, FolderSet(tree.path("src"), tree.path("dest"))));
    // The state to get back: content, permissions and time of the first version.
    const QStringList first = Snapshot(tree.path("src"));
    QVERIFY(tree.file("src/a.txt", "changé"));
    QVERIFY(WriteAndRun(set, FolderSet(tree.path("src"), tree.path("dest"))));
    // Two more runs make T02.zip and T03.zip. The set keeps three archives, so T01.zip is still
    // there, and it is neither the newest nor the one just before it.
    QVERIFY(WriteAndRun(set, FolderSet(tree.path("src"), tree.path("dest"))));
    // With the file gone there is nothing to overwrite, so the program asks no question.
    QVERIFY(QFile::remove(tree.path("src/a.txt")));
    // The number is accepted without its leading zero, "1" for T01.zip.
    const Result r = korvane({"--restore", set, "--archive", "1", tree.path("src/a.txt")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.first(), QStringLiteral("Restaure 1 fichier de T01.zip à son emplacement d'origine."));
    QCOMPARE(r.out.last(), QStringLiteral("Restauration terminée : 1 fichier restauré."));
    // Snapshot lists what is below src and not src itself, so the new time that src gets from the
    // removal and the restore does not count.
    QCOMPARE(Snapshot(tree.path("src")), first);
}

void tst_RestoreConsole::overwriteAnsweredOnTheInput_data()
{
    // The input is what the user types: "n" keeps the file, "o" replaces it, "t" replaces it and
    // all that follow. The last column is the closing line, whose wording changes with the counts.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("contents"); // of a.txt then lettre.odt, in archive order: R restored, K kept
    QTest::addColumn<QString>("last");
    QTest::newRow("no, then yes") << QByteArray("n\no\n") << "KR"
                                  << "Restauration terminée : 1 fichier restauré, 1 fichier existant conservé.";
    // The first line is no answer, so the same file is asked about again. Then "t" settles both
    // files.
    QTest::newRow("a wrong answer asked again, then all") << QByteArray("peut-être\nt\n") << "RR"
                                                          << "Restauration terminée : 2 fichiers restaurés.";
    QTest::newRow("nothing to read: all kept") << QByteArray() << "KK"
                                               << "Restauration terminée : 2 fichiers existants conservés.";
}

void tst_RestoreConsole::overwriteAnsweredOnTheInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, contents);
    QFETCH(QString, last);
    brmtest::TempTree tree;
    const QString set = MakeSet(tree);
    QVERIFY(!set.isEmpty());
    // Both files now differ from the archive, so each one is a conflict, and its content later
    // tells whether it was replaced.
    QVERIFY(tree.file("src/a.txt", "du jour"));
    QVERIFY(tree.file("src/lettre.odt", "du jour"));
    const Result r = korvane({"--restore", set, "a.txt", "lettre.odt"}, {}, input);
    QCOMPARE(r.status, 0);
    const QString prompt = QStringLiteral("%1 existe déjà.");
    const int asked = int(r.out.filter(QStringLiteral("existe déjà.")).size());
    // Only one file is asked about when the first answer covers the rest ("t") or when the input
    // has ended; "n" then "o" takes two questions. The line counted here is not repeated after a
    // wrong answer, since that row also expects 1.
    QCOMPARE(asked, contents == u"RR" || input.isEmpty() ? 1 : 2);
    QVERIFY(r.out.contains(prompt.arg(tree.path("src/a.txt"))));
    if (input.isEmpty())
        QVERIFY(r.out.contains(QStringLiteral("Pas de réponse : les fichiers existants sont conservés.")));
    // Kept files are no failure: the status is 0 even when nothing was replaced, and this line
    // tells how many stayed.
    QCOMPARE(r.out.last(), last);
    // Which file was asked first is the archive's order.
    const bool aFirst = r.out.indexOf(prompt.arg(tree.path("src/a.txt"))) < r.out.indexOf(prompt.arg(tree.path("src/lettre.odt")))
                        || !r.out.contains(prompt.arg(tree.path("src/lettre.odt")));
    // The content on disk decides: the saved text means restored, anything else means kept.
    const QString a = tree.read("src/a.txt") == "premier\n" ? QStringLiteral("R") : QStringLiteral("K");
    const QString lettre = tree.read("src/lettre.odt") == "lettre" ? QStringLiteral("R") : QStringLiteral("K");
    // The letters in contents follow the order of the questions, so they are put together in that
    // order. When lettre.odt was never asked about, its index is -1 and the comparison alone would
    // put it first; the second half of aFirst covers that case.
    QCOMPARE(aFirst ? a + lettre : lettre + a, contents);
}

// SIGINT while a question waits: the answer is kept, then the restore stops.
void tst_RestoreConsole::interruptCancels()
{
    brmtest::TempTree tree;
    const QString set = MakeSet(tree);
    QVERIFY(!set.isEmpty());
    // The files below sub come back without a question, leaving exactly two conflicts, a.txt and
    // lettre.odt.
    QVERIFY(QDir(tree.path("src/sub")).removeRecursively());
    QVERIFY(tree.file("src/a.txt", "du jour"));
    QVERIFY(tree.file("src/lettre.odt", "du jour"));
    QProcess p;
    p.setProcessEnvironment(runtest::BusEnvironment(m_bus));
    p.start(brmtest::binDir() + QStringLiteral("/korvane"), {"--restore", set});
    QVERIFY(p.waitForStarted(5000));
    QByteArray out;
    // The signal must arrive while the program waits for its answer, so the output is read until
    // the prompt shows. The loop also ends if the program stops by itself, which the next check
    // reports.
    while (!out.contains("Remplacer ?") && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    QVERIFY(p.state() == QProcess::Running);
    ::kill(pid_t(p.processId()), SIGINT);
    // The answer is sent after the signal. Only then can the program leave the question and notice
    // that it was asked to stop.
    p.write("o\n");
    QVERIFY(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitCode(), int(ExitCancelled));
    QVERIFY2(out.trimmed().endsWith("Opération annulée par l'utilisateur."), out.constData());
    // One prompt in the whole output: the second conflict was never reached.
    QCOMPARE(out.count("Remplacer ?"), 1);
    QCOMPARE(Leftovers(tree.root()), QStringList());
}

void tst_RestoreConsole::verifyNamesTheDamagedFile()
{
    brmtest::TempTree tree;
    // With compression index 3 the data is stored as it is, so the marker written below can be
    // found in the archive's bytes.
    const QString set = MakeSet(tree, QString(), 3);
    QVERIFY(!set.isEmpty());
    // Saved by the second run only: T02.zip holds the marker, while T01.zip keeps the short first
    // version and stays good.
    QVERIFY(tree.file("src/sub/b.txt", QByteArray("MARQUEUR-") + QByteArray(3000, 'b')));
    QVERIFY(WriteAndRun(set, FolderSet(tree.path("src"), tree.path("dest"), QString(), 3)));
    QByteArray bytes = tree.read("dest/T02.zip");
    // 50 bytes on is past the nine of the marker, among the "b"s. If the marker is missing,
    // indexOf gives -1, at is 49 and the check below fails.
    const qsizetype at = bytes.indexOf("MARQUEUR-") + 50;
    QVERIFY(at > 50);
    // Flipping the lowest bit turns "b" into "c". The sizes and the archive's structure stay
    // right, so only the checksum of the data can tell.
    bytes[at] = char(bytes[at] ^ 1);
    QFile f(tree.path("dest/T02.zip"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closed before the program starts, so that all the bytes are on disk when it reads the
    // archive.
    f.close();

    Result r = korvane({"--verify", set});
    QCOMPARE(r.status, int(ExitGeneralError));
    const int verdict = int(r.out.indexOf(QRegularExpression(QStringLiteral("^T02\\.zip .*la plus récente\\) : endommagée, 1 fichier illisible :$"))));
    QVERIFY2(verdict >= 0, qPrintable(r.out.join(u'\n')));
    // The files at fault follow the verdict, one per line, indented by four spaces and under their
    // stored names.
    QCOMPARE(r.out[verdict + 1], QStringLiteral("    ") + Stored(tree.path("src/sub/b.txt")));
    QVERIFY(r.out.filter(QRegularExpression(QStringLiteral("^T01\\.zip .* : bonne, 4 fichiers vérifiés\\.$"))).size() == 1);
    QVERIFY(r.out.contains(QStringLiteral("Attention : la sauvegarde la plus récente, T02.zip, ne permet pas de "
                                          "restaurer vos fichiers. Exécutez de nouveau le set pour en faire une bonne.")));
    QCOMPARE(r.out.last(), QStringLiteral("Vérification terminée : 1 sauvegarde sur 2 n'est pas bonne."));

    // The older archive alone is good, so the status goes back to 0: the damage in T02.zip does
    // not count when it was not asked for.
    r = korvane({"--verify", set, "--archive", "01"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out.last(), QStringLiteral("Vérification terminée : la sauvegarde est bonne."));
}

void tst_RestoreConsole::cannotStart_data()
{
    // In each row the program has to stop before any restore or check, with the reason as its last
    // line of normal output.
    QTest::addColumn<QStringList>("args"); // @ the set, # the tree
    QTest::addColumn<QString>("last");
    QTest::newRow("no such set") << QStringList{"--restore", "#/absent.ksv"}
                                 << "Une erreur s'est produite lors de l'accès à #/absent.ksv.";
    QTest::newRow("not a set") << QStringList{"--verify", "#/src/a.txt"} << "Erreur dans l'en-tête du fichier #/src/a.txt";
    QTest::newRow("no archive of that number") << QStringList{"--restore", "@", "--archive", "07"}
                                               << "Le set T.ksv n'a pas de sauvegarde numéro 07.";
    // Vide.ksv shares its destination with T.ksv, so T01.zip lies there. It must not be taken for
    // an archive of Vide.
    QTest::newRow("verify, no archive") << QStringList{"--verify", "#/Vide.ksv"}
                                        << "Aucune sauvegarde du set Vide.ksv dans #/dest.";
}

void tst_RestoreConsole::cannotStart()
{
    QFETCH(QStringList, args);
    QFETCH(QString, last);
    brmtest::TempTree tree;
    const QString set = MakeSet(tree);
    QVERIFY(!set.isEmpty());
    // Written but never run, hence without any archive of its own.
    QVERIFY(!WriteSetFile(tree.path("Vide.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    args.replaceInStrings(QStringLiteral("@"), set);
    args.replaceInStrings(QStringLiteral("#"), tree.root());
    last.replace(u'#', tree.root());
    const Result r = korvane(args);
    QCOMPARE(r.status, int(ExitPreparationFailed));
    QCOMPARE(r.out.last(), last);
}

void tst_RestoreConsole::usage_data()
{
    // The sets named here are not created by the test: the arguments have to be refused on their
    // own account, before a set is looked for.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("no set") << QStringList{"--restore"} << "Korvane : --restore demande le chemin d'un set de sauvegarde.";
    QTest::newRow("two sets to list") << QStringList{"--list", "a.ksv", "b.ksv"}
                                      << "Korvane : --list n'attend qu'un set de sauvegarde.";
    QTest::newRow("--to with --verify") << QStringList{"--verify", "a.ksv", "--to", "x"}
                                        << "Korvane : --to ne va pas avec --verify.";
    QTest::newRow("--archive without its number") << QStringList{"--restore", "a.ksv", "--archive"}
                                                  << "Korvane : --archive demande une valeur.";
    QTest::newRow("--archive not a number") << QStringList{"--restore", "a.ksv", "--archive", "x1"}
                                            << "Korvane : --archive demande le numéro d'une sauvegarde (01 à 99).";
    QTest::newRow("unknown option") << QStringList{"--list", "a.ksv", "--vite"} << "Korvane : option inconnue : --vite";
}

void tst_RestoreConsole::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Result r = korvane(args);
    QCOMPARE(r.status, int(ExitUsage));
    // The error comes first and the usage text, with its exit statuses, after it, both on the
    // error output.
    QCOMPARE(r.err.first(), error);
    QVERIFY(r.err.contains(QStringLiteral("Codes de sortie de --list, --restore et --verify :")));

    // Asked for, the help goes to the normal output with status 0, unlike the usage text that
    // follows an error.
    const Result help = korvane({"--help"});
    QCOMPARE(help.status, 0);
    for (const QString& line : {QStringLiteral("  korvane --list FICHIER.ksv"),
                                QStringLiteral("  korvane --restore FICHIER.ksv [--archive NN] [--to DOSSIER] [MOTIF...]"),
                                QStringLiteral("  korvane --verify FICHIER.ksv [--archive NN]"),
                                QStringLiteral("   9  opération annulée par l'utilisateur (ou par SIGINT, SIGTERM)"),
                                QStringLiteral("   1  des fichiers n'ont pas pu être restaurés, ou une sauvegarde n'est pas bonne")})
        QVERIFY2(help.out.contains(line), qPrintable(line));

    // The help page tells the same, statuses included.
    QFile page(brmtest::binDir() + QStringLiteral("/Korvane.html"));
    // The page is read from the folder of the program under test.
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const QString& text : {QStringLiteral("<code>korvane --list Documents.ksv</code>"),
                                QStringLiteral("<code>korvane --restore Documents.ksv</code>"),
                                QStringLiteral("<code>korvane --verify Documents.ksv</code>"),
                                QStringLiteral("<code>--archive 02</code>"), QStringLiteral("<code>--to ~/restauration</code>"),
                                QStringLiteral("<tr><td>3</td><td>le set, sa destination ou la sauvegarde demandée est "
                                               "introuvable ou illisible ; rien n'a été fait</td></tr>"),
                                QStringLiteral("<tr><td>9</td><td>opération annulée par l'utilisateur (ou par SIGINT, "
                                               "SIGTERM)</td></tr>")})
        QVERIFY2(html.contains(text), qPrintable(text));
}

// A run's archive carries the owner of each file as Info-ZIP's zipinfo reads
// it, and a restore as root gives it back.
void tst_RestoreConsole::ownerInTheArchive()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/owned.txt", "à qui ?"));
    const bool root = ::geteuid() == 0;
    // Only root may give a file away, so as root the ids are unlike the process's own and a
    // restore has to set them. For another user they are those that any new file gets.
    const uint uid = root ? 4321 : ::getuid();
    const uint gid = root ? 5432 : ::getgid();
    if (root)
        QCOMPARE(::chown(QFile::encodeName(tree.path("src/owned.txt")).constData(), uid, gid), 0);
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("zipinfo"), {"-v", tree.path("dest/T01.zip"), Stored(tree.path("src/owned.txt"))});
    QVERIFY(zipinfo.waitForFinished(10000));
    const QString info = QString::fromUtf8(zipinfo.readAllStandardOutput());
    // Writes a number as the four bytes zipinfo prints, lowest first: 4321 is 0x10e1 and gives "e1
    // 10 00 00".
    const auto le = [](uint v) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(v & 0xFF, 2, 16, QChar(u'0')).arg((v >> 8) & 0xFF, 2, 16, QChar(u'0'))
            .arg((v >> 16) & 0xFF, 2, 16, QChar(u'0')).arg(v >> 24, 2, 16, QChar(u'0'));
    };
    // 0x7875 is Info-ZIP's Unix field for owners. Its 11 bytes are a version (01), the length 04
    // and four bytes of user id, then the length 04 and four bytes of group id: 1 + 1 + 4 + 1 + 4.
    QVERIFY2(info.contains(QStringLiteral("ID 0x7875 (Unix UID/GID (any size)) and 11 data bytes:\n    01 04 ") + le(uid)
                           + QStringLiteral(" 04 ") + le(gid) + u'.'),
             qPrintable(info));
    const Result r = korvane({"--restore", tree.path("T.ksv"), "--to", tree.path("out")});
    QCOMPARE(r.status, 0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(tree.path("out") + tree.path("src/owned.txt")).constData(), &st), 0);
    QCOMPARE(uint(st.st_uid), uid);
    QCOMPARE(uint(st.st_gid), gid);
}

// Only a core application is made, so the test itself needs no display either. The moc file is
// included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_RestoreConsole)
#include "tst_restoreconsole.moc"
