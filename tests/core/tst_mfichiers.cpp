#include "mfichiers.h"
#include "temptree.h"
#include "unprivileged.h"

#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>

using namespace mFichiers;

namespace {

bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The walk's expected result, level by level, each folder's children in the
// order the system enumerates them.
QStringList breadthFirst(const QString& start)
{
    QStringList out{start};
    for (qsizetype i = 0; i < out.size(); ++i) {
        DIR* dir = ::opendir(QFile::encodeName(out[i]).constData());
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            const QString child = out[i] + u'/' + QFile::decodeName(e->d_name);
            if (e->d_name[0] != '.' && isRealFolder(child))
                out << child;
        }
        ::closedir(dir);
    }
    return out;
}

QString memoryTempBase()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvane-XXXXXX") : QString();
}

} // namespace

class tst_mFichiers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathFunctions_data();
    void pathFunctions();
    void trimAtNul();
    void displayPath_data();
    void displayPath();
    void displayPathKeepsSymlinks();
    void breadthFirstOrder();
    void dotNamesSkipped();
    void symlinkedFoldersNotFollowed();
    void unreadableFolder();
    void startForms();
    void missingStart();
    void rootStart();
    void overflowPast32767();
    void renameNoReplace();
};

void tst_mFichiers::pathFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* f, const char* in, const char* out) {
        QTest::addRow("%s(%s)", f, in) << QString::fromLatin1(f) << QString::fromUtf8(in)
                                       << QString::fromUtf8(out);
    };
    row("GetFolderPart", "/home/marie/Photos/*.*", "/home/marie/Photos/");
    row("GetFolderPart", "/*.*", "/");
    row("GetFolderPart", "/home/marie/", "/home/marie/");
    row("GetFolderPart", "Travail.ksv", "");
    row("GetFolderPart", "", "");
    row("GetFileName", "/home/marie/Photos/*.*", "*.*");
    row("GetFileName", "/home/marie/Travail.ksv", "Travail.ksv");
    row("GetFileName", "/home/marie/", "");
    row("GetFileName", "Travail.ksv", "Travail.ksv");
    row("GetFileName", "", "");
    row("StripExtension", "Travail.ksv", "Travail");
    row("StripExtension", "Mon.set.ksv", "Mon.set");
    row("StripExtension", "/dos.sier/fichier", "/dos");
    row("StripExtension", "Sans Titre.ksv", "Sans Titre");
    row("StripExtension", "sansextension", "sansextension");
    row("StripExtension", ".cache", "");
    row("GetExtension", "Travail.ksv", ".ksv");
    row("GetExtension", "TRAVAIL.KSV", ".KSV");
    row("GetExtension", "a.b.c", ".c");
    row("GetExtension", "sansextension", "");
    row("GetExtension", "/dos.sier/fichier", ".sier/fichier");
    row("StripTrailingBackslash", "/home/marie/", "/home/marie");
    row("StripTrailingBackslash", "/home/marie//", "/home/marie/");
    row("StripTrailingBackslash", "/home/marie", "/home/marie");
    row("StripTrailingBackslash", "/", "/");
    row("StripTrailingBackslash", "//", "/");
    row("StripTrailingBackslash", "", "");
}

void tst_mFichiers::pathFunctions()
{
    QFETCH(QString, function);
    QFETCH(QString, in);
    QFETCH(QString, expected);
    QString out;
    if (function == u"GetFolderPart")
        out = GetFolderPart(in);
    else if (function == u"GetFileName")
        out = GetFileName(in);
    else if (function == u"StripExtension")
        out = StripExtension(in);
    else if (function == u"GetExtension")
        out = GetExtension(in);
    else if (function == u"StripTrailingBackslash")
        out = StripTrailingBackslash(in);
    else
        QFAIL("unknown function");
    QCOMPARE(out, expected);
}

void tst_mFichiers::trimAtNul()
{
    QCOMPARE(TrimAtNul(QString::fromUtf8("abc\0def", 7)), QStringLiteral("abc"));
    QCOMPARE(TrimAtNul(QString::fromUtf8("\0x", 2)), QString());
    QCOMPARE(TrimAtNul(QStringLiteral("été")), QStringLiteral("été"));
    QCOMPARE(JoinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    QCOMPARE(JoinPath(QStringLiteral("/a"), QStringLiteral("*.*")), QStringLiteral("/a/*.*"));
    QCOMPARE(JoinPath(QStringLiteral("/a/"), QStringLiteral("x")), QStringLiteral("/a/x"));
    QCOMPARE(JoinPath(QStringLiteral("/a"), QString()), QStringLiteral("/a/"));
}

void tst_mFichiers::displayPath_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("expected"); // "@" stands for the current folder
    QTest::newRow("absolute clean") << "/home/marie/Travail.ksv" << "/home/marie/Travail.ksv";
    QTest::newRow("relative") << "sets/Travail.ksv" << "@/sets/Travail.ksv";
    QTest::newRow("dot parts") << "/a/./b/../c.ksv" << "/a/c.ksv";
    QTest::newRow("doubled slashes") << "//a//b//" << "/a/b";
    QTest::newRow("above the root") << "/../../x.ksv" << "/x.ksv";
    QTest::newRow("root's parent") << "/.." << "/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("leading quote kept") << "\"Travail.ksv\"" << "@/\"Travail.ksv\"";
    QTest::newRow("blank kept") << " Travail.ksv" << "@/ Travail.ksv";
    QTest::newRow("upper-case extension kept") << "/a/T.KSV" << "/a/T.KSV";
}

void tst_mFichiers::displayPath()
{
    QFETCH(QString, in);
    QFETCH(QString, expected);
    expected.replace(u'@', QDir::currentPath());
    QCOMPARE(GetDisplayPath(in), expected);
}

void tst_mFichiers::displayPathKeepsSymlinks()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("real")));
    QVERIFY(QFile::link(tree.path(QStringLiteral("real")), tree.path(QStringLiteral("link"))));
    QCOMPARE(GetDisplayPath(tree.path(QStringLiteral("link/../link/s.ksv"))),
             tree.path(QStringLiteral("link/s.ksv")));
}

void tst_mFichiers::breadthFirstOrder()
{
    brmtest::TempTree tree;
    for (const char* f : {"r/a/a1/deep/deeper", "r/a/a2", "r/b/b1", "r/c", "r/Été 2023/x", "r/d e/f"})
        QVERIFY(tree.folder(QString::fromUtf8(f)));
    QVERIFY(tree.file(QStringLiteral("r/file.txt")));
    QVERIFY(tree.file(QStringLiteral("r/a/a1/file")));
    QStringList list{QStringLiteral("stale")};
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    QCOMPARE(list, breadthFirst(tree.path(QStringLiteral("r"))));
    QCOMPARE(list.size(), 13);
    // Level by level.
    auto depth = [](const QString& p) { return p.count(u'/'); };
    for (qsizetype i = 1; i < list.size(); ++i)
        QVERIFY2(depth(list[i - 1]) <= depth(list[i]), qPrintable(list[i]));
    QVERIFY(!list.contains(tree.path(QStringLiteral("r/file.txt"))));
}

void tst_mFichiers::dotNamesSkipped()
{
    brmtest::TempTree tree;
    for (const char* f : {"r/.git/objects", "r/..hidden", "r/...", "r/.x/y", "r/visible/.inner/z", "r/visible/ok"})
        QVERIFY(tree.folder(QString::fromLatin1(f)));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    list.sort();
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/visible"), tree.path("r/visible/ok")}));
}

void tst_mFichiers::symlinkedFoldersNotFollowed()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/a/b")));
    QVERIFY(tree.folder(QStringLiteral("outside/secret")));
    QVERIFY(QFile::link(tree.path(QStringLiteral("outside")), tree.path(QStringLiteral("r/out"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("r")), tree.path(QStringLiteral("r/a/loop"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("nowhere")), tree.path(QStringLiteral("r/broken"))));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/a"), tree.path("r/a/b")}));
}

void tst_mFichiers::unreadableFolder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/closed/inside")));
    QVERIFY(tree.folder(QStringLiteral("r/open/inside")));
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("r/closed")), QFileDevice::Permissions()));
    QStringList list;
    bool ok = false;
    {
        brmtest::Unprivileged user;
        ok = ListFolders(tree.path(QStringLiteral("r")), list);
    }
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("r/closed")), QFileDevice::ReadOwner
                                      | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(ok);
    list.sort();
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/closed"), tree.path("r/open"),
                                tree.path("r/open/inside")}));
}

void tst_mFichiers::startForms()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/a")));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r/")), list));
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/a")}));
    // Two trailing separators lose only one; children still get one "/".
    QVERIFY(ListFolders(tree.path(QStringLiteral("r//")), list));
    QCOMPARE(list, (QStringList{tree.path("r/"), tree.path("r/a")}));
}

void tst_mFichiers::missingStart()
{
    brmtest::TempTree tree;
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("absent/")), list));
    QCOMPARE(list, QStringList{tree.path(QStringLiteral("absent"))});
    QVERIFY(tree.file(QStringLiteral("file")));
    QVERIFY(ListFolders(tree.path(QStringLiteral("file")), list));
    QCOMPARE(list, QStringList{tree.path(QStringLiteral("file"))});
}

void tst_mFichiers::rootStart()
{
    QStringList list;
    QVERIFY(!ListFolders(QStringLiteral("/"), list, 3));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0], QStringLiteral("/"));
    for (const QString& p : list.mid(1)) {
        QVERIFY2(p.startsWith(u'/') && !p.startsWith(QStringLiteral("//")) && p.count(u'/') == 1,
                 qPrintable(p));
    }
}

// 32,767 folders, start included, are the most a walk hands out.
void tst_mFichiers::overflowPast32767()
{
    QTemporaryDir dir(memoryTempBase());
    QVERIFY(dir.isValid());
    const int children = kMaxListedFolders - 1;
    for (int i = 0; i < children; ++i)
        QCOMPARE(::mkdir(QFile::encodeName(dir.path() + QStringLiteral("/d%1").arg(i)).constData(), 0755), 0);
    QStringList list;
    QVERIFY(ListFolders(dir.path(), list));
    QCOMPARE(list.size(), kMaxListedFolders);
    QCOMPARE(::mkdir(QFile::encodeName(dir.path() + QStringLiteral("/d0/one-more")).constData(), 0755), 0);
    QVERIFY(!ListFolders(dir.path(), list));
    QCOMPARE(list.size(), kMaxListedFolders);
    QCOMPARE(list.first(), dir.path());
}

void tst_mFichiers::renameNoReplace()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("a"), "A"));
    QVERIFY(tree.file(QStringLiteral("b"), "B"));
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("b"))));
    QCOMPARE(tree.read(QStringLiteral("a")), QByteArray("A"));
    QCOMPARE(tree.read(QStringLiteral("b")), QByteArray("B"));
    QVERIFY(tree.folder(QStringLiteral("f")));
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("f"))));
    QVERIFY(RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("c"))));
    QCOMPARE(tree.entries(), (QStringList{"b", "c", "f"}));
    QCOMPARE(tree.read(QStringLiteral("c")), QByteArray("A"));
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("absent")), tree.path(QStringLiteral("d"))));
}

QTEST_APPLESS_MAIN(tst_mFichiers)
#include "tst_mfichiers.moc"
