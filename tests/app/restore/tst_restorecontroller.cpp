// Restoring and verifying through the controllers: sets run through a real
// Tarnel on a private bus, their archives restored and tested back by the
// real unzip job, the files compared with what was saved.
#include "restorecontroller.h"
#include "restoresupport.h"
#include "runsupport.h"
#include "setfilewriter.h"
#include "temptree.h"
#include "verifycontroller.h"

#include <noise.h>

#include <QDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace restoretest;
using State = ArchiveCheck::State;

namespace {

// The ids as numbers, "uid:gid", so the test can use ids that belong to no account on the machine.
QString Owner(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return QStringLiteral("%1:%2").arg(st.st_uid).arg(st.st_gid);
}

// The stored name of a file at path (no leading "/").
QString Stored(const QString& path)
{
    return path.mid(1);
}

// The choice that means everything: each index of the listing. It is only meaningful after
// ListArchive, since before that there is no listing of the archive to count.
QList<int> AllFiles(const RestoreController& session)
{
    QList<int> files;
    for (int i = 0; i < session.Listing().files.size(); ++i)
        files << i;
    return files;
}

} // namespace

// The tests share one pattern: fill a TempTree, run the set or write an archive by hand, change
// the files on disk, then drive a controller whose RecordingView keeps each message, question and
// verdict for the comparisons. Only the bus outlives a test.
class tst_RestoreController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void archivesNewestFirst();
    void restoreByteForByte_data();
    void restoreByteForByte();
    void overwriteAnswers_data();
    void overwriteAnswers();
    void choiceOfMoreFilesThanOneRun();
    void cancelHalfWayLeavesNoHalfFile();
    void nameLeavingTheFolderRefused();
    void originalPlacesOnlyInTheSetsFolders_data();
    void originalPlacesOnlyInTheSetsFolders();
    void wrongPassword();
    void verifyFindsDamage_data();
    void verifyFindsDamage();
    void damagedFileNeverReplacesOne();

private:
    brmtest::PrivateBus m_bus;
};

void tst_RestoreController::initTestCase()
{
    // Started once for all tests, before any WriteAndRun, which needs a bus to reach Tarnel.
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

void tst_RestoreController::archivesNewestFirst()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.file("src/sub/b.txt", "deux"));
    const QString setPath = tree.path("Travail.ksv");
    // The same set serves both runs, so the two archives differ by their files alone. The password
    // makes the listing prove that it also marks encrypted entries.
    const BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("Sésame-7"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(setPath, set));
    // Added between the runs: Travail01.zip holds two files and Travail02.zip three, which tells
    // below which archive is which.
    QVERIFY(tree.file("src/c.txt", "trois"));
    QVERIFY(WriteAndRun(setPath, set));

    RecordingView view;
    RestoreController session(view);
    QVERIFY(session.OpenSet(setPath));
    QVERIFY(session.FindArchives());
    QCOMPARE(session.Archives().size(), 2);
    // Index 0 is the newest archive. The other tests rely on it when they pass 0 to mean the last
    // run.
    QCOMPARE(session.Archives()[0].number, QStringLiteral("02"));
    QCOMPARE(session.Archives()[1].number, QStringLiteral("01"));
    QCOMPARE(session.Archives()[0].size, QFileInfo(tree.path("dest/Travail02.zip")).size());
    // The file counts and the encryption mark are only looked at after DescribeArchives, while the
    // numbers and sizes are there as soon as the archives are found.
    QVERIFY(session.DescribeArchives());
    QCOMPARE(session.Archives()[0].fileCount, 3);
    QCOMPARE(session.Archives()[1].fileCount, 2);
    QVERIFY(session.Archives()[0].encrypted);

    QVERIFY(session.ListArchive(0));
    QStringList names;
    for (const ListedFile& file : session.Listing().files)
        names << file.name;
    // The order of entries in the archive is not what is tested here, so the names are sorted
    // first.
    names.sort();
    QCOMPARE(names, QStringList({Stored(tree.path("src/a.txt")), Stored(tree.path("src/c.txt")),
                                 Stored(tree.path("src/sub/b.txt"))}));
    const ListedFile& c = session.Listing().files[session.Listing().IndexOf(Stored(tree.path("src/c.txt")))];
    QCOMPARE(c.size, 5u);
    QVERIFY(c.encrypted);
    const QDateTime saved = QFileInfo(tree.path("src/c.txt")).lastModified();
    // The listing gives times to the minute, so the seconds and milliseconds are taken off the
    // file's own time: 12:34:56.789 is compared as 12:34:00.000.
    QCOMPARE(QDateTime::fromString(c.date, Qt::ISODate), saved.addSecs(-saved.time().second()).addMSecs(-saved.time().msec()));
}

void tst_RestoreController::restoreByteForByte_data()
{
    // Two places, each with and without a password. The accents in the password check that it is
    // encoded the same way when saving and when restoring.
    QTest::addColumn<bool>("original");
    QTest::addColumn<QString>("password");
    QTest::newRow("original places") << true << QString();
    QTest::newRow("into a folder") << false << QString();
    QTest::newRow("encrypted, original places") << true << QStringLiteral("Clé-7é");
    QTest::newRow("encrypted, into a folder") << false << QStringLiteral("Clé-7é");
}

// Every file comes back with its bytes, time and permissions, empty folders
// too, and as root its owner; nothing is left behind.
void tst_RestoreController::restoreByteForByte()
{
    QFETCH(bool, original);
    QFETCH(QString, password);
    brmtest::TempTree tree;
    // Every file and the two folders dated below get a day of their own, so a time given to the
    // wrong one would show.
    const QDateTime old(QDate(2021, 3, 4), QTime(12, 34, 56));
    QVERIFY(tree.file("src/a.txt", "bonjour\n", old));
    QVERIFY(tree.file("src/run.sh", "#!/bin/sh\necho\n", old.addDays(1)));
    QVERIFY(tree.file("src/secret", "chut", old.addDays(2)));
    QVERIFY(tree.file(QStringLiteral("src/été et espaces/à lire.txt"), QByteArray(5000, 'e'), old.addDays(3)));
    // Two sizes of pseudo-random bytes: a lost, repeated or displaced block cannot go unnoticed as
    // it could in a file of equal bytes.
    QVERIFY(tree.file("src/bin/noise.bin", brmtest::noise(300000, 7), old.addDays(4)));
    QVERIFY(tree.file("src/bin/big.bin", brmtest::noise(6 << 20, 8), old.addDays(5)));
    QVERIFY(tree.folder("src/vide"));
    // Mode 755, against 600 for "secret" below: one file checks that the execute bits return, the
    // other that nobody else gains access.
    QFile::setPermissions(tree.path("src/run.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                      | QFile::ExeOther);
    QFile::setPermissions(tree.path("src/secret"), QFile::ReadOwner | QFile::WriteOwner);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(tree.path("src/a.txt")).constData(), 4321, 5432), 0);
    // The folders' times are set once their files exist, because creating a file gives its folder
    // a new time. The restore faces the same rule: a folder's time only lasts if it is set after
    // its contents are written.
    QVERIFY(tree.setMTime("src/vide", old.addDays(6)));
    QVERIFY(tree.setMTime("src/bin", old.addDays(7)));
    const QStringList before = Snapshot(tree.path("src"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), password, 2)));

    // Without src the restore has to create every folder again, and it finds no existing file to
    // ask about.
    if (original)
        QVERIFY(QDir(tree.path("src")).removeRecursively());
    RecordingView view;
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    RestoreTarget target{original, original ? QString() : tree.path("out")};
    // The choice is built inside the start function, after OpenAndList has filled the listing.
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), target); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Done);
    // Six files: the empty folder "vide" comes back too, as the snapshot proves, but it is not
    // counted.
    QCOMPARE(session.Restored(), 6);
    QCOMPARE(view.infos.last(), QStringLiteral("Restauration terminée : 6 fichiers restaurés."));
    // Into a folder, the full original path is rebuilt below it. For a tree at /tmp/t, the files
    // come back in /tmp/t/out/tmp/t/src.
    const QString back = original ? tree.path("src") : tree.path("out") + tree.path("src");
    // Equal snapshots cover names, permissions, times to the second and content, for files and
    // folders below src.
    QCOMPARE(Snapshot(back), before);
    QCOMPARE(Leftovers(tree.root()), QStringList());
    if (root)
        QCOMPARE(Owner(back + "/a.txt"), QStringLiteral("4321:5432"));
    // Progress came file by file, to the total.
    QCOMPARE(view.progress.last().filesDone, 6);
    QCOMPARE(view.progress.last().filesTotal, 6);
    QCOMPARE(view.progress.last().bytesDone, view.progress.last().bytesTotal);
    // The sizes of the six files before compression, 6596483 bytes in all. Compressed or encrypted
    // sizes would give another total.
    QCOMPARE(view.progress.last().bytesTotal, quint64(8 + 15 + 4 + 5000 + 300000 + (6 << 20)));
}

void tst_RestoreController::overwriteAnswers_data()
{
    // For four existing files: the answers given in turn, how many questions they should lead to,
    // and the fate of each file. An answer for the rest ends the questions, so "replace, keep,
    // replace all" asks three times and the fourth file is replaced unasked.
    QTest::addColumn<QList<OverwriteAnswer>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("replaced"); // per file in the order asked: R replaced, K kept
    using A = OverwriteAnswer;
    QTest::newRow("one by one") << QList<A>{A::Skip, A::Replace, A::Skip, A::Replace} << 4 << "KRKR";
    QTest::newRow("replace, keep, then replace all") << QList<A>{A::Replace, A::Skip, A::ReplaceAll} << 3 << "RKRR";
    QTest::newRow("keep all at once") << QList<A>{A::SkipAll} << 1 << "KKKK";
    QTest::newRow("replace one, then keep all") << QList<A>{A::Replace, A::SkipAll} << 2 << "RKKK";
}

// Each existing file is asked about with both dates and sizes, and the
// answers that hold for the rest hold for it.
void tst_RestoreController::overwriteAnswers()
{
    QFETCH(QList<OverwriteAnswer>, answers);
    QFETCH(int, questions);
    QFETCH(QString, replaced);
    brmtest::TempTree tree;
    const QDateTime old(QDate(2022, 1, 2), QTime(3, 4, 5));
    for (int i = 1; i <= 4; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.txt").arg(i), "sauvegardé " + QByteArray::number(i), old));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    const QDateTime now = QDateTime::currentDateTime().addSecs(-100);
    // Another text, length and date than the saved one, so that a question which mixes up the two
    // sides gives wrong values below.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.txt").arg(i), "changé depuis, plus long " + QByteArray::number(i), now));

    RecordingView view;
    // Once the list is empty the view answers Skip. A question too many therefore does not block
    // the test; it shows in the count.
    view.answers = answers;
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    // A RestoreTarget left at its defaults restores to the original places, which is what causes
    // the conflicts.
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Done);
    QCOMPARE(view.questions.size(), questions);

    const OverwriteQuestion& first = view.questions.first();
    QVERIFY(first.path.startsWith(tree.path("src/f")));
    // Sizes are in bytes, and "é" takes two in UTF-8: 27 for the file on disk, 13 for the saved
    // one.
    QCOMPARE(first.existingSize, qint64(QByteArray("changé depuis, plus long 1").size()));
    // Compared in seconds, since now also carries milliseconds.
    QCOMPARE(first.existingDate.toSecsSinceEpoch(), now.toSecsSinceEpoch());
    QCOMPARE(first.archivedSize, quint64(QByteArray("sauvegardé 1").size()));
    // Saved at 03:04:05, shown as 03:04:00.
    QCOMPARE(first.archivedDate, old.addSecs(-5)); // the listing's minute

    // The files in the order the questions came (the archive's order).
    QStringList order;
    for (const OverwriteQuestion& q : view.questions)
        order << q.path;
    // Files covered by an answer for the rest raised no question. They are added after those asked
    // about, in the listing's order, so that each letter of replaced has its file. Listed names
    // lack the leading "/", hence the one put in front.
    for (const ListedFile& file : session.Listing().files) {
        if (!order.contains(u'/' + file.name))
            order << u'/' + file.name;
    }
    QString got;
    for (const QString& path : order) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first word tells the versions apart: the saved text gives R, the later one K.
        got += f.readAll().startsWith("sauvegardé") ? u'R' : u'K';
    }
    QCOMPARE(got, replaced);
    // The controller's own counts must agree with the disk: for "RKRR", one file kept and three
    // restored.
    QCOMPARE(session.Kept(), int(replaced.count(u'K')));
    QCOMPARE(session.Restored(), int(replaced.count(u'R')));
}

// The engine takes at most 1023 chosen names at a time: a bigger choice is
// restored in several runs, and only what was chosen comes back.
void tst_RestoreController::choiceOfMoreFilesThanOneRun()
{
    brmtest::TempTree tree;
    // Each file holds its own number, and four digits keep the names the same length, which the
    // choice below relies on.
    for (int i = 0; i < 1500; ++i)
        QVERIFY(tree.file(QStringLiteral("src/many/f%1.txt").arg(i, 4, 10, QChar(u'0')), QByteArray::number(i)));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QString(), 3)));

    RecordingView view;
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    QList<int> chosen;
    QStringList expected;
    for (int i = 0; i < session.Listing().files.size(); ++i) {
        const QString& name = session.Listing().files[i].name;
        // The text after the last "f" starts with the number: "f0007.txt" gives "0007.txt", then
        // 7. Leaving out each number with remainder 3 drops 375 of 1500 files and spreads the gaps
        // over the whole listing, so a whole range or folder cannot pass for the choice.
        if (name.section(u'f', -1).left(4).toInt() % 4 != 3) {
            chosen << i;
            expected << tree.path("out") + u'/' + name;
        }
    }
    // More than 1023, so one run cannot hold the choice: after a full first run, 102 names remain.
    QCOMPARE(chosen.size(), 1125);
    QVERIFY(RunSession(session, [&] { session.Restore(chosen, RestoreTarget{false, tree.path("out")}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Done);
    // The count adds up over the runs and is not that of the last one.
    QCOMPARE(session.Restored(), 1125);
    QStringList got;
    QDirIterator it(tree.path("out"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        got << it.next();
    got.sort();
    expected.sort();
    // Equal lists mean that no chosen file was lost between two runs and no other file came along.
    QCOMPARE(got, expected);
}

// "Annuler" stops before the next file: the files restored are whole, the
// one being written when it came is finished, no temporary file is left.
void tst_RestoreController::cancelHalfWayLeavesNoHalfFile()
{
    brmtest::TempTree tree;
    // Thirty files of 1 MiB, each with its own seed, give the cancellation time to arrive in the
    // middle and make any mix-up between files visible.
    for (int i = 0; i < 30; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QChar(u'0')), brmtest::noise(1 << 20, quint32(i))));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QString(), 2)));

    RecordingView view;
    RestoreController session(view);
    // Called from ShowProgress, so the request comes from inside the controller's own
    // notification, while the job is still going. It is set before the restore starts, and
    // captures the session, which must exist by then.
    view.onProgress = [&](const RestoreProgress& p) {
        if (p.filesDone == 10)
            session.RequestCancel();
    };
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{false, tree.path("out")}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Cancelled);
    QCOMPARE(view.infos.last(), QStringLiteral("Opération annulée par l'utilisateur."));
    // The job may be busy with the next file when the request comes, so the exact number is open:
    // at least the 10 already reported, and fewer than all 30.
    QVERIFY2(session.Restored() >= 10 && session.Restored() < 30, qPrintable(QString::number(session.Restored())));
    const QString back = tree.path("out") + tree.path("src");
    const QStringList present = QDir(back).entryList(QDir::Files | QDir::Hidden);
    // Files on disk and files counted must match. A half-written file under its final name would
    // be one too many, or would differ in the comparison below.
    QCOMPARE(present.size(), session.Restored());
    for (const QString& name : present)
        QVERIFY2(tree.read("out" + tree.path("src") + u'/' + name) == tree.read("src/" + name), qPrintable(name));
    QCOMPARE(Leftovers(tree.root()), QStringList());
}

// An entry whose name climbs out of the folder chosen is refused before the
// job, and nothing lands outside; the others are restored.
void tst_RestoreController::nameLeavingTheFolderRefused()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("dest"));
    // Two levels down, so that a name climbing out of "out" would still land inside the tree,
    // where the checks at the end can see it.
    QVERIFY(tree.folder("x/out"));
    // The set is only written, not run. The archive made by hand carries the name its first run
    // would have given, which is how FindArchives comes to take it.
    QVERIFY(!WriteSetFile(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    // Seen from x/out, both "../evil.txt" and "a/../../evil2.txt" lead to x. The second starts
    // with a plain folder, so looking only at the beginning of a name would not catch it.
    QVERIFY(HandMadeArchive(tree.path("dest/T01.zip"), {"../evil.txt", "a/../../evil2.txt", "ok/good.txt"}));

    RecordingView view;
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    // The listing shows all three names as they are; the refusal comes with the restore.
    QCOMPARE(session.Listing().files.size(), 3);
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{false, tree.path("x/out")}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Incomplete);
    QVERIFY2(view.messages.contains(QStringLiteral("« ../evil.txt » n'est pas restauré : son nom le placerait hors "
                                                   "du dossier de restauration.")),
             qPrintable(view.messages.join(u'\n')));
    // A refused name counts as a failed file, which makes the outcome Incomplete although the
    // third file came back.
    QCOMPARE(session.Failed(), 2);
    QCOMPARE(view.infos.last(), QStringLiteral("Restauration incomplète : 2 fichiers n'ont pas pu être restaurés."));
    // HandMadeArchive gives each file its own name as content.
    QCOMPARE(tree.read("x/out/ok/good.txt"), QByteArray("ok/good.txt"));
    QVERIFY(!tree.exists("x/evil.txt"));
    QVERIFY(!tree.exists("evil.txt"));
    QVERIFY(!tree.exists("x/evil2.txt"));
}

void tst_RestoreController::originalPlacesOnlyInTheSetsFolders_data()
{
    // Stored names have no leading "/", so the entries use "@" alone, while the messages show full
    // paths and write "/@".
    QTest::addColumn<QStringList>("entries"); // @ stands for the tree's root without its leading "/"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("outside");
    QTest::newRow("a file elsewhere is refused, the others restored")
        << QStringList{"@/src/a.txt", "@/other/b.txt"}
        << "« /@/other/b.txt » n'est pas restauré : il ne fait pas partie des dossiers sauvegardés par ce set."
        << "Restauration incomplète : 1 fichier n'a pas pu être restauré." << "other/b.txt";
    // A folder entry is missing from the listing, so it cannot be refused file by file beforehand.
    // It is met during the job, which then stops.
    QTest::newRow("a folder elsewhere, which the listing does not show, stops it")
        << QStringList{"@/src/a.txt", "@/other/", "@/src/z.txt"} << QString()
        << "La sauvegarde contient « /@/other », hors des dossiers sauvegardés par ce set : la restauration a été "
           "arrêtée."
        << "other";
}

void tst_RestoreController::originalPlacesOnlyInTheSetsFolders()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(QString, info);
    QFETCH(QString, outside);
    brmtest::TempTree tree;
    const QString root = Stored(tree.root());
    // The same text goes into the entries, the message and the closing line, so all three speak of
    // the same paths.
    entries.replaceInStrings(QStringLiteral("@"), root);
    message.replace(QStringLiteral("@"), root);
    info.replace(QStringLiteral("@"), root);
    QVERIFY(tree.folder("dest"));
    // src exists but is empty, so a.txt raises no question.
    QVERIFY(tree.folder("src"));
    QVERIFY(!WriteSetFile(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"))));
    QVERIFY(HandMadeArchive(tree.path("dest/T01.zip"), entries));

    RecordingView view;
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Incomplete);
    if (!message.isEmpty())
        QVERIFY2(view.messages.contains(message), qPrintable(view.messages.join(u'\n')));
    QCOMPARE(view.infos.last(), info);
    // Restored in both rows: it comes first in the archive, before the entry that is refused or
    // that stops the job.
    QCOMPARE(tree.read("src/a.txt"), (root + "/src/a.txt").toUtf8());
    QVERIFY(!tree.exists(outside));
    // Matters for the second row, where z.txt follows the foreign folder: a file that may be
    // restored is not written any more once the job has stopped.
    QVERIFY(!tree.exists("src/z.txt"));
}

// A set whose password changed since: nothing is restored and the
// verification says which password it is about.
void tst_RestoreController::wrongPassword()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "secret"));
    QVERIFY(tree.folder("dest"));
    BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), QStringLiteral("ancien"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), set));
    set.Password = QStringLiteral("nouveau");
    // Only the set file changes. The archive from the first run keeps the old password, which the
    // new set no longer knows.
    QVERIFY(!WriteSetFile(tree.path("T.ksv"), set));

    RecordingView view;
    RestoreController session(view);
    // Listing still works, since the names in the archive can be read without the password. The
    // mismatch only shows when data has to be decrypted.
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{false, tree.path("out")}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Incomplete);
    QCOMPARE(view.infos.last(), QStringLiteral("Le mot de passe du set n'ouvre pas cette sauvegarde : rien n'a été restauré."));
    // The file must not exist at all, not even empty or filled with wrongly decrypted bytes.
    QVERIFY(!tree.exists("out" + tree.path("src/a.txt")));
    QCOMPARE(Leftovers(tree.root()), QStringList());

    RecordingView checks;
    VerifyController verify(checks);
    QVERIFY(verify.OpenSet(tree.path("T.ksv")));
    QVERIFY(verify.FindArchives());
    // The controller takes indexes into the archives found; 0 is the only one here.
    QVERIFY(RunSession(verify, [&] { verify.Verify({0}); }));
    QCOMPARE(verify.Outcome(), RestoreOutcome::Damaged);
    QCOMPARE(checks.checks.size(), 1);
    // The outcome is Damaged, as for a changed byte, so the state is what tells a wrong password
    // from a broken archive.
    QCOMPARE(checks.checks[0].state, State::WrongPassword);
    QVERIFY(checks.checks[0].text.endsWith(QStringLiteral(" : le mot de passe du set ne l'ouvre pas.")));
}

void tst_RestoreController::verifyFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("state");
    // A changed byte leaves the archive readable, so the file at fault can be named. A cut one
    // loses its end, where a zip keeps its central directory, and cannot be opened as a whole.
    QTest::newRow("a byte changed") << "byte" << QString() << int(State::Damaged);
    QTest::newRow("a byte changed, encrypted") << "byte" << QStringLiteral("pw") << int(State::Damaged);
    QTest::newRow("cut short") << "cut" << QString() << int(State::Unreadable);
}

// The newest archive damaged, the older one good: each verdict, the damaged
// file named, and the newest said plainly.
void tst_RestoreController::verifyFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(QString, password);
    QFETCH(int, state);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "premier fichier, intact"));
    QVERIFY(tree.file("src/b.txt", QByteArray("MARQUEUR-") + QByteArray(4000, 'b')));
    QVERIFY(tree.folder("dest"));
    // Compression index 3 stores the data as it is, which the search for the marker below needs.
    const BackupSet set = FolderSet(tree.path("src"), tree.path("dest"), password, 3);
    QVERIFY(WriteAndRun(tree.path("T.ksv"), set));
    // Nothing changes between the runs, so T01.zip and T02.zip hold the same two files and only
    // the damage can explain different verdicts.
    QVERIFY(WriteAndRun(tree.path("T.ksv"), set));
    const QString newest = tree.path("dest/T02.zip");
    QByteArray bytes = tree.read("dest/T02.zip");
    if (damage == u"byte") {
        // Stored data: the file's bytes as they are, or encrypted; a byte
        // in the middle of the second entry's data.
        const qsizetype at = password.isEmpty() ? bytes.indexOf("MARQUEUR-") + 100
                                                : bytes.indexOf(Stored(tree.path("src/b.txt")).toUtf8()) + 200;
        // In the plain row a missing marker gives -1 + 100 = 99 and fails here. In the encrypted
        // row the marker cannot be seen, so the search goes by the entry's name, which is not
        // encrypted, and 200 bytes lead past the header into the data.
        QVERIFY(at > 100);
        // The byte changes in place, "b" becoming "7", so all sizes and offsets stay valid.
        bytes[at] = char(bytes[at] ^ 0x55);
    } else {
        bytes.truncate(bytes.size() / 2);
    }
    {
        // The block closes the file, and so writes it out, before the controller opens the
        // archive.
        QFile f(newest);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    RecordingView view;
    VerifyController session(view);
    QVERIFY(session.OpenSet(tree.path("T.ksv")));
    QVERIFY(session.FindArchives());
    // Newest first, so checks[0] is the damaged T02.zip and checks[1] the good T01.zip.
    QVERIFY(RunSession(session, [&] { session.Verify({0, 1}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Damaged);
    QCOMPARE(view.checks.size(), 2);
    QCOMPARE(int(view.checks[0].state), state);
    QVERIFY(view.checks[0].newest);
    // Names are only expected for a damaged archive. Exactly one shows that the damage in b.txt
    // does not spread to a.txt.
    if (state == int(State::Damaged))
        QCOMPARE(view.checks[0].damagedFiles, QStringList{Stored(tree.path("src/b.txt"))});
    QCOMPARE(view.checks[1].state, State::Good);
    QVERIFY2(view.checks[1].text.endsWith(QStringLiteral(" : bonne, 2 fichiers vérifiés.")), qPrintable(view.checks[1].text));
    // The warning belongs to the newest archive, the one a user would restore from by default. An
    // older good one does not silence it.
    QVERIFY(view.infos.contains(QStringLiteral("Attention : la sauvegarde la plus récente, T02.zip, ne permet pas "
                                               "de restaurer vos fichiers. Exécutez de nouveau le set pour en faire "
                                               "une bonne.")));
    QCOMPARE(view.infos.last(), QStringLiteral("Vérification terminée : 1 sauvegarde sur 2 n'est pas bonne."));
}

// A file whose data is damaged in the archive is not restored, and the file
// on disk it would have replaced stays as it was.
void tst_RestoreController::damagedFileNeverReplacesOne()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/b.txt", QByteArray("MARQUEUR-") + QByteArray(4000, 'b')));
    QVERIFY(tree.file("src/c.txt", "sain"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteAndRun(tree.path("T.ksv"), FolderSet(tree.path("src"), tree.path("dest"), QString(), 3)));
    QByteArray bytes = tree.read("dest/T01.zip");
    // 100 bytes on is well inside the 4000 "b"s, so the damage touches the data and not the
    // headers.
    const qsizetype at = bytes.indexOf("MARQUEUR-") + 100;
    bytes[at] = char(bytes[at] ^ 0x55);
    QFile f(tree.path("dest/T01.zip"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // The archive must be complete on disk before the session opens it.
    f.close();
    QVERIFY(tree.file("src/b.txt", "ma version du jour"));
    // Missing on disk, c.txt can only come from the archive. It shows that the restore goes on
    // after the damaged file.
    QVERIFY(QFile::remove(tree.path("src/c.txt")));

    RecordingView view;
    // The user has agreed to replace everything, so only the check of the data can still protect
    // the file on disk.
    view.answers = {OverwriteAnswer::ReplaceAll};
    RestoreController session(view);
    QVERIFY(OpenAndList(session, tree.path("T.ksv")));
    QVERIFY(RunSession(session, [&] { session.Restore(AllFiles(session), RestoreTarget{}); }));
    QCOMPARE(session.Outcome(), RestoreOutcome::Incomplete);
    // For this to hold, the new data must be checked before it takes the place of the old file;
    // writing straight over b.txt would have destroyed it by the time the damage is noticed.
    QCOMPARE(tree.read("src/b.txt"), QByteArray("ma version du jour"));
    QCOMPARE(tree.read("src/c.txt"), QByteArray("sain"));
    QVERIFY2(view.messages.contains(QStringLiteral("« %1 » n'est pas restauré : ses données sont endommagées dans "
                                                   "la sauvegarde.")
                                        .arg(tree.path("src/b.txt"))),
             qPrintable(view.messages.join(u'\n')));
    QCOMPARE(view.infos.last(), QStringLiteral("Restauration incomplète : 1 fichier n'a pas pu être restauré."));
    // The data that failed the check is cleared away too, and not left under a temporary name.
    QCOMPARE(Leftovers(tree.root()), QStringList());
}

// A core application is enough, as the controllers talk to a view and to the bus without any
// window.
QTEST_GUILESS_MAIN(tst_RestoreController)
#include "tst_restorecontroller.moc"
