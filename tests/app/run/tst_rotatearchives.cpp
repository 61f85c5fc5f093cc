#include "rotatearchives.h"
#include "temptree.h"
#include "unprivileged.h"

#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class Host : public RotationHost
{
public:
    void showInfo(const QString& text) override { infos << text; }
    bool setZipFile(const QString& path) override
    {
        zipFiles << path;
        return acceptZipFile;
    }
    QStringList infos;
    QStringList zipFiles;
    bool acceptZipFile = true;
};

const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);

// Every file of the folder as "NAME=CONTENT" (each archive holds its first
// name), folders as "NAME/".
QStringList state(const brmtest::TempTree& tree)
{
    QStringList out;
    for (const QString& name : tree.entries()) {
        if (QFileInfo(tree.path(name)).isDir())
            out << name + u'/';
        else
            out << name + u'=' + QString::fromUtf8(tree.read(name));
    }
    return out;
}

// Files named in oldest-first order, one minute apart, each holding its name.
bool makeFiles(brmtest::TempTree& tree, const QStringList& oldestFirst)
{
    for (int i = 0; i < oldestFirst.size(); ++i)
        if (!tree.file(oldestFirst[i], oldestFirst[i].toUtf8(), kBase.addSecs(60 * i)))
            return false;
    return true;
}

// The names of the folder in the order the system enumerates them.
QStringList enumerationOrder(const QString& folder)
{
    QStringList names;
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
    void leftoverUnderscoreFails();
    void secondPhaseNeverReplaces();
    void deleteFailureStopsAtOnce();
    void zipFileRefused();
    void planTouchesNothing();
    void applyAfterTheNewArchiveExists();
};

void tst_RotateArchives::examples_data()
{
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
    QTest::newRow("a gap")
        << travail << QStringList() << QStringList{"Travail02.zip", "Travail07.zip"} << 3 << 3
        << QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail07.zip"};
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
    QTest::newRow("keep lowered from 9 to 3")
        << travail << QStringList() << nine << 3 << 3
        << QStringList{"Travail01.zip=Travail08.zip", "Travail02.zip=Travail09.zip"};
    QTest::newRow("numbers against times")
        << travail << QStringList() << QStringList{"Travail03.zip", "Travail01.zip"} << 3 << 3
        << QStringList{"Travail01.zip=Travail03.zip", "Travail02.zip=Travail01.zip"};
    QTest::newRow("upper-case names")
        << travail << QStringList() << QStringList{"TRAVAIL01.ZIP", "Travail02.Zip"} << 3 << 3
        << QStringList{"TRAVAIL01.zip=TRAVAIL01.ZIP", "Travail02.zip=Travail02.Zip"};
    QTest::newRow("other names untouched")
        << travail << QStringList()
        << QStringList{"Travail01.zip", "Autre01.zip", "Travail1.zip", "Travail001.zip",
                       "Travail01.zip.bak", ".Travail01.zip", "Travail01.zipx", "XTravail01.zip"}
        << 3 << 2
        << QStringList{".Travail01.zip=.Travail01.zip", "Autre01.zip=Autre01.zip",
                       "Travail001.zip=Travail001.zip", "Travail01.zip=Travail01.zip",
                       "Travail01.zip.bak=Travail01.zip.bak", "Travail01.zipx=Travail01.zipx",
                       "Travail1.zip=Travail1.zip", "XTravail01.zip=XTravail01.zip"};
    QTest::newRow("any two characters")
        << travail << QStringList() << QStringList{"Travailab.zip", "Travail é.zip"} << 3 << 3
        << QStringList{"Travail01.zip=Travailab.zip", "Travail02.zip=Travail é.zip"};
    QTest::newRow("sub-folder named like an archive")
        << travail << QStringList{"Travail05.zip"} << QStringList{"Travail01.zip"} << 3 << 2
        << QStringList{"Travail01.zip=Travail01.zip", "Travail05.zip/"};
    QTest::newRow("set name with a wildcard matched literally")
        << QStringLiteral("Tr*.ksv") << QStringList()
        << QStringList{"Travail01.zip", "Tr*01.zip", "TR*02.zip"} << 3 << 3
        << QStringList{"TR*02.zip=TR*02.zip", "Tr*01.zip=Tr*01.zip", "Travail01.zip=Travail01.zip"};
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
    const QString base = setFile.chopped(4);
    QCOMPARE(host.zipFiles, QStringList{tree.path(base + QStringLiteral("%1.zip").arg(result, 2, 10, QChar(u'0')))});
    QCOMPARE(host.infos, QStringList{RotationText::Busy});
}

void tst_RotateArchives::sweepOrder_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QList<qint64>{} << QList<int>{};
    QTest::newRow("newest first") << QList<qint64>{1, 2, 3} << QList<int>{2, 1, 0};
    QTest::newRow("already ordered") << QList<qint64>{3, 2, 1} << QList<int>{0, 1, 2};
    QTest::newRow("B newest, A and C equal: B, C, A") << QList<qint64>{5, 9, 5} << QList<int>{1, 2, 0};
    QTest::newRow("all equal keep found order") << QList<qint64>{4, 4, 4} << QList<int>{0, 1, 2};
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
    const QStringList found = enumerationOrder(tree.root());
    QCOMPARE(found.size(), 3);
    QVERIFY(tree.setMTime(found[0], kBase));
    QVERIFY(tree.setMTime(found[1], kBase.addSecs(60)));
    QVERIFY(tree.setMTime(found[2], kBase));
    Host host;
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
    struct timespec t[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
    QCOMPARE(::utimensat(AT_FDCWD, p1.constData(), t, 0), 0);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, p2.constData(), t, 0), 0);
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 3);
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail01.zip"}));
}

void tst_RotateArchives::missingDestination()
{
    brmtest::TempTree tree;
    const QString dest = tree.path(QStringLiteral("absent"));
    const RotationPlan plan = PlanRotation(dest, QStringLiteral("Travail.ksv"), 3);
    QVERIFY(plan.ok());
    QVERIFY(!plan.searched);
    QCOMPARE(plan.number, 1);
    QCOMPARE(plan.newArchive, dest + QStringLiteral("/Travail01.zip"));
    Host host;
    QCOMPARE(RotateArchives(dest, QStringLiteral("Travail.ksv"), 3, &host), 1);
    QCOMPARE(host.zipFiles, QStringList{dest + QStringLiteral("/Travail01.zip")});
    QCOMPARE(host.infos, QStringList{RotationText::Busy});
    QVERIFY(!tree.exists(QStringLiteral("absent")));
}

void tst_RotateArchives::trailingSlash()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail04.zip"}));
    Host host;
    QCOMPARE(RotateArchives(tree.root() + u'/', QStringLiteral("Travail.ksv"), 3, &host), 2);
    QCOMPARE(host.zipFiles, QStringList{tree.path(QStringLiteral("Travail02.zip"))});
    QCOMPARE(state(tree), QStringList{"Travail01.zip=Travail04.zip"});
}

void tst_RotateArchives::keepCountAbove99Refused()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip"}));
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 100, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::KeepCountTooLarge(100)}));
    QVERIFY(host.infos.last().contains(QStringLiteral("100")));
    QVERIFY(host.zipFiles.isEmpty());
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail01.zip", "Travail02.zip=Travail02.zip"}));
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 99, &host), 3);
}

// An interrupted rotation left Travail01.zi_: the rotation that needs that
// name fails, and what it renamed before keeps its name ending in "_".
void tst_RotateArchives::leftoverUnderscoreFails()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip"}));
    QVERIFY(tree.file(QStringLiteral("Travail01.zi_"), "leftover"));
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));
    QVERIFY(host.zipFiles.isEmpty());
    QCOMPARE(state(tree), (QStringList{"Travail01.zi_=leftover", "Travail01.zip=Travail01.zip",
                                       "Travail02.zi_=Travail02.zip"}));
    // Names ending in "_" are not found by later searches; the next rotation
    // fails the same way until the leftover goes.
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 0);
    QVERIFY(QFile::remove(tree.path(QStringLiteral("Travail01.zi_"))));
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 2);
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail01.zip", "Travail02.zi_=Travail02.zip"}));
}

// A link to a folder named like an archive is not counted; the rename that
// needs its name fails instead of replacing the link.
void tst_RotateArchives::secondPhaseNeverReplaces()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("elsewhere")));
    QVERIFY(QFile::link(tree.path(QStringLiteral("elsewhere")), tree.path(QStringLiteral("Travail01.zip"))));
    QVERIFY(makeFiles(tree, {"Travail02.zip", "Travail03.zip"}));
    Host host;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));
    QVERIFY(QFileInfo(tree.path(QStringLiteral("Travail01.zip"))).isSymLink());
    QCOMPARE(state(tree), (QStringList{"Travail01.zip/", "Travail02.zi_=Travail02.zip",
                                       "Travail02.zip=Travail03.zip", "elsewhere/"}));
}

void tst_RotateArchives::deleteFailureStopsAtOnce()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    Host host;
    int result = -1;
    {
        brmtest::Unprivileged user;
        result = RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 2, &host);
    }
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner));
    QCOMPARE(result, 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail01.zip", "Travail02.zip=Travail02.zip",
                                       "Travail03.zip=Travail03.zip"}));
}

void tst_RotateArchives::zipFileRefused()
{
    brmtest::TempTree tree;
    QVERIFY(makeFiles(tree, {"Travail01.zip"}));
    Host host;
    host.acceptZipFile = false;
    QCOMPARE(RotateArchives(tree.root(), QStringLiteral("Travail.ksv"), 3, &host), 0);
    QCOMPARE(host.infos, (QStringList{RotationText::Busy, RotationText::AccessFailed}));

    Host absent;
    absent.acceptZipFile = false;
    QCOMPARE(RotateArchives(tree.path(QStringLiteral("absent")), QStringLiteral("Travail.ksv"), 3, &absent), 0);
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
    QCOMPARE(plan.renames.size(), 2);
    QCOMPARE(plan.renames[0].from, tree.path(QStringLiteral("Travail03.zip")));
    QCOMPARE(plan.renames[0].through, tree.path(QStringLiteral("Travail03.zi_")));
    QCOMPARE(plan.renames[0].to, tree.path(QStringLiteral("Travail02.zip")));
    QCOMPARE(plan.renames[1].from, tree.path(QStringLiteral("Travail02.zip")));
    QCOMPARE(plan.renames[1].to, tree.path(QStringLiteral("Travail01.zip")));

    QString message = QStringLiteral("x");
    const RotationPlan refused = PlanRotation(tree.root(), QStringLiteral("Travail.ksv"), 120);
    QVERIFY(!refused.ok());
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
    QVERIFY(tree.file(QStringLiteral(".Travail-nouveau.tmp"), "new"));
    QString message;
    QVERIFY(ApplyRotation(plan, message));
    QVERIFY(message.isEmpty());
    QVERIFY(QFile::rename(tree.path(QStringLiteral(".Travail-nouveau.tmp")), plan.newArchive));
    QCOMPARE(state(tree), (QStringList{"Travail01.zip=Travail02.zip", "Travail02.zip=Travail03.zip",
                                       "Travail03.zip=new"}));
}

QTEST_APPLESS_MAIN(tst_RotateArchives)
#include "tst_rotatearchives.moc"
