/*
 * Runs the rotation of a set's numbered zip archives against real files in a temporary folder and
 * checks what is left on disk, what the host was told and which number the next archive gets. Most
 * cases follow one path: files are created with chosen ages, the rotation, recovery or planning
 * call runs, and the folder is turned into a list of strings to compare. Contents carry the
 * original names, so a list shows which file ended up under which number. Other cases take the
 * ordering, the name recognition and the completeness check on their own. Planning and applying
 * are also driven separately, because a plan may be applied only after the new archive has been
 * written.
 */
#include "rotatearchives.h"
#include "setfiles.h"
#include "temptree.h"
#include "unprivileged.h"

#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Records what the rotation reports, in call order, so that a test can compare whole lists and
// notice an extra or missing message. A test sets acceptZipFile to false beforehand to play a host
// that refuses the archive name.
class Host : public RotationHost
{
public:
    void showInfo(const QString& text) override { infos << text; }
    bool setZipFile(const QString& path) override
    {
        // The path is noted before the answer is given, so a refused name appears in the list too.
        zipFiles << path;
        return acceptZipFile;
    }
    QStringList infos;
    QStringList zipFiles;
    bool acceptZipFile = true;
};

// A fixed UTC time keeps the ages independent of the clock and time zone of the machine. The
// helpers add whole minutes to it, far enough apart that the order of two files is never in doubt.
const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);

using brmtest::EmptyZip;

// Every file of the folder as "NAME=CONTENT" (each archive holds its first
// name; a complete archive shows as "zip:" and its comment), folders as
// "NAME/".
QStringList state(const brmtest::TempTree& tree)
{
    QStringList out;
    // The tests compare the result as an ordered list, so the expected lists must follow the order
    // in which the tree returns its entries. Names starting with a dot are part of it.
    for (const QString& name : tree.entries()) {
        // QFileInfo follows links, so a link to a folder is shown as a folder, with the slash.
        if (QFileInfo(tree.path(name)).isDir()) {
            out << name + u'/';
            continue;
        }
        if (!QFileInfo(tree.path(name)).isFile()) { // a pipe: never read
            out << name + u'|';
            continue;
        }
        const QByteArray bytes = tree.read(name);
        // An empty zip is just its end record: the signature PK 05 06, 22 bytes in all, then the
        // comment. Cutting at 22 therefore leaves the comment, which makeArchives sets to the
        // first name. Files from makeFiles hold plain text and are shown as they are.
        out << name + u'='
                + (bytes.startsWith("PK\x05\x06") ? QStringLiteral("zip:") + QString::fromUtf8(bytes.mid(22))
                                                    : QString::fromUtf8(bytes));
    }
    return out;
}

// Complete archives named in oldest-first order, one minute apart, each
// telling its first name in its comment.
bool makeArchives(brmtest::TempTree& tree, const QStringList& oldestFirst, int minutesFrom = 0)
{
    // The position in the list decides the age: entry 0 gets the base time, entry 2 gets it plus
    // 120 seconds. The numbers in the names play no part, which lets a test set names against
    // ages.
    for (int i = 0; i < oldestFirst.size(); ++i)
        if (!tree.file(oldestFirst[i], EmptyZip(oldestFirst[i].toUtf8()), kBase.addSecs(60 * (i + minutesFrom))))
            return false;
    return true;
}

// Files named in oldest-first order, one minute apart, each holding its name.
bool makeFiles(brmtest::TempTree& tree, const QStringList& oldestFirst)
{
    // The content is only the name, so these files are not valid zips. They serve the tests where
    // an archive counts by its name and time alone.
    for (int i = 0; i < oldestFirst.size(); ++i)
        if (!tree.file(oldestFirst[i], oldestFirst[i].toUtf8(), kBase.addSecs(60 * i)))
            return false;
    return true;
}

// The names of the folder in the order the system enumerates them.
QStringList enumerationOrder(const QString& folder)
{
    QStringList names;
    // A folder that can't be opened gives an empty list, which the caller catches by checking the
    // size. Reading through readdir keeps the raw order, where a sorted listing would hide what
    // the test needs.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    return names;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot named with _data fills the table whose
// rows the slot of the same name then runs through one by one. Every test that needs files builds
// its own temporary tree, so no test depends on the order of the slots.
class tst_RotateArchives : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void examples_data();
    void examples();
    void sweepOrder_data();
    void sweepOrder();
    void equalTimesOnDisk();
    void subSecondTimesCount();
    void missingDestination();
    void trailingSlash();
    void keepCountAbove99Refused();
    void leftoversPutBack_data();
    void leftoversPutBack();
    void blockedPlanChangesNothing_data();
    void blockedPlanChangesNothing();
    void asideCountsAsOldest_data();
    void asideCountsAsOldest();
    void looksComplete();
    void setNames_data();
    void setNames();
    void longSetNamesFit_data();
    void longSetNamesFit();
    void deleteFailureStopsAtOnce();
    void zipFileRefused();
    void planTouchesNothing();
    void applyAfterTheNewArchiveExists();
};

void tst_RotateArchives::examples_data()
{
    // In each row, result is the number given to the new archive: the archives kept plus one,
    // where at most keep - 1 old ones stay. Three archives with keep 3 leave two and give 3; two
    // archives with keep 9 both stay and also give 3.
    QTest::addColumn<QString>("setFile");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("before"); // oldest first
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("after");

    const QString travail = QStringLiteral("Travail.ksv");
    QTest::newRow("none") << travail << QStringList() << QStringList() << 3 << 1 << QStringList();
    QTest::newRow("one")
        << travail << QStringList() << QStringList{"Travail01.zip"} << 3 << 2
        << QStringList{"Travail01.zip=Travail01.zip"};
    QTest::newRow("three, oldest deleted")
        << travail << QStringList() << QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}
        << 3 << 3 << QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail03.zip"};
    // Gaps close because numbers are dealt again from 01 by age: 02 and 07 become 01 and 02, and
    // the new archive gets 03.
    QTest::newRow("a gap")
        << travail << QStringList() << QStringList{"Travail02.zip", "Travail07.zip"} << 3 << 3
        << QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail07.zip"};
    // With keep 1 the new archive is the only one to remain, so every old one goes and the number
    // is 1. The next two rows expect the same for zero and negative counts.
    QTest::newRow("keep 1")
        << travail << QStringList() << QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}
        << 1 << 1 << QStringList();
    QTest::newRow("keep 0 acts as 1")
        << travail << QStringList() << QStringList{"Travail01.zip", "Travail02.zip"} << 0 << 1
        << QStringList();
    QTest::newRow("keep -4 acts as 1")
        << travail << QStringList() << QStringList{"Travail05.zip"} << -4 << 1 << QStringList();
    QTest::newRow("keep above the count")
        << travail << QStringList() << QStringList{"Travail03.zip", "Travail05.zip"} << 9 << 3
        << QStringList{"Travail01.zip=Travail03.zip", "Travail02.zip=Travail05.zip"};
    QStringList nine;
    for (int i = 1; i <= 9; ++i)
        nine << QStringLiteral("Travail0%1.zip").arg(i);
    // Lowering the count deletes several archives in one run: of nine, the seven oldest go and 08
    // and 09 become 01 and 02.
    QTest::newRow("keep lowered from 9 to 3")
        << travail << QStringList() << nine << 3 << 3
        << QStringList{"Travail01.zip=Travail08.zip", "Travail02.zip=Travail09.zip"};
    // Age comes from the file time, not from the number: 03 is the older file here, so it becomes
    // 01 and the former 01 becomes 02. The two names trade places, which a direct rename could not
    // do without overwriting one of them.
    QTest::newRow("numbers against times")
        << travail << QStringList() << QStringList{"Travail03.zip", "Travail01.zip"} << 3 << 3
        << QStringList{"Travail01.zip=Travail03.zip", "Travail02.zip=Travail01.zip"};
    // Names match in any letter case. A renumbered file keeps its own spelling of the set name,
    // but its extension is written in lower case.
    QTest::newRow("upper-case names")
        << travail << QStringList() << QStringList{"TRAVAIL01.ZIP", "Travail02.Zip"} << 3 << 3
        << QStringList{"TRAVAIL01.zip=TRAVAIL01.ZIP", "Travail02.zip=Travail02.Zip"};
    // Just one of these eight names belongs to the set, so the result is 2. One digit, three
    // digits, a prefix, a leading dot or anything after the extension takes a file out of the
    // count and leaves it alone.
    QTest::newRow("other names untouched")
        << travail << QStringList()
        << QStringList{"Travail01.zip", "Autre01.zip", "Travail1.zip", "Travail001.zip",
                       "Travail01.zip.bak", ".Travail01.zip", "Travail01.zipx", "XTravail01.zip"}
        << 3 << 2
        << QStringList{".Travail01.zip=.Travail01.zip", "Autre01.zip=Autre01.zip",
                       "Travail001.zip=Travail001.zip", "Travail01.zip=Travail01.zip",
                       "Travail01.zip.bak=Travail01.zip.bak", "Travail01.zipx=Travail01.zipx",
                       "Travail1.zip=Travail1.zip", "XTravail01.zip=XTravail01.zip"};
    // Generation numbers are two decimal digits: names the user gave are not
    // the set's, whatever the two characters.
    QTest::newRow("two characters that are no number")
        << travail << QStringList()
        << QStringList{"Travailab.zip", "Travail é.zip", "Travail-1.zip", "Travail 1.zip", "Travail1a.zip"} << 1
        << 1
        << QStringList{"Travail 1.zip=Travail 1.zip", "Travail é.zip=Travail é.zip", "Travail-1.zip=Travail-1.zip",
                       "Travail1a.zip=Travail1a.zip", "Travailab.zip=Travailab.zip"};
    // A check that accepts any Unicode digit would take the first name for number 01. With keep 1
    // it would then be deleted, so its survival shows that ASCII digits alone count.
    QTest::newRow("other digits than ASCII")
        << travail << QStringList() << QStringList{"Travail٠١.zip", "Travail01.zip"} << 1 << 1
        << QStringList{"Travail٠١.zip=Travail٠١.zip"};
    // A folder is neither counted nor renamed, even with a fitting name. Its number 05 is not
    // needed by this rotation, so it does not block it either.
    QTest::newRow("sub-folder named like an archive")
        << travail << QStringList{"Travail05.zip"} << QStringList{"Travail01.zip"} << 3 << 2
        << QStringList{"Travail01.zip=Travail01.zip", "Travail05.zip/"};
    // Travail01.zip is the oldest file on purpose. If the star worked as a wildcard, there would
    // be three archives for keep 3 and this one would be deleted.
    QTest::newRow("set name with a wildcard matched literally")
        << QStringLiteral("Tr*.ksv") << QStringList()
        << QStringList{"Travail01.zip", "Tr*01.zip", "TR*02.zip"} << 3 << 3
        << QStringList{"TR*02.zip=TR*02.zip", "Tr*01.zip=Tr*01.zip", "Travail01.zip=Travail01.zip"};
    // Only the last extension is cut from the set file's name, giving Mon.set. Cutting at the
    // first dot would give Mon and pick the wrong file.
    QTest::newRow("set name with dots")
        << QStringLiteral("Mon.set.ksv") << QStringList() << QStringList{"Mon.set01.zip", "Mon01.zip"}
        << 3 << 2 << QStringList{"Mon.set01.zip=Mon.set01.zip", "Mon01.zip=Mon01.zip"};
    QTest::newRow("Sans Titre")
        << QStringLiteral("Sans Titre.ksv") << QStringList() << QStringList{"Sans Titre04.zip"} << 3
        << 2 << QStringList{"Sans Titre01.zip=Sans Titre04.zip"};
}

void tst_RotateArchives::examples()
{
    QFETCH(QString, setFile);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, before);
    QFETCH(int, keep);
    QFETCH(int, result);
    QFETCH(QStringList, after);

    brmtest::TempTree tree;
    for (const QString& f : folders)
        QVERIFY(tree.folder(f));
    QVERIFY(makeFiles(tree, before));
    Host host;
    QCOMPARE(RotateArchives(tree.root(), setFile, keep, &host), result);
    QCOMPARE(state(tree), after);
    // Removes the four characters of .ksv. Every set file in the table ends that way.
    const QString base = setFile.chopped(4);
    // The host must be given exactly one path, with the number padded to two digits, so 3 becomes
    // 03. It uses the spelling of the set file's name, even where the archives on disk are in
    // capitals.
    QCOMPARE(host.zipFiles, QStringList{tree.path(base + QStringLiteral("%1.zip").arg(result, 2, 10, QChar(u'0')))});
    // Busy is the only message of a run that succeeds; anything more would mean a failure was
    // reported.
    QCOMPARE(host.infos, QStringList{RotationText::Busy});
}

void tst_RotateArchives::sweepOrder_data()
{
    // The times are listed in the order found and the expected values are positions in that list,
    // newest first.
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QList<qint64>{} << QList<int>{};
    QTest::newRow("newest first") << QList<qint64>{1, 2, 3} << QList<int>{2, 1, 0};
    QTest::newRow("already ordered") << QList<qint64>{3, 2, 1} << QList<int>{0, 1, 2};
    // Equal times do not simply keep their found order. After position 1 the order goes on to
    // position 2 and only then comes back to 0, whereas a stable sort by falling time would give
    // 1, 0, 2.
    QTest::newRow("B newest, A and C equal: B, C, A") << QList<qint64>{5, 9, 5} << QList<int>{1, 2, 0};
    QTest::newRow("all equal keep found order") << QList<qint64>{4, 4, 4} << QList<int>{0, 1, 2};
    // Both 3s come first, positions 1 and 3, then a new pass from the start takes the 2 at
    // position 0 and the 1 at position 2.
    QTest::newRow("two sweeps") << QList<qint64>{2, 3, 1, 3} << QList<int>{1, 3, 0, 2};
    QTest::newRow("a sweep takes what follows") << QList<qint64>{1, 3, 2} << QList<int>{1, 2, 0};
}

void tst_RotateArchives::sweepOrder()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QList<int>, expected);
    QCOMPARE(SweepOrder(times), expected);
}

// The found order is the system's enumeration order: give the files their
// times by that order, so that the first found (A) and the third (C) share
// a time older than the second's (B).
void tst_RotateArchives::equalTimesOnDisk()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    // The order is read from the disk because it depends on the file system. Setting the times
    // afterwards changes no directory entry, so the order should still hold when the rotation
    // lists the folder.
    const QStringList found = enumerationOrder(tree.root());
    QCOMPARE(found.size(), 3);
    QVERIFY(tree.setMTime(found[0], kBase));
    QVERIFY(tree.setMTime(found[1], kBase.addSecs(60)));
    QVERIFY(tree.setMTime(found[2], kBase));
    Host host;
    // With keep 4 nothing is deleted, so the place of all three files stays visible.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 4, &host), 4);
    // Ordered B, C, A: B becomes 03, C 02, A 01.
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=" + found[0], "Travail02.zip=" + found[2],
                                       "Travail03.zip=" + found[1]}));
}

void tst_RotateArchives::subSecondTimesCount()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip"}));
    // Travail01 a quarter of a second newer than Travail02.
    const QByteArray p1 = QFile::encodeName(tree.path("Travail01.zip"));
    const QByteArray p2 = QFile::encodeName(tree.path("Travail02.zip"));
    // The first entry of the pair is the access time and the second the modification time;
    // 250000000 nanoseconds is a quarter of a second. If the rotation compared whole seconds only,
    // the two files would tie and the result would depend on the listing order.
    struct timespec t[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    QCOMPARE(::utimensat(AT_FDCWD, p1.constData(), t, 0), 0);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, p2.constData(), t, 0), 0);
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 3);
    // The names trade places: the file from 01 is the newer one by the fraction and so gets 02.
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail01.zip"}));
}

void tst_RotateArchives::missingDestination()
{
    brmtest::TempTree tree;
    const QString dest = tree.path(QStringLiteral("absent"));
    const RotationPlan plan = PlanRotation(dest, QStringLiteral("Travail.ksv"), 3);
    QVERIFY(plan.ok());
    // A missing folder is not an error for the plan. It stays valid with number 1, and searched is
    // false to tell this case from a folder that was looked through and held no archives.
    QVERIFY(!plan.searched);
    QCOMPARE(plan.number, 1);
    QCOMPARE(plan.newArchive, dest + QStringLiteral("/Travail01.zip"));
    Host host;
    QCOMPARE(RotateArchives(dest, QStringLiteral("Travail.ksv"), 3, &host), 1);
    QCOMPARE(host.zipFiles, QStringList{dest + QStringLiteral("/Travail01.zip")});
    QCOMPARE(host.infos, QStringList{RotationText::Busy});
    // The rotation must not create the folder itself.
    QVERIFY(!tree.exists(QStringLiteral("absent")));
}

void tst_RotateArchives::trailingSlash()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail04.zip"}));
    Host host;
    // The slash at the end must not be doubled in the path handed to the host, which is compared
    // as text below.
    QCOMPARE(RotateArchives(tree.root() + u'/', QStringLiteral("Travail.ksv"), 3, &host), 2);
    QCOMPARE(host.zipFiles, QStringList{tree.path(QStringLiteral("Travail02.zip"))});
    QCOMPARE(state(tree), QStringList{"Travail01.zip=Travail04.zip"});
}

void tst_RotateArchives::keepCountAbove99Refused()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip"}));
    Host host;
    // Archive numbers have two digits, so 99 is the largest count accepted. 100 is refused with 0
    // before any file is changed or any name is given to the host.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 100, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::KeepCountTooLarge(100)}));
    QVERIFY(host.infos.last().contains(QStringLiteral("100")));
    QVERIFY(host.zipFiles.isEmpty());
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail01.zip", "Travail02.zip=Travail02.zip"}));
    // The limit itself works: two archives stay and the new one gets 3.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 99, &host), 3);
}

// What a renumbering killed half way leaves: archives under intermediate
// names, counted with the others by their times, and put back from 01 (the
// oldest) before anything else; a name of that form that holds no complete
// archive is left as it is, and the renumbering takes another name.
void tst_RotateArchives::leftoversPutBack_data()
{
    QTest::addColumn<QStringList>("archives"); // oldest first
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("messages");
    // Here 02 and 03 had been moved out of the way but not yet given their new numbers. Both come
    // back in order of age, and each one produces a message.
    QTest::newRow("killed after the first pass")
        << QStringList{"Travail01.zip", "Travail02.zi_", "Travail03.zi_"} << QStringList()
        << QStringList{"Travail01.zip=zip:Travail01.zip", "Travail02.zip=zip:Travail02.zi_",
                       "Travail03.zip=zip:Travail03.zi_"}
        << 2;
    // The intermediate file and the finished archive share number 02. The intermediate is older,
    // so it gets 01 and nothing is overwritten.
    QTest::newRow("killed in the second pass")
        << QStringList{"Travail02.zi_", "Travail02.zip"} << QStringList()
        << QStringList{"Travail01.zip=zip:Travail02.zi_", "Travail02.zip=zip:Travail02.zip"} << 1;
    // Putting back renumbers ordinary archives as well: Travail01.zip is newer and moves to 02.
    // Only the intermediate is reported, hence one message.
    QTest::newRow("upper case, any number")
        << QStringList{"TRAVAIL07.ZI_", "Travail01.zip"} << QStringList()
        << QStringList{"TRAVAIL01.zip=zip:TRAVAIL07.ZI_", "Travail02.zip=zip:Travail01.zip"} << 1;
    // The text file under 01.zi_ stays where it is and is still reported, which makes two messages
    // together with the archive put back from 02.zi_.
    QTest::newRow("an intermediate name without a complete archive")
        << QStringList{"Travail01.zip", "Travail02.zi_"} << QStringList{"Travail01.zi_"}
        << QStringList{"Travail01.zi_=pas une archive", "Travail01.zip=zip:Travail01.zip",
                       "Travail02.zip=zip:Travail02.zi_"}
        << 2;
    // A working copy is deleted and the deletion reported. The next row differs in that its
    // temporary file holds a complete archive, so it is kept without a message.
    QTest::newRow("the zip library's working copy of a run that died")
        << QStringList{"Travail01.zip"} << QStringList{"Travail02.zip.en-cours-abc123.Xy9Zq0"}
        << QStringList{"Travail01.zip=zip:Travail01.zip"} << 1;
    QTest::newRow("a complete temporary archive stays until a new one is complete")
        << QStringList{"Travail01.zip", "Travail02.zip.en-cours-abc123"} << QStringList()
        << QStringList{"Travail01.zip=zip:Travail01.zip",
                       "Travail02.zip.en-cours-abc123=zip:Travail02.zip.en-cours-abc123"}
        << 0;
}

void tst_RotateArchives::leftoversPutBack()
{
    QFETCH(QStringList, archives);
    QFETCH(QStringList, others);
    QFETCH(QStringList, after);
    QFETCH(int, messages);
    brmtest::TempTree tree;
    QVERIFY(makeArchives(tree, archives));
    for (const QString& name : others)
        QVERIFY(tree.file(name, "pas une archive"));
    QStringList lines;
    QVERIFY(RecoverLeftovers(tree.root(), QStringLiteral("Travail"), lines));
    QCOMPARE(state(tree), after);
    QCOMPARE(lines.size(), messages);
    // Each intermediate and each file removed is named.
    for (const QString& name : archives + others)
        if (name.endsWith(u'_') || (others.contains(name) && !tree.exists(name)))
            QVERIFY2(lines.join(u'\n').contains(tree.path(name)), qPrintable(name));
    // Nothing is left for the next recovery.
    lines.clear();
    QVERIFY(RecoverLeftovers(tree.root(), QStringLiteral("Travail"), lines));
    // A second run reports again only the intermediates that could not be put back. The equals
    // sign in the filter ties the match to the current name; without it, a restored archive whose
    // comment tells of its former .zi_ name would be counted too.
    QCOMPARE(lines.size(), after.filter(u"zi_=").size());
    QCOMPARE(state(tree), after);
}

// A name the plan needs taken by something that is not an archive of the
// set: the plan names it and nothing changes.
void tst_RotateArchives::blockedPlanChangesNothing_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("keep");
    // With keep 5 all three archives stay and move to 01, 02 and 03, so the new one needs 04,
    // which the folder holds.
    QTest::newRow("a folder under the new archive's name") << "Travail04.zip" << "folder" << 5;
    // With keep 3 the oldest archive goes, 05 becomes 01 and 06 becomes 02. This row blocks the
    // first of those targets and the next row the second.
    QTest::newRow("a link to a folder under a renamed archive's name") << "Travail01.zip" << "link" << 3;
    QTest::newRow("a named pipe") << "Travail02.zip" << "fifo" << 3;
}

void tst_RotateArchives::blockedPlanChangesNothing()
{
    QFETCH(QString, blocker);
    QFETCH(QString, kind);
    QFETCH(int, keep);
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("elsewhere")));
    QVERIFY(makeArchives(tree, {"Travail03.zip", "Travail05.zip", "Travail06.zip"}));
    const QString path = tree.path(blocker);
    if (kind == "folder")
        QVERIFY(tree.folder(blocker));
    else if (kind == "link")
        QVERIFY(QFile::link(tree.path(QStringLiteral("elsewhere")), path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QStringList before = state(tree);
    const RotationPlan plan = PlanRotation(tree.root(), QStringLiteral("Travail.ksv"), keep);
    QVERIFY(!plan.ok());
    QCOMPARE(plan.blocker, path);
    QCOMPARE(plan.error, RotationText::Blocked(path));
    QVERIFY(plan.error.contains(path));
    QString message;
    // A plan that is not ok must be turned down by the apply step as well, so a caller that
    // skipped the check still changes nothing.
    QVERIFY(!ApplyRotation(plan, message));
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), keep, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::Blocked(path)}));
    // Archive 03 is due for deletion in the rows with keep 3. Finding it still there shows that
    // the block is noticed before the first deletion, not half way through.
    QCOMPARE(state(tree), before);
}

// Archives kept apart after a failed renumbering count with the others: the
// first to go beyond the keep count, then numbered by age with what is kept.
void tst_RotateArchives::asideCountsAsOldest_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("after");
    const QString aside1 = QStringLiteral("Travail - nouvelle sauvegarde du 2024-03-01 10.05.00.zip");
    const QString aside2 = QStringLiteral("Travail - nouvelle sauvegarde du 2024-03-01 10.06.00 (2).zip");
    QTest::newRow("renumbered by age") << 5
                                       << QStringList{"Travail01.zip=zip:Travail01.zip", "Travail02.zip=zip:Travail02.zip",
                                                      "Travail03.zip=zip:" + aside1, "Travail04.zip=zip:" + aside2};
    // By file time the two kept apart are the newest of the four, yet they are the ones deleted
    // when only two may stay.
    QTest::newRow("deleted first") << 3
                                   << QStringList{"Travail01.zip=zip:Travail01.zip", "Travail02.zip=zip:Travail02.zip"};
    // One archive has to go to leave three. It is taken from those kept apart, and among them the
    // older one goes first.
    QTest::newRow("the older aside deleted, the other renumbered")
        << 4 << QStringList{"Travail01.zip=zip:Travail01.zip", "Travail02.zip=zip:Travail02.zip",
                            "Travail03.zip=zip:" + aside2};
}

void tst_RotateArchives::asideCountsAsOldest()
{
    QFETCH(int, keep);
    QFETCH(QStringList, after);
    brmtest::TempTree tree;
    QVERIFY(makeArchives(tree, {"Travail01.zip", "Travail02.zip",
                                "Travail - nouvelle sauvegarde du 2024-03-01 10.05.00.zip",
                                "Travail - nouvelle sauvegarde du 2024-03-01 10.06.00 (2).zip"}));
    Host host;
    // The result equals keep in every row because four archives are enough to fill all keep - 1
    // places: with keep 5 all four stay and the new one is the fifth.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), keep, &host), keep);
    QCOMPARE(state(tree), after);
}

// The quick check of an archive's end: archives of Info-ZIP's zip (Zip64 too)
// pass, the same cut short or with bytes added after it do not.
void tst_RotateArchives::looksComplete()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("a.txt"), QByteArray(5000, 'a')));
    QVERIFY(tree.file(QStringLiteral("b.txt"), "b"));
    // The option -fz makes the zip tool write Zip64 structures even for small files, so both forms
    // of archive ending are tried. The zip program has to be installed for this test.
    for (const QString& args : {QStringLiteral("-q"), QStringLiteral("-q -fz")}) {
        QProcess zip;
        zip.setWorkingDirectory(tree.root());
        zip.start(QStringLiteral("zip"), args.split(u' ') + QStringList{"z.zip", "a.txt", "b.txt"});
        QVERIFY(zip.waitForFinished(10000));
        QCOMPARE(zip.exitCode(), 0);
        const QByteArray whole = tree.read(QStringLiteral("z.zip"));
        QVERIFY(SetFiles::LooksComplete(tree.path(QStringLiteral("z.zip"))));
        // The end record without a comment is 22 bytes long. Cutting 1 or 10 bytes leaves it
        // damaged, 23 removes it together with the byte before it, and half the file takes away
        // far more.
        for (const qsizetype cut : {qsizetype(1), qsizetype(10), qsizetype(23), whole.size() / 2}) {
            QVERIFY(tree.file(QStringLiteral("cut.zip"), whole.left(whole.size() - cut)));
            QVERIFY2(!SetFiles::LooksComplete(tree.path(QStringLiteral("cut.zip"))), qPrintable(args));
        }
        // Given an existing archive, zip would update it, so the file is removed to have the
        // second round start afresh.
        QVERIFY(QFile::remove(tree.path(QStringLiteral("z.zip"))));
    }
    QVERIFY(tree.file(QStringLiteral("empty.zip"), EmptyZip("")));
    QVERIFY(SetFiles::LooksComplete(tree.path(QStringLiteral("empty.zip"))));
    // Beginning with the letters PK is not enough to pass.
    QVERIFY(tree.file(QStringLiteral("text.zip"), "PK pas une archive"));
    QVERIFY(!SetFiles::LooksComplete(tree.path(QStringLiteral("text.zip"))));
    QVERIFY(!SetFiles::LooksComplete(tree.path(QStringLiteral("absent.zip"))));
    // A folder, like the missing file above, gives a plain false.
    QVERIFY(!SetFiles::LooksComplete(tree.root()));
}

// The names of the set: only those, in any letter case of the set name;
// another set whose name begins with this one's keeps its own.
void tst_RotateArchives::setNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    using SetFiles::Kind;
    QTest::newRow("generation") << "Travail07.zip" << int(Kind::Generation) << 7;
    QTest::newRow("generation in capitals") << "TRAVAIL07.ZIP" << int(Kind::Generation) << 7;
    // Zero is a valid number for recognition, although numbering starts at 01.
    QTest::newRow("generation 00") << "Travail00.zip" << int(Kind::Generation) << 0;
    QTest::newRow("three digits") << "Travail007.zip" << int(Kind::Other) << -1;
    QTest::newRow("one digit") << "Travail7.zip" << int(Kind::Other) << -1;
    // This is generation 07 of a set called Travail2. Reading 207 as a number of Travail would mix
    // the two sets.
    QTest::newRow("another set's") << "Travail207.zip" << int(Kind::Other) << -1;
    QTest::newRow("intermediate") << "Travail07.zi_" << int(Kind::Intermediate) << 7;
    QTest::newRow("temporary") << "Travail07.zip.en-cours-a1b2c3" << int(Kind::Temporary) << 7;
    QTest::newRow("the library's working copy") << "Travail07.zip.en-cours-a1b2c3.Ab12Cd"
                                                << int(Kind::EngineTemporary) << 7;
    // The tag has four characters here against six in the rows above, and the name is then not
    // taken as one of the set's.
    QTest::newRow("temporary with a short tag") << "Travail07.zip.en-cours-a1b2" << int(Kind::Other) << -1;
    QTest::newRow("aside") << "Travail - nouvelle sauvegarde du 2024-03-01 10.05.00.zip" << int(Kind::Aside) << -1;
    QTest::newRow("aside, second of its second")
        << "Travail - nouvelle sauvegarde du 2024-03-01 10.05.00 (2).zip" << int(Kind::Aside) << -1;
    QTest::newRow("aside without a time") << "Travail - nouvelle sauvegarde du jour.zip" << int(Kind::Other) << -1;
    QTest::newRow("lock") << ".travail.lock" << int(Kind::Lock) << -1;
    QTest::newRow("backup of an archive") << "Travail01.zip.bak" << int(Kind::Other) << -1;
}

void tst_RotateArchives::setNames()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(int, number);
    brmtest::TempTree tree;
    const SetFiles::Names names(tree.root(), QStringLiteral("Travail"));
    // The start value is one that no row expects, so the test also shows that kindOf writes the
    // number in every case, with -1 for names that have none.
    int found = -2;
    QCOMPARE(int(names.kindOf(name, &found)), kind);
    QCOMPARE(found, number);
}

// A set name that leaves no room in the 255-byte name limit for the longer
// names: they take a shorter form of it, every one fits and is still told
// apart as the set's, and another set of the same first bytes keeps its own.
void tst_RotateArchives::longSetNamesFit_data()
{
    QTest::addColumn<QString>("base");
    // 249 bytes are the most that fit a numbered archive: 99.zip adds 6 and makes 255. A temporary
    // name adds 22 and would reach 271, so the set name has to be shortened there.
    QTest::newRow("249 ASCII bytes") << QString(249, u'L');
    // 124 letters of two bytes and one x make 249 bytes in only 125 characters, so a limit counted
    // in characters would let names grow too long.
    QTest::newRow("249 bytes of two-byte letters") << QString(124, u'é') + u'x';
    // 60 characters of four bytes and two letters make 242 bytes. Each of these characters takes
    // two QChar units, so a cut at an arbitrary unit could split one.
    QTest::newRow("four-byte characters") << QString::fromUtf8(QByteArray(60 * 4, 'x')).replace(
        QStringLiteral("xxxx"), QStringLiteral("😀")) + QStringLiteral("ab");
}

void tst_RotateArchives::longSetNamesFit()
{
    QFETCH(QString, base);
    brmtest::TempTree tree;
    const SetFiles::Names names(tree.root(), base);
    QVERIFY(QFileInfo(names.generation(1)).fileName().toUtf8().size() <= 255);
    const QStringList made{names.generation(99), names.intermediate(99), names.temporary(99, "abc123"),
                           names.temporary(99, "abc123") + ".Ab12Cd", names.aside("2024-03-01 10.05.00", 99),
                           names.lock()};
    const QList<SetFiles::Kind> kinds{SetFiles::Kind::Generation, SetFiles::Kind::Intermediate,
                                      SetFiles::Kind::Temporary,  SetFiles::Kind::EngineTemporary,
                                      SetFiles::Kind::Aside,      SetFiles::Kind::Lock};
    // This set differs from the first only in its last two characters. A set name merely cut short
    // would read the same for both, so the shortened form must carry something that tells them
    // apart.
    const SetFiles::Names other(tree.root(), base.chopped(2) + QStringLiteral("zz"));
    for (qsizetype i = 0; i < made.size(); ++i) {
        const QString name = QFileInfo(made[i]).fileName();
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
        // Creating the file proves that the file system accepts the name, beyond the byte count
        // above.
        QVERIFY2(tree.file(name, "x"), qPrintable(name));
        QCOMPARE(int(names.kindOf(name)), int(kinds[i]));
        QCOMPARE(int(other.kindOf(name)), int(SetFiles::Kind::Other));
    }
}

void tst_RotateArchives::deleteFailureStopsAtOnce()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    // Deleting or renaming a file needs write access to its folder, so taking that away makes the
    // first deletion fail. Others keep read and search access so that the folder can still be
    // listed.
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    Host host;
    int result = -1;
    {
        // Permission bits do not stop root, so the call runs inside this scope. The result is
        // stored and checked later because a failing QCOMPARE leaves the function at once, before
        // write access is given back.
        brmtest::Unprivileged user;
        result = RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 2, &host);
    }
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner));
    QCOMPARE(result, 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));
    // Keep 2 asks for two deletions and one rename. None of them may happen once the first
    // deletion has failed.
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail01.zip", "Travail02.zip=Travail02.zip",
                                       "Travail03.zip=Travail03.zip"}));
}

void tst_RotateArchives::zipFileRefused()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip"}));
    Host host;
    host.acceptZipFile = false;
    // The rotation returns 0 when the host refuses the name, even though the archives themselves
    // gave no trouble.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));

    Host absent;
    absent.acceptZipFile = false;
    QCOMPARE(RotateArchives(tree.path(QStringLiteral("absent")), QStringLiteral("Travail.ksv"), 3, &absent), 0);
    // The message depends on the folder: the same refusal is reported as a failed search when the
    // folder does not exist, and as failed access when it does.
    QCOMPARE(absent.infos, (QStringList{RotationText::Busy, RotationText::SearchFailed}));
}

void tst_RotateArchives::planTouchesNothing()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    const QStringList before = state(tree);
    const RotationPlan plan = PlanRotation(tree.root(), QStringLiteral("Travail.ksv"), 3);
    QVERIFY(plan.ok());
    QVERIFY(plan.searched);
    QVERIFY(plan.error.isEmpty());
    QCOMPARE(state(tree), before);
    QCOMPARE(plan.folder, tree.root());
    QCOMPARE(plan.base, QStringLiteral("Travail"));
    QCOMPARE(plan.number, 3);
    QCOMPARE(plan.newArchive, tree.path(QStringLiteral("Travail03.zip")));
    QCOMPARE(plan.deletions, QStringList{tree.path(QStringLiteral("Travail01.zip"))});
    // Renames run from the newest to the oldest. Each has a name to pass through, built from the
    // number the file had before, so 03 goes through 03.zi_ to 02.
    QCOMPARE(plan.renames.size(), 2);
    QCOMPARE(plan.renames[0].from, tree.path(QStringLiteral("Travail03.zip")));
    QCOMPARE(plan.renames[0].through, tree.path(QStringLiteral("Travail03.zi_")));
    QCOMPARE(plan.renames[0].to, tree.path(QStringLiteral("Travail02.zip")));
    QCOMPARE(plan.renames[1].from, tree.path(QStringLiteral("Travail02.zip")));
    QCOMPARE(plan.renames[1].to, tree.path(QStringLiteral("Travail01.zip")));

    QString message = QStringLiteral("x");
    const RotationPlan refused = PlanRotation(tree.root(), QStringLiteral("Travail.ksv"), 120);
    QVERIFY(!refused.ok());
    // The count of 120 makes the plan invalid, and applying it must leave the folder as it was.
    QVERIFY(!ApplyRotation(refused, message));
    QCOMPARE(state(tree), before);
}

// The run writes the new archive under a name of its own first and applies
// the plan once it is complete; the final names are those of a rotation made
// beforehand.
void tst_RotateArchives::applyAfterTheNewArchiveExists()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    const RotationPlan plan = PlanRotation(tree.root(), QStringLiteral("Travail.ksv"), 3);
    QVERIFY(plan.ok());
    // The temporary file appears after the plan was made, and its name does not have the form of a
    // numbered archive, so applying the plan leaves it in place.
    QVERIFY(tree.file(QStringLiteral(".Travail-nouveau.tmp"), "new"));
    QString message;
    QVERIFY(ApplyRotation(plan, message));
    QVERIFY(message.isEmpty());
    // QFile::rename does not replace an existing file. It succeeds only because applying the plan
    // has moved the former 03 away and left that name free.
    QVERIFY(QFile::rename(tree.path(QStringLiteral(".Travail-nouveau.tmp")), plan.newArchive));
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail03.zip",
                                       "Travail03.zip=new"}));
}

// The generated main creates no application object, so no test can count on a running event loop;
// the one that starts a process uses the blocking wait. The moc output has to be included below
// because the class with Q_OBJECT is declared in a source file.
QTEST_APPLESS_MAIN(tst_RotateArchives)
#include "tst_rotatearchives.moc"
