// A run that tests its new archive before the earlier ones are renumbered
// ([Run] VerifyNew): real runs through Tarnel on a private bus, the new
// archive damaged on the disk while it waits for its test.
#include "runcontroller.h"
#include "runsupport.h"
#include "settings.h"
#include "temptree.h"

#include <QDir>
#include <QtTest>

#include <functional>

using namespace runtest;

namespace {

// A view that can act when a text shows.
class ActingView : public RecordingView
{
public:
    // The text is recorded before the hook runs, and the hook runs inside the caller's ShowInfo,
    // so what it does takes effect before the run goes on.
    void ShowInfo(const QString& text) override
    {
        RecordingView::ShowInfo(text);
        if (onInfo)
            onInfo(text);
    }
    std::function<void(const QString&)> onInfo;
};

// Changes one byte in place; returns false if the file can't be opened, near isn't in it or the
// write falls short. At least eleven bytes must follow near. For "MARQUEUR" found at 100, the byte
// at 100 + 8 + 10 = 118 is one of the b's, and 0x62 ^ 0x21 makes it 'C' (0x43).
bool FlipAByteOf(const QString& path, const QByteArray& near)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(near);
    if (at < 0)
        return false;
    bytes[at + near.size() + 10] = char(bytes[at + near.size() + 10] ^ 0x21);
    // readAll left the position at the end, so without the seek the bytes would be added after the
    // old ones.
    return f.seek(0) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_RunVerifyNew : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void offByDefault();
    void goodNewArchiveTakesItsPlace();
    void damagedNewArchiveKeepsTheOldOne();
    void cancelWhileTesting();

private:
    /// A set keeping one archive, stored ("Aucune"), whose first run is done.
    QString FirstRun(brmtest::TempTree& tree);
    brmtest::PrivateBus m_bus;
};

void tst_RunVerifyNew::initTestCase()
{
    QVERIFY(m_bus.start());
    UseBus(m_bus);
}

void tst_RunVerifyNew::cleanup()
{
    // Runs after each test, failed ones too. A value left behind would switch the option on for
    // offByDefault and for the first run of the next test.
    brm::DeleteSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"), QStringLiteral("VerifyNew"));
}

// An empty string means failure: QVERIFY returns without a value and can't be used here, so each
// caller must check the result.
QString tst_RunVerifyNew::FirstRun(brmtest::TempTree& tree)
{
    // The marker can be found as plain bytes in the archive because the set stores its files
    // uncompressed; the b's after it give FlipAByteOf room to damage file data.
    const bool ok = tree.file("src/a.txt", "ancien") && tree.file("src/b.txt", QByteArray("MARQUEUR") + QByteArray(3000, 'b'))
                    && tree.folder("dest")
                    && WriteRawSet(tree.path("T.ksv"),
                                   SetLines(tree.path("dest"), "3", 1, "0", "0", {"A" + tree.path("src/*")}));
    if (!ok)
        return QString();
    RecordingView view;
    RunController first(view);
    first.SetSource(tree.path("T.ksv"), false);
    if (!RunToEnd(first) || first.Outcome() != RunOutcome::Done)
        return QString();
    // Changed after the first run, so that the text in an archive tells which run made it.
    tree.file("src/a.txt", "nouveau");
    return tree.path("T.ksv");
}

void tst_RunVerifyNew::offByDefault()
{
    brmtest::TempTree tree;
    const QString set = FirstRun(tree);
    QVERIFY(!set.isEmpty());
    RecordingView view;
    RunController run(view);
    run.SetSource(set, false);
    QVERIFY(RunToEnd(run));
    QCOMPARE(run.Outcome(), RunOutcome::Done);
    QVERIFY(!view.infos.contains(RunController::TestingNew));
}

void tst_RunVerifyNew::goodNewArchiveTakesItsPlace()
{
    brmtest::TempTree tree;
    const QString set = FirstRun(tree);
    QVERIFY(!set.isEmpty());
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"), QStringLiteral("VerifyNew"),
                             QStringLiteral("1")));
    RecordingView view;
    RunController run(view);
    run.SetSource(set, false);
    QVERIFY(RunToEnd(run));
    QCOMPARE(run.Outcome(), RunOutcome::Done);
    QVERIFY(view.infos.contains(RunController::TestingNew));
    QCOMPARE(view.infos.last(), RunController::Finished0);
    // With one archive kept, the second takes over the name T01.zip; its content, checked below,
    // shows that it isn't the first one.
    QCOMPARE(tree.entries("dest"), QStringList{"T01.zip"});
    bool ok = false;
    QCOMPARE(ArchiveEntry(tree.path("dest/T01.zip"), EntryName(tree.path("src/a.txt")), {}, &ok), QByteArray("nouveau"));
}

// The new archive is damaged on the disk before its test: it is kept apart,
// named in the messages with its damaged file, and the only earlier archive
// (a keep count of 1) is still there, untouched.
void tst_RunVerifyNew::damagedNewArchiveKeepsTheOldOne()
{
    brmtest::TempTree tree;
    const QString set = FirstRun(tree);
    QVERIFY(!set.isEmpty());
    const QByteArray old = tree.read("dest/T01.zip");
    // "true" turns the option on just as "1" does in the tests before and after.
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"), QStringLiteral("VerifyNew"),
                             QStringLiteral("true")));
    ActingView view;
    RunController run(view);
    bool flipped = false;
    // flipped also stays false if the test of the new archive is never announced, so checking it
    // covers both steps.
    view.onInfo = [&](const QString& text) {
        if (text == RunController::TestingNew)
            flipped = FlipAByteOf(run.TemporaryArchive(), "MARQUEUR");
    };
    run.SetSource(set, false);
    QVERIFY(RunToEnd(run));
    QVERIFY(flipped);
    QCOMPARE(run.Outcome(), RunOutcome::GeneralError);
    QCOMPARE(view.infos.last(), RunController::Errors);
    QCOMPARE(tree.read("dest/T01.zip"), old);
    const QStringList names = tree.entries("dest");
    // T01.zip and the new archive kept apart, with no temporary file beside them.
    QCOMPARE(names.size(), 2);
    QVERIFY2(run.FinalArchive().startsWith(tree.path("dest/T - nouvelle sauvegarde du ")), qPrintable(run.FinalArchive()));
    QVERIFY(QFileInfo::exists(run.FinalArchive()));
    QVERIFY2(view.panel.contains(QStringLiteral("Fichier endommagé dans la nouvelle sauvegarde : ")
                                 + EntryName(tree.path("src/b.txt"))),
             qPrintable(view.panel));
    QVERIFY(view.panel.contains(QStringLiteral("la nouvelle a été conservée à part sous le nom ") + run.FinalArchive()));
}

void tst_RunVerifyNew::cancelWhileTesting()
{
    brmtest::TempTree tree;
    const QString set = FirstRun(tree);
    QVERIFY(!set.isEmpty());
    const QByteArray old = tree.read("dest/T01.zip");
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Run"), QStringLiteral("VerifyNew"),
                             QStringLiteral("1")));
    ActingView view;
    RunController run(view);
    view.onInfo = [&](const QString& text) {
        // The request is made from inside ShowInfo, when the new archive exists but hasn't taken
        // its place.
        if (text == RunController::TestingNew)
            run.RequestCancel();
    };
    run.SetSource(set, false);
    QVERIFY(RunToEnd(run));
    QCOMPARE(run.Outcome(), RunOutcome::Cancelled);
    QCOMPARE(view.infos.last(), RunController::Cancelled9);
    // The cancelled run leaves nothing of its own in the folder.
    QCOMPARE(tree.entries("dest"), QStringList{"T01.zip"});
    QCOMPARE(tree.read("dest/T01.zip"), old);
}

QTEST_GUILESS_MAIN(tst_RunVerifyNew)
#include "tst_runverifynew.moc"
