/*
 * Checks how ExpandDataLine turns one data line, a type and a path with a mask, into the file
 * specs to save. Type "A" gives one spec for the folder and one for each folder found below it,
 * and the other types tried come back as the single text they were given. The list form is used
 * for plain results; the form with a sink hands out batches and returns counts, which the tests on
 * size, memory budget and hidden names need. The tests that need folders build their own temporary
 * tree, so they share no state and can run in any order.
 */
#include "expanddataline.h"
#include "mfichiers.h"
#include "temptree.h"

#include <QtTest>

#include <sys/stat.h>

class tst_ExpandDataLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void otherTypesUnchanged_data();
    void otherTypesUnchanged();
    void folderWithSubfolders();
    void emptyMask();
    void missingFolder();
    void overflow();
    void hiddenLeftOut_data();
    void hiddenLeftOut();
};

void tst_ExpandDataLine::otherTypesUnchanged_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("X") << "X" << "/home/marie/lettre.odt";
    QTest::newRow("B") << "B" << "/home/marie/Photos/*.jpg";
    // The type is case-sensitive: only a capital "A" expands, so this folder mask must come back
    // as it is.
    QTest::newRow("lower-case a") << "a" << "/home/marie/Photos/*.*";
    // The leading space of the text must survive, since nothing is trimmed.
    QTest::newRow("blank") << " " << " /x/*.*";
    QTest::newRow("none") << "" << "";
}

void tst_ExpandDataLine::otherTypesUnchanged()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    // The list starts with an entry to show that the call replaces its content; appending would
    // give two specs and fail the comparison.
    QStringList specs{QStringLiteral("stale")};
    QVERIFY(ExpandDataLine(type, text, specs));
    QCOMPARE(specs, QStringList{text});
}

void tst_ExpandDataLine::folderWithSubfolders()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("Photos/2023/Été")));
    // A dot folder with a child: neither may appear in the specs, as hidden names are left out by
    // default.
    QVERIFY(tree.folder(QStringLiteral("Photos/.cache/x")));
    QVERIFY(tree.file(QStringLiteral("Photos/a.jpg")));
    QStringList folders;
    QVERIFY(mFichiers::ListFolders(tree.path(QStringLiteral("Photos")), folders));
    QStringList expected;
    // Same folders in the same order as ListFolders, each with the mask put back on.
    for (const QString& f : folders)
        expected << f + QStringLiteral("/*.jpg");
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), tree.path(QStringLiteral("Photos/*.jpg")), specs));
    QCOMPARE(specs, expected);
    // The literal list fixes what the comparison above cannot: the folder itself comes first, and
    // .cache is missing even if both functions were to agree on it.
    QCOMPARE(specs, (QStringList{tree.path(QStringLiteral("Photos/*.jpg")),
                                 tree.path(QStringLiteral("Photos/2023/*.jpg")),
                                 tree.path(QStringLiteral("Photos/2023/Été/*.jpg"))}));
}

void tst_ExpandDataLine::emptyMask()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("Docs/sub")));
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), tree.path(QStringLiteral("Docs/")), specs));
    // With nothing after the last slash, the specs of subfolders end in a slash too, so the empty
    // mask is carried down like any other.
    QCOMPARE(specs, (QStringList{tree.path(QStringLiteral("Docs/")), tree.path(QStringLiteral("Docs/sub/"))}));
}

void tst_ExpandDataLine::missingFolder()
{
    brmtest::TempTree tree;
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), tree.path(QStringLiteral("absent/*.*")), specs));
    // A folder that does not exist is no failure here: the call succeeds and gives the one spec
    // for the folder named.
    QCOMPARE(specs, QStringList{tree.path(QStringLiteral("absent/*.*"))});
}

// Past the old 32,767 folders, handed out in batches; only a tree that the
// memory budget cannot hold overflows, with the count reached.
void tst_ExpandDataLine::overflow()
{
    // Making 33,000 folders is quicker in shared memory; where /dev/shm is not writable, Qt
    // chooses its default temporary place.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvane-XXXXXX")
                                                  : QString());
    QVERIFY(dir.isValid());
    for (int i = 0; i < 33000; ++i)
        QCOMPARE(::mkdir(QFile::encodeName(dir.path() + QStringLiteral("/d%1").arg(i)).constData(), 0755), 0);
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), dir.path() + QStringLiteral("/*.*"), specs));
    QCOMPARE(specs.size(), 33001);
    QCOMPARE(specs.first(), dir.path() + QStringLiteral("/*.*"));
    // Put in a set, the specs keep their number, so no folder was given twice: 33,000 subfolders
    // and the folder itself.
    QCOMPARE(QSet<QString>(specs.begin(), specs.end()).size(), 33001);

    int batches = 0;
    ExpandResult result = ExpandDataLine(QStringLiteral("A"), dir.path() + QStringLiteral("/*.*"), ExpandOptions{},
                                         [&](const QStringList& batch) {
                                             ++batches;
                                             // An empty batch would be refused here, so the check
                                             // on refused below also proves that no batch came
                                             // empty.
                                             return !batch.isEmpty();
                                         });
    QVERIFY(result.complete);
    QVERIFY(!result.refused);
    QCOMPARE(result.folders, qint64(33001));
    // Fewer than 50 batches for 33,001 specs means an average of more than 670 a batch, so folders
    // are not handed out one by one.
    QVERIFY2(batches > 1 && batches < 50, qPrintable(QString::number(batches)));

    ExpandOptions tight;
    tight.memoryBudget = 64 * 1024;
    qint64 handed = 0;
    result = ExpandDataLine(QStringLiteral("A"), dir.path() + QStringLiteral("/*.*"), tight,
                            [&](const QStringList& batch) {
                                handed += batch.size();
                                return true;
                            });
    QVERIFY(!result.complete);
    QVERIFY2(result.folders > 1000 && result.folders < 33001, qPrintable(QString::number(result.folders)));
    // Folders may be counted before their batch is handed out, so on an overflow the sink may have
    // seen fewer than the count, but not more.
    QVERIFY(handed <= result.folders);

    // A sink that refuses stops the expansion.
    result = ExpandDataLine(QStringLiteral("A"), dir.path() + QStringLiteral("/*.*"), ExpandOptions{},
                            [](const QStringList&) { return false; });
    QVERIFY(result.refused);
}

void tst_ExpandDataLine::hiddenLeftOut_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("includeHidden");
    QTest::addColumn<int>("specs");
    QTest::addColumn<qint64>("leftOut");
    // home/.mozilla, home/.bashrc, home/Docs/.~lock.odt#, home/Docs/.git
    QTest::newRow("A *.*") << "A" << "home/*.*" << false << 2 << qint64(4);
    // The five are home, .mozilla, .mozilla/profile, Docs and Docs/.git. Left out, .mozilla counts
    // once and its profile folder not at all, which is why the row above expects 4.
    QTest::newRow("A *.*, hidden taken") << "A" << "home/*.*" << true << 5 << qint64(0);
    // Type "B" stays in home itself, so only .mozilla and .bashrc count and the hidden names in
    // Docs do not.
    QTest::newRow("B *.*") << "B" << "home/*.*" << false << 1 << qint64(2);
    QTest::newRow("B *.*, hidden taken") << "B" << "home/*.*" << true << 1 << qint64(0);
    // A file named outright is kept even though it is hidden, and nothing is counted.
    QTest::newRow("X") << "X" << "home/.bashrc" << false << 1 << qint64(0);
}

void tst_ExpandDataLine::hiddenLeftOut()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(bool, includeHidden);
    QFETCH(int, specs);
    QFETCH(qint64, leftOut);
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("home/.mozilla/profile")));
    QVERIFY(tree.folder(QStringLiteral("home/Docs/.git")));
    QVERIFY(tree.file(QStringLiteral("home/.bashrc")));
    QVERIFY(tree.file(QStringLiteral("home/Docs/.~lock.odt#")));
    QVERIFY(tree.file(QStringLiteral("home/Docs/lettre.odt")));
    ExpandOptions options;
    options.includeHidden = includeHidden;
    QStringList got;
    const ExpandResult result = ExpandDataLine(type, tree.path(text), options, [&](const QStringList& batch) {
        got += batch;
        return true;
    });
    QVERIFY(result.complete);
    QCOMPARE(got.size(), specs);
    QCOMPARE(result.hiddenLeftOut, leftOut);
    // Taking hidden folders also means going down into them; "B" has a single spec, so this holds
    // for "A" alone.
    if (includeHidden && type == u"A")
        QVERIFY(got.contains(tree.path(QStringLiteral("home/.mozilla/profile/*.*"))));
}

QTEST_APPLESS_MAIN(tst_ExpandDataLine)
#include "tst_expanddataline.moc"
