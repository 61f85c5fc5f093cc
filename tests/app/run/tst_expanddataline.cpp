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
};

void tst_ExpandDataLine::otherTypesUnchanged_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("X") << "X" << "/home/marie/lettre.odt";
    QTest::newRow("B") << "B" << "/home/marie/Photos/*.jpg";
    QTest::newRow("lower-case a") << "a" << "/home/marie/Photos/*.*";
    QTest::newRow("blank") << " " << " /x/*.*";
    QTest::newRow("none") << "" << "";
}

void tst_ExpandDataLine::otherTypesUnchanged()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QStringList specs{QStringLiteral("stale")};
    QVERIFY(ExpandDataLine(type, text, specs));
    QCOMPARE(specs, QStringList{text});
}

void tst_ExpandDataLine::folderWithSubfolders()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("Photos/2023/Été")));
    QVERIFY(tree.folder(QStringLiteral("Photos/.cache/x")));
    QVERIFY(tree.file(QStringLiteral("Photos/a.jpg")));
    QStringList folders;
    QVERIFY(mFichiers::ListFolders(tree.path(QStringLiteral("Photos")), folders));
    QStringList expected;
    for (const QString& f : folders)
        expected << f + QStringLiteral("/*.jpg");
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), tree.path(QStringLiteral("Photos/*.jpg")), specs));
    QCOMPARE(specs, expected);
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
    QCOMPARE(specs, (QStringList{tree.path(QStringLiteral("Docs/")), tree.path(QStringLiteral("Docs/sub/"))}));
}

void tst_ExpandDataLine::missingFolder()
{
    brmtest::TempTree tree;
    QStringList specs;
    QVERIFY(ExpandDataLine(QStringLiteral("A"), tree.path(QStringLiteral("absent/*.*")), specs));
    QCOMPARE(specs, QStringList{tree.path(QStringLiteral("absent/*.*"))});
}

void tst_ExpandDataLine::overflow()
{
    // One folder past the walk's limit, on a memory file system where there is one.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir dir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvane-XXXXXX")
                                                  : QString());
    QVERIFY(dir.isValid());
    for (int i = 0; i < mFichiers::kMaxListedFolders; ++i)
        QCOMPARE(::mkdir(QFile::encodeName(dir.path() + QStringLiteral("/d%1").arg(i)).constData(), 0755), 0);
    QStringList specs;
    QVERIFY(!ExpandDataLine(QStringLiteral("A"), dir.path() + QStringLiteral("/*.*"), specs));
    QCOMPARE(specs.size(), mFichiers::kMaxListedFolders);
    QCOMPARE(specs.first(), dir.path() + QStringLiteral("/*.*"));
}

QTEST_APPLESS_MAIN(tst_ExpandDataLine)
#include "tst_expanddataline.moc"
