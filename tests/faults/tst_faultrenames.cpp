// korvane killed (SIGKILL through strace's fault injection) at each rename of
// a renumbering, and a rename refused by the system: no archive that must be
// kept is lost, the newest is never gone, and the next run puts everything
// back in order, naming what it recovered.
#include "faultsupport.h"
#include "runsupport.h"
#include "temptree.h"

#include "consoleview.h"
#include "setfiles.h"

#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

using namespace faults;
using brmtest::EmptyZip;

class tst_FaultRenames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedAtEachRename_data();
    void killedAtEachRename();
    void renameRefused_data();
    void renameRefused();

private:
    /// The earlier archives A, B, C as 01, 02, 03 (oldest first) and a set
    /// keeping 3; the set file's path.
    QString prepare(brmtest::TempTree& tree);
    /// Which earlier archives the set's files hold now (by their bytes), and
    /// the names of the files of the set that hold none of them.
    QStringList held(brmtest::TempTree& tree, QStringList* others);
    /// Runs korvane to its end, under strace's arguments when given.
    int run(const QString& set, const QStringList& strace, QString* err = nullptr);
    /// The state every run must end in: the two earlier archives kept as 01
    /// and 02 (B and C by default), the new archive as 03.
    void checkInOrder(brmtest::TempTree& tree, const QStringList& earlier = {"B", "C"});

    brmtest::PrivateBus m_bus;
    QString m_strace;
};

void tst_FaultRenames::initTestCase()
{
    m_strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QVERIFY2(!m_strace.isEmpty(), "strace is needed (scripts/debian-packages)");
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

QString tst_FaultRenames::prepare(brmtest::TempTree& tree)
{
    tree.file("src/a.txt", "a");
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    tree.file("dest/Travail01.zip", EmptyZip("A"), old);
    tree.file("dest/Travail02.zip", EmptyZip("B"), old.addDays(1));
    tree.file("dest/Travail03.zip", EmptyZip("C"), old.addDays(2));
    const QString set = tree.path("Travail.ksv");
    runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/a.txt")}));
    return set;
}

QStringList tst_FaultRenames::held(brmtest::TempTree& tree, QStringList* others)
{
    QStringList found;
    for (const QString& name : tree.entries("dest")) {
        const QByteArray bytes = tree.read("dest/" + name);
        bool earlier = false;
        for (const char* tag : {"A", "B", "C", "X"})
            if (bytes == EmptyZip(tag)) {
                found << QString::fromLatin1(tag);
                earlier = true;
            }
        if (!earlier)
            *others << name;
    }
    found.sort();
    return found;
}

int tst_FaultRenames::run(const QString& set, const QStringList& strace, QString* err)
{
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    const bool started = strace.isEmpty() ? k.start(set) : k.startUnder(QStringList{m_strace} + strace, set);
    if (!started || !k.waitForEnd(60000))
        return -2;
    if (err)
        *err = k.errText();
    return k.status();
}

void tst_FaultRenames::checkInOrder(brmtest::TempTree& tree, const QStringList& earlier)
{
    QCOMPARE(tree.entries("dest"), (QStringList{"Travail01.zip", "Travail02.zip", "Travail03.zip"}));
    QCOMPARE(tree.read("dest/Travail01.zip"), EmptyZip(earlier[0].toLatin1()));
    QCOMPARE(tree.read("dest/Travail02.zip"), EmptyZip(earlier[1].toLatin1()));
    QCOMPARE(runtest::ArchiveEntries(tree.path("dest/Travail03.zip")),
             QStringList{runtest::EntryName(tree.path("src/a.txt"))});
}

void tst_FaultRenames::killedAtEachRename_data()
{
    QTest::addColumn<QString>("call");
    // A rename that must not replace anything, and one that takes over the
    // name of an archive to delete.
    QTest::newRow("renameat2") << "renameat2";
    QTest::newRow("rename") << "rename";
}

// Killed before the Nth call, for every N until the run ends by itself.
void tst_FaultRenames::killedAtEachRename()
{
    QFETCH(QString, call);
    int kills = 0;
    for (int n = 1; n <= 20; ++n) {
        brmtest::TempTree tree;
        const QString set = prepare(tree);
        const int status = run(set, {"-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                     QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(n)});
        if (status == 0) {
            checkInOrder(tree);
            break;
        }
        QVERIFY2(status == -1, qPrintable(QStringLiteral("%1 %2: status %3").arg(call).arg(n).arg(status)));
        ++kills;
        // B and C (the newest) are there under names of the set; A goes only
        // once another archive has taken its name.
        QStringList others;
        const QStringList found = held(tree, &others);
        QVERIFY2(found == (QStringList{"A", "B", "C"}) || found == (QStringList{"B", "C"}),
                 qPrintable(found.join(u',')));
        const SetFiles::Names names(tree.path("dest"), QStringLiteral("Travail"));
        for (const QString& name : std::as_const(others))
            QVERIFY2(names.kindOf(name) != SetFiles::Kind::Other, qPrintable(name));

        QString err;
        QCOMPARE(run(set, {}, &err), 0);
        checkInOrder(tree);
        for (const QString& name : std::as_const(others))
            if (name.endsWith(u'_') || name.contains(".en-cours-"))
                QVERIFY2(err.contains(tree.path("dest/" + name)), qPrintable(err));
    }
    // Five renames: B and C out of the way (renameat2), B into A's place
    // (rename), C into B's old one and the new archive into its own
    // (renameat2).
    QVERIFY2(kills >= (call == "rename" ? 1 : 4), qPrintable(QString::number(kills)));
}

void tst_FaultRenames::renameRefused_data()
{
    QTest::addColumn<bool>("keptApart");
    QTest::addColumn<QStringList>("left"); // what 02 and 03 (first row) or 01 and 02 hold
    QTest::newRow("A, B, C as 01, 02, 03") << false << QStringList{"B", "C"};
    // An archive kept apart by an earlier failure, the first to go: putting
    // the archives back numbers it among the generations, and it goes all
    // the same.
    QTest::newRow("A, B as 02, 03 and X kept apart") << true << QStringList{"A", "B"};
}

// A rename the system refuses once the renumbering has begun (the third: two
// archives went out of the way): the archives go back among the generations
// at once, the new one is kept apart (status 6) and said where, and the keep
// count still holds; the next run counts it among the set's archives, the
// first to go, and ends in order.
void tst_FaultRenames::renameRefused()
{
    QFETCH(bool, keptApart);
    QFETCH(QStringList, left);
    brmtest::TempTree tree;
    QString set = prepare(tree);
    if (keptApart) {
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        QVERIFY(QFile::remove(tree.path("dest/Travail01.zip")));
        tree.file("dest/Travail02.zip", EmptyZip("A"), old);
        tree.file("dest/Travail03.zip", EmptyZip("B"), old.addDays(1));
        tree.file("dest/Travail - nouvelle sauvegarde du 2024-03-01 10.05.00.zip", EmptyZip("X"), old.addDays(2));
    }
    QString err;
    QCOMPARE(run(set, {"-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=3"},
                 &err),
             int(ExitNotPlaced));
    // The oldest (A, or X kept apart) is gone now that the new archive exists.
    QStringList others;
    QCOMPARE(held(tree, &others), left);
    QCOMPARE(others.size(), 1);
    QVERIFY2(others.first().startsWith("Travail - nouvelle sauvegarde du "), qPrintable(others.first()));
    QVERIFY2(err.contains("conservée sous le nom " + tree.path("dest/" + others.first())), qPrintable(err));
    const int first = keptApart ? 1 : 2;
    for (int i = 0; i < 2; ++i)
        QCOMPARE(tree.read(QStringLiteral("dest/Travail%1.zip").arg(first + i, 2, 10, QChar(u'0'))),
                 EmptyZip(left[i].toLatin1()));
    QCOMPARE(tree.entries("dest").size(), 3);

    QCOMPARE(run(set, {}), 0);
    checkInOrder(tree, left);
}

QTEST_MAIN(tst_FaultRenames)
#include "tst_faultrenames.moc"
