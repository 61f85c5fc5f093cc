// The installed program, as a user gets it: cmake --install into a staged
// tree (DESTDIR) and into a live prefix, and the Debian package CPack builds.
// Each tree is checked file by file; the live prefix then runs the bundled
// example set with the installed korvane, whose Tarnel the private bus
// activates from the installed service folder.

#include "association.h"
#include "codepage.h"
#include "privatebus.h"
#include "registration.h"
#include "temptree.h"

#include <tarnelcontract.h>

#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Passed to runProgram for the two installs and the CPack run; runs of the installed korvane get
// the shorter RunWait.
constexpr int InstallWait = 120000;
constexpr int RunWait = 60000;

// A prefix that only names paths inside the staged tree: nothing may be
// written there.
const QString StagedPrefix = QStringLiteral("/opt/korvane-essai-installation");
// The packaged files are expected to name this prefix, while on disk they sit below the folder the
// package is unpacked into.
const QString PackagePrefix = QStringLiteral("/usr");

// The KORVANE_* path macros are narrow strings from the build. Decoding them as UTF-8 keeps a
// build or install folder with accents intact.
QString Text(const char* macroValue)
{
    return QString::fromUtf8(macroValue);
}

// A file that cannot be opened gives the same empty array as an empty file. Comparisons with
// expected content then fail by themselves; ManifestKeeper needs to tell the two apart and records
// existence separately.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a run of the build's own programs must not see from the test's
// environment.
QProcessEnvironment CleanEnvironment()
{
    // A copy, so the test's own environment stays as it is and callers can add variables to the
    // result.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loader searches LD_LIBRARY_PATH before a RUNPATH, so an inherited value could supply
    // libraries from elsewhere and hide a wrong installed tree.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    // cmake --install puts DESTDIR in front of every destination. An inherited one would divert
    // the live install; the staged install sets its own.
    env.remove(QStringLiteral("DESTDIR"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Without this a program could reach the session bus of whoever runs the test. Tests that need
    // a bus insert the address of their private one.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// cmake --install and cpack write the build's install_manifest.txt: the one
// of a real install there is put back afterwards.
class ManifestKeeper
{
public:
    // Takes the snapshot, so the object has to exist before the first install or cpack run. The
    // later initialisers read m_Path, which works because members are initialised in the order
    // they are declared.
    ManifestKeeper()
        : m_Path(Text(KORVANE_BUILD_DIR) + QStringLiteral("/install_manifest.txt")),
          m_Existed(QFileInfo::exists(m_Path)), m_Content(ReadAll(m_Path))
    {
    }
    // Runs whenever the owning function returns, including the early return a failed QVERIFY or
    // QCOMPARE makes, so a broken install puts the manifest back too.
    ~ManifestKeeper()
    {
        // There was no manifest before, so whatever the runs left is removed rather than replaced
        // by an empty file.
        if (!m_Existed) {
            QFile::remove(m_Path);
            return;
        }
        QFile file(m_Path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_Content);
    }

private:
    // Must stay declared first: the two members below are initialised from it.
    QString m_Path;
    // Tells a missing manifest from an empty one, since m_Content is empty in both cases.
    bool m_Existed;
    QByteArray m_Content;
};

// One installed tree: where its files are on disk (root + prefix) and the
// prefix they were installed for.
struct Tree
{
    // Emptiness also serves as the mark of a live install: nothingElseInstalled skips its cache
    // checks on it.
    QString root;   // DESTDIR or the extracted package; empty for a live install
    QString prefix; // the prefix the files name
    // The prefix must start with a slash and the relative path must not. With root "/tmp/t/stage",
    // prefix "/opt/p" and "bin/korvane" the result is "/tmp/t/stage/opt/p/bin/korvane"; with an
    // empty root it is "/opt/p/bin/korvane", the very path the installed files name.
    QString path(const QString& relative) const { return root + prefix + u'/' + relative; }
};

} // namespace

// Lets a QVariant hold a Tree, which the data columns and QFETCH rely on. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Tree)

class tst_Install : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot first and the others in the order declared, each _data slot just
    // before its test. If this one fails, no test function runs, so the tests may take the three
    // trees as filled in.
    void initTestCase();

    void installedFiles_data();
    void installedFiles();
    void nothingElseInstalled_data();
    void nothingElseInstalled();
    void runPaths_data();
    void runPaths();
    void icons_data();
    void icons();
    void desktopEntry_data();
    void desktopEntry();
    void mimePackage_data();
    void mimePackage();
    void setFileTypeResolves();
    void activationFile_data();
    void activationFile();
    void activationFromAnyFolder_data();
    void activationFromAnyFolder();
    void packageDependencies();
    void manualPage_data();
    void manualPage();

    void runInstalledExample();
    void installedTarnelLoadsPrivateLibrary();

private:
    // The trees with the names used as row labels. They are filled in by initTestCase, so this is
    // of use from then on.
    QList<QPair<QString, Tree>> trees() const;
    /// One row a tree, with the tree as the only column.
    void TreeRows() const;
    // Returns the path of the written set, or an empty string if the file cannot be opened for
    // writing.
    QString writeExampleSet(const QString& destination);

    // Holds the trees, the package, the example set and its backups; all of it is deleted with the
    // test object.
    QTemporaryDir m_Dir;
    Tree m_Staged;
    Tree m_Live;
    Tree m_Package;
    QString m_PackageFile;
    // The package's control fields as dpkg-deb prints them, read once here and examined by
    // packageDependencies.
    QByteArray m_PackageControl;
};

void tst_Install::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // The check after the staged install proves something only if the folder was absent
    // beforehand.
    QVERIFY2(!QFileInfo::exists(StagedPrefix), qPrintable(StagedPrefix + QStringLiteral(" exists already")));
    // Lives until this function returns, and so covers both installs and the CPack run.
    ManifestKeeper manifest;
    const QString cmake = Text(KORVANE_CMAKE);
    const QString build = Text(KORVANE_BUILD_DIR);
    QByteArray output;

    // Staged as a packager does: the files name the prefix, they land in DESTDIR.
    m_Staged = {m_Dir.filePath(QStringLiteral("stage")), StagedPrefix};
    QProcessEnvironment env = CleanEnvironment();
    // DESTDIR goes in front of the prefix: a program ends up in
    // stage/opt/korvane-essai-installation/ below the temporary folder, while the files' own text
    // names /opt/korvane-essai-installation.
    env.insert(QStringLiteral("DESTDIR"), m_Staged.root);
    QCOMPARE(brmtest::runProgram(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), StagedPrefix},
                                 &output, env, InstallWait),
             0);
    QVERIFY2(!QFileInfo::exists(StagedPrefix), "the staged install wrote outside DESTDIR");

    // Live, as a user installing from source does, into a folder whose name
    // the desktop entry and the activation file must quote.
    m_Live = {QString(), m_Dir.filePath(QStringLiteral("préfixe d'essai"))};
    QCOMPARE(brmtest::runProgram(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), m_Live.prefix},
                                 &output, CleanEnvironment(), InstallWait),
             0);

    // The Debian package, built and unpacked.
    QByteArray arch;
    // The architecture is part of the package's file name, so it is asked of dpkg rather than
    // fixed here.
    QCOMPARE(brmtest::runProgram(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}, &arch), 0);
    const QString packages = m_Dir.filePath(QStringLiteral("package"));
    // The status is kept and checked apart so that a failure shows what cpack printed. The -B
    // option sends the package to the temporary folder instead of the build tree.
    const int packed = brmtest::runProgram(Text(KORVANE_CPACK),
                                           {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"),
                                            QStringLiteral("-B"), packages},
                                           &output, CleanEnvironment(), InstallWait);
    QVERIFY2(packed == 0, output.constData());
    // dpkg ends its answer with a newline, which trimmed() drops: "amd64\n" gives a name ending in
    // "_amd64.deb". A package built under another name or version fails the next check.
    m_PackageFile = packages + QStringLiteral("/korvane_%1_%2.deb")
                                   .arg(Text(KORVANE_PACKAGE_VERSION), QString::fromLatin1(arch.trimmed()));
    QVERIFY2(QFileInfo::exists(m_PackageFile), qPrintable(m_PackageFile));
    m_Package = {m_Dir.filePath(QStringLiteral("unpacked")), PackagePrefix};
    // Unpacks the files without installing the package, so no maintainer script runs and no
    // administrator rights are needed.
    QCOMPARE(brmtest::runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_PackageFile, m_Package.root}),
             0);
    // With no field named, -f prints the whole control information.
    QCOMPARE(brmtest::runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_PackageFile},
                                 &m_PackageControl),
             0);
}

// Shared by the tests that need nothing but a tree; their test functions fetch the column by the
// name "tree".
void tst_Install::TreeRows() const
{
    QTest::addColumn<Tree>("tree");
    for (const auto& [name, tree] : trees())
        QTest::newRow(qPrintable(name)) << tree;
}

QList<QPair<QString, Tree>> tst_Install::trees() const
{
    return {{QStringLiteral("staged"), m_Staged}, {QStringLiteral("live"), m_Live}, {QStringLiteral("package"), m_Package}};
}

// ---- The installed tree ----

void tst_Install::installedFiles_data()
{
    // One row for each pair of tree and file, so a missing file is reported by name and does not
    // hide the ones after it.
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");

    const QString bin = Text(KORVANE_BINDIR);
    const QString lib = Text(KORVANE_PRIVATE_LIBDIR);
    const QString data = Text(KORVANE_DATADIR);
    // Paths are relative to the prefix. The flag is the exact answer expected, so a library
    // installed with execute permission fails as well. Ten files in three trees make 30 rows, or
    // 33 with the unzip library.
    QList<QPair<QString, bool>> files{
        {bin + QStringLiteral("/korvane"), true},
        {bin + QStringLiteral("/tarnel"), true},
        {lib + QStringLiteral("/libbrmcore.so.2"), false},
        {lib + QStringLiteral("/libbrmz320.so"), false},
        {Text(KORVANE_HELPDIR) + QStringLiteral("/Korvane.html"), false},
        {Text(KORVANE_MANDIR) + QStringLiteral("/man1/korvane.1"), false},
        {data + QStringLiteral("/applications/") + QLatin1String(mAssociation::kDesktopFileName), false},
        {data + QStringLiteral("/mime/packages/") + QLatin1String(mAssociation::kMimePackageName), false},
        {data + QStringLiteral("/icons/hicolor/scalable/apps/") + QLatin1String(mAssociation::kIconName)
             + QStringLiteral(".svg"),
         false},
        {data + QStringLiteral("/dbus-1/services/") + QLatin1String(tarnel::ServiceFileName), false},
    };
    // The macro is used as an ordinary expression here, so the build has to define it with a
    // value, 0 included, and not leave it undefined.
    if (KORVANE_WITH_UNZIP)
        files.append({lib + QStringLiteral("/libbrmuz320.so"), false});
    for (const auto& [name, tree] : trees()) {
        for (const auto& [file, executable] : std::as_const(files))
            QTest::addRow("%s %s", qPrintable(name), qPrintable(file)) << tree << file << executable;
    }
}

void tst_Install::installedFiles()
{
    QFETCH(Tree, tree);
    QFETCH(QString, file);
    QFETCH(bool, executable);
    const QFileInfo info(tree.path(file));
    // QFileInfo follows symbolic links, so libbrmcore.so.2 may be a link. Type, size and
    // permissions are then those of the file it leads to, and a dangling link fails here.
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), executable);
    // Programs in a shared prefix are used by other accounts than the installing one, so a
    // restrictive umask or mode must not carry over.
    QVERIFY(info.permissions().testFlag(QFileDevice::ReadOther));
}

void tst_Install::nothingElseInstalled_data()
{
    TreeRows();
}

// The programs alone in bin/, the project's libraries only in the private
// folder (none on the system's library path, no development files), and in
// a staged tree no desktop cache that the package's installer builds.
void tst_Install::nothingElseInstalled()
{
    QFETCH(Tree, tree);
    // QDir sorts by name unless told otherwise, which gives the order of the expected list. One
    // more file in the folder makes the comparison fail.
    QCOMPARE(QDir(tree.path(Text(KORVANE_BINDIR))).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("korvane"), QStringLiteral("tarnel")}));
    // Folders are listed too, so the private folder must be the single entry; a library or a cmake
    // or pkgconfig folder beside it would show up.
    QCOMPARE(QDir(tree.path(Text(KORVANE_LIBDIR))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("korvane")});
    QStringList expected{QStringLiteral("libbrmcore.so.2"), QStringLiteral("libbrmcore.so.2.0.0.0"),
                         QStringLiteral("libbrmz320.so")};
    if (KORVANE_WITH_UNZIP)
        expected << QStringLiteral("libbrmuz320.so");
    // The list must have the order of the folder listing below: the appended libbrmuz320.so has to
    // move ahead of libbrmz320.so, as "u" comes before "z".
    expected.sort();
    QCOMPARE(QDir(tree.path(Text(KORVANE_PRIVATE_LIBDIR))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             expected);
    // The name without a version is what a linker looks for when building against the library, so
    // it counts as a development file.
    QVERIFY(!QFileInfo::exists(tree.path(Text(KORVANE_PRIVATE_LIBDIR)) + QStringLiteral("/libbrmcore.so")));
    if (tree.root.isEmpty())
        return; // a live install updates the caches of its prefix
    const QString data = tree.path(Text(KORVANE_DATADIR));
    // update-mime-database writes its generated files beside packages/, so a single entry shows
    // that it has not run on this tree.
    QCOMPARE(QDir(data + QStringLiteral("/mime")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("packages")});
    // This is the file update-desktop-database generates.
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/applications/mimeinfo.cache")));
}

void tst_Install::runPaths_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("runPath");

    // The loader replaces $ORIGIN with the folder of the binary itself, so the tree can be moved
    // as a whole. If the relative part were "../lib/korvane", the expected entry would be
    // "$ORIGIN/../lib/korvane".
    const QString programs = QStringLiteral("$ORIGIN/") + Text(KORVANE_PRIVATE_LIBDIR_FROM_BINDIR);
    const QString bin = Text(KORVANE_BINDIR);
    const QString lib = Text(KORVANE_PRIVATE_LIBDIR);
    for (const auto& [name, tree] : trees()) {
        QTest::addRow("%s korvane", qPrintable(name)) << tree << bin + QStringLiteral("/korvane") << programs;
        QTest::addRow("%s tarnel", qPrintable(name)) << tree << bin + QStringLiteral("/tarnel") << programs;
        // A RUNPATH serves only the direct dependencies of the binary that carries it. The library
        // therefore needs its own, and plain $ORIGIN is enough for neighbours in the same folder.
        QTest::addRow("%s brmz320", qPrintable(name))
            << tree << lib + QStringLiteral("/libbrmz320.so") << QStringLiteral("$ORIGIN");
        if (KORVANE_WITH_UNZIP)
            QTest::addRow("%s brmuz320", qPrintable(name))
                << tree << lib + QStringLiteral("/libbrmuz320.so") << QStringLiteral("$ORIGIN");
    }
}

// The installed binaries find their libraries from where they lie, never in
// the build tree.
void tst_Install::runPaths()
{
    QFETCH(Tree, tree);
    QFETCH(QString, file);
    QFETCH(QString, runPath);
    QByteArray dynamic;
    QCOMPARE(brmtest::runProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), tree.path(file)}, &dynamic), 0);
    // Accepts either tag readelf may print. From "(RUNPATH)  Library runpath: [$ORIGIN]" it
    // captures "$ORIGIN"; the text is taken whole, so a list of folders joined by colons stays one
    // string.
    const QRegularExpression entry(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])"));
    const auto matches = entry.globalMatch(QString::fromUtf8(dynamic));
    QStringList found;
    for (auto it = matches; it.hasNext();)
        found << it.next().captured(1);
    // Exactly one entry with exactly this text: a missing entry, a second one or an added build
    // folder all fail.
    QCOMPARE(found, QStringList{runPath});
}

void tst_Install::icons_data()
{
    QTest::addColumn<Tree>("tree");
    QTest::addColumn<int>("size");
    for (const auto& [name, tree] : trees()) {
        // The sizes come as one string separated by spaces: "16 48" would give two rows a tree,
        // with doubled spaces ignored.
        for (const QString& size : Text(KORVANE_ICON_SIZES).split(u' ', Qt::SkipEmptyParts))
            QTest::addRow("%s %s", qPrintable(name), qPrintable(size)) << tree << size.toInt();
    }
}

// Each PNG is the icon at its size, not a blank square.
void tst_Install::icons()
{
    QFETCH(Tree, tree);
    QFETCH(int, size);
    // One arg() call fills both places marked %2, so size 48 gives "48x48".
    const QString file = tree.path(QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png")
                                       .arg(Text(KORVANE_DATADIR))
                                       .arg(size)
                                       .arg(QLatin1String(mAssociation::kIconName)));
    const QImage image(file);
    // The image is null if the file is missing or cannot be decoded, so this covers both.
    QVERIFY2(!image.isNull(), qPrintable(file));
    QCOMPARE(image.size(), QSize(size, size));
    // Without an alpha channel every pixel reads as opaque, and the corner check below would fail
    // with a less clear message.
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner is clear
    // Integer division picks a pixel near the centre, for instance (8, 8) at size 16. A fully
    // transparent image passes the corner check and is caught here.
    const QRgb middle = image.pixel(size / 2, size / 2);
    QVERIFY(qAlpha(middle) > 0);
}

void tst_Install::desktopEntry_data()
{
    TreeRows();
}

// The same entry as the per-user association writes for the installed
// program folder (so both agree), with that folder's final path, and valid.
void tst_Install::desktopEntry()
{
    QFETCH(Tree, tree);
    const QString file = tree.path(Text(KORVANE_DATADIR) + QStringLiteral("/applications/")
                                   + QLatin1String(mAssociation::kDesktopFileName));
    const QByteArray entry = ReadAll(file);
    // Compared byte for byte, using the prefix without the root: a staged entry that named the
    // temporary folder would fail. A missing file reads as empty and fails too.
    QCOMPARE(entry, mAssociation::DesktopEntry(tree.prefix + u'/' + Text(KORVANE_BINDIR)));
    QVERIFY(entry.contains("Name=Editer"));
    QByteArray output;
    // The validator judges the format independently of DesktopEntry, which the comparison above
    // cannot do since it only shows that both sides agree.
    QVERIFY2(brmtest::runProgram(QStringLiteral("desktop-file-validate"), {file}, &output) == 0, output.constData());
}

void tst_Install::mimePackage_data()
{
    desktopEntry_data();
}

void tst_Install::mimePackage()
{
    QFETCH(Tree, tree);
    QCOMPARE(ReadAll(tree.path(Text(KORVANE_DATADIR) + QStringLiteral("/mime/packages/")
                               + QLatin1String(mAssociation::kMimePackageName))),
             mAssociation::MimePackage());
}

// With the live prefix among the system's data folders, a .ksv file has the
// set type and its French name, as the file list shows it.
void tst_Install::setFileTypeResolves()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("Travail.ksv"), "Set de sauvegarde Korvane\r\n2.0.0\r\n"));
    QProcessEnvironment env = CleanEnvironment();
    // Points into the throwaway tree, so MIME types defined in the account that runs the test
    // cannot answer in place of the installed ones.
    env.insert(QStringLiteral("XDG_DATA_HOME"), tree.path(QStringLiteral("empty-data-home")));
    // Replaces the system's folders instead of adding to them, so a korvane already installed on
    // the machine has no influence on the result.
    env.insert(QStringLiteral("XDG_DATA_DIRS"), m_Live.path(Text(KORVANE_DATADIR)));
    // Keeps gio on its built-in local file access, with no need for the gvfs services on a session
    // bus.
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    // A process of its own: the MIME database is read once per process.
    QByteArray output;
    QCOMPARE(brmtest::runProgram(QStringLiteral("gio"),
                                 {QStringLiteral("info"), QStringLiteral("--attributes=standard::content-type"),
                                  tree.path(QStringLiteral("Travail.ksv"))},
                                 &output, env),
             0);
    QVERIFY2(output.contains(QByteArray(QByteArray("standard::content-type: ") + mAssociation::kMimeType)), output.constData());

    // The same folders are now set for this process, ahead of the lookup below. They stay set
    // afterwards, so the environments CleanEnvironment copies in later tests contain them too.
    qputenv("XDG_DATA_HOME", env.value(QStringLiteral("XDG_DATA_HOME")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", env.value(QStringLiteral("XDG_DATA_DIRS")).toLocal8Bit());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(tree.path(QStringLiteral("Travail.ksv")));
    QCOMPARE(type.name(), QLatin1String(mAssociation::kMimeType));
    QCOMPARE(type.comment(), QStringLiteral("Set de sauvegarde Korvane"));
}

void tst_Install::manualPage_data()
{
    TreeRows();
}

// man shows the installed page without a warning, and it tells every option
// of the command line, every exit status and how to schedule a set.
void tst_Install::manualPage()
{
    QFETCH(Tree, tree);
    const QString page = tree.path(Text(KORVANE_MANDIR) + QStringLiteral("/man1/korvane.1"));
    // QProcess is used directly to read the two output streams apart: the page comes on standard
    // output, the warnings on standard error.
    QProcess man;
    QProcessEnvironment env = CleanEnvironment();
    // Makes man emit UTF-8, as decoded below, with its own messages untranslated.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // The checks look for whole phrases. At a usual width a long one, such as the --restore line,
    // could be broken across two lines and not be found.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
    man.setProcessEnvironment(env);
    // The -l option reads the given file instead of searching the manual path, so a korvane page
    // already on the machine is not shown by mistake.
    man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), page});
    // Also false if man could not be started at all, so a machine without it fails here.
    QVERIFY(man.waitForFinished(30000));
    const QByteArray warnings = man.readAllStandardError();
    QCOMPARE(man.exitCode(), 0);
    QVERIFY2(warnings.isEmpty(), warnings.constData());
    const QString text = QString::fromUtf8(man.readAllStandardOutput());
    QVERIFY(text.startsWith(QStringLiteral("KORVANE(1)")));
    for (const char* option : {"/e FICHIER.ksv", "/r FICHIER.ksv", "/v FICHIER.ksv", "--console", "--schedule FICHIER.ksv daily HH:MM", "weekly",
                               "hourly", "--no-catch-up", "--unschedule", "--schedules", "--history",
                               "--list FICHIER.ksv", "--restore FICHIER.ksv [--archive NN] [--to DOSSIER] [MOTIF...]",
                               "--verify FICHIER.ksv [--archive NN]", "--help", "CODES DE SORTIE",
                               "korvane --schedule ~/Sauvegardes/Documents.ksv daily 02:30"})
        QVERIFY2(text.contains(QString::fromUtf8(option)), option);
    // Looks for an indented line that begins with the number, followed by some text. White space
    // must come right after the number, so the line for 12 cannot stand in for 1. The text may
    // also begin on the next line, since \s matches a newline.
    for (int status : {0, 1, 2, 3, 4, 5, 6, 9, 12})
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\n +%1\\s+\\S").arg(status))), qPrintable(QString::number(status)));
    // The help page tells the same.
    const QString help = QString::fromUtf8(ReadAll(tree.path(Text(KORVANE_HELPDIR) + QStringLiteral("/Korvane.html"))));
    // The page is searched as raw HTML, not as displayed, so the phrases contain its tags and
    // entities such as "&gt;" and depend on the markup around the words.
    for (const char* words : {"id=\"planifier\"", "korvane --schedule ~/Sauvegardes/Documents.ksv daily 02:30",
                              "korvane --schedules", "korvane --history", "--no-catch-up",
                              "id=\"restaurer-fenetre\"", "id=\"verifier-fenetre\"", "korvane /r Documents.ksv",
                              "Sauvegardes &gt; Restaurer des fichiers...",
                              "Sauvegardes</span> &gt; <span class=\"ui\">Planifier...</span>",
                              "« Historique de Documents »"})
        QVERIFY2(help.contains(QString::fromUtf8(words)), words);
}

void tst_Install::activationFile_data()
{
    desktopEntry_data();
}

// The session bus starts the installed tarnel, named by its final path, as
// "tarnel --regserver" would register it.
void tst_Install::activationFile()
{
    QFETCH(Tree, tree);
    // Compared byte for byte with what Registration would write for the final path, without the
    // staging root. This also ties the quoting of the live prefix's name to that of Registration.
    QCOMPARE(ReadAll(tree.path(Text(KORVANE_DATADIR) + QStringLiteral("/dbus-1/services/")
                               + QLatin1String(tarnel::ServiceFileName))),
             Registration::ServiceFile(tree.prefix + u'/' + Text(KORVANE_BINDIR) + QStringLiteral("/tarnel")));
}

// Each name holds characters that the service file's Exec line has to quote or escape, as the bus
// daemon splits that line much like a shell. All are legal in a Linux folder name.
void tst_Install::activationFromAnyFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("space") << QStringLiteral("Mes programmes");
    QTest::newRow("apostrophe") << QStringLiteral("Logiciels d'essai");
    // In the file system this is a\b, with a single backslash.
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    // Nothing here may be expanded or split: $HOME, the backquotes and the separators have to
    // reach the file system as they are written.
    QTest::newRow("shell characters") << QStringLiteral("\"x\" $HOME `id` ; & | * ?");
    QTest::newRow("accents") << QStringLiteral("Été à Noël");
    QTest::newRow("percent") << QStringLiteral("100 %");
}

// The installed layout moved to any folder, registered as "tarnel
// --regserver" does: the bus starts exactly that tarnel, which finds its zip
// library in its own private folder.
void tst_Install::activationFromAnyFolder()
{
    QFETCH(QString, folder);
    QTemporaryDir root;
    const QString prefix = root.filePath(folder);
    const QString bin = prefix + u'/' + Text(KORVANE_BINDIR);
    const QString lib = prefix + u'/' + Text(KORVANE_PRIVATE_LIBDIR);
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(lib));
    // The live tarnel is copied rather than moved, because later tests still run it from its own
    // prefix.
    QVERIFY(QFile::copy(m_Live.path(Text(KORVANE_BINDIR) + QStringLiteral("/tarnel")), bin + QStringLiteral("/tarnel")));
    // The bus can start nothing but an executable file, so the copy is given the mode of the
    // installed one.
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/tarnel"),
                                  QFile::permissions(m_Live.path(Text(KORVANE_BINDIR) + QStringLiteral("/tarnel")))));
    // The whole private folder goes along, at the same place relative to bin/, because the copied
    // programs look for it from where they lie. A library that is a link arrives as a regular
    // file.
    for (const QString& name : QDir(m_Live.path(Text(KORVANE_PRIVATE_LIBDIR))).entryList(QDir::Files))
        QVERIFY(QFile::copy(m_Live.path(Text(KORVANE_PRIVATE_LIBDIR) + u'/' + name), lib + u'/' + name));
    const QString services = root.filePath(QStringLiteral("services"));
    QVERIFY(QDir().mkpath(services));
    QFile service(services + u'/' + QLatin1String(tarnel::ServiceFileName));
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.write(Registration::ServiceFile(bin + QStringLiteral("/tarnel")));
    // Flushes the buffered text, so the file is complete before the bus that reads the folder
    // starts.
    service.close();

    brmtest::PrivateBus bus;
    QVERIFY(bus.startWithServices(services));
    QDBusConnection client = bus.connect();
    // Nobody owns the name yet, so this call makes the bus start the program from the service
    // file. The limit of 20 seconds therefore includes that start.
    const QDBusMessage reply = client.call(
        QDBusMessage::createMethodCall(QLatin1String(tarnel::BusName), QLatin1String(tarnel::FactoryPath),
                                       QLatin1String(tarnel::FactoryInterface), QStringLiteral("CreateObject"))
            << QString::fromLatin1(tarnel::ZipProgId),
        QDBus::Block, 20000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage() + bus.output()));
    // The sender of a reply is the unique name of the connection that answered, which leads to the
    // process that did the work.
    const qint64 pid = bus.pidOf(reply.service());
    // /proc/PID/exe links to the running program. Both sides are made canonical so that a symbolic
    // link in the temporary folder's path makes no difference; any other tarnel on the machine
    // would show here.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
             QFileInfo(bin + QStringLiteral("/tarnel")).canonicalFilePath());
    // The client leaves first, then the Tarnel is expected to end within the limit. This comes
    // before the temporary folder it runs from is deleted.
    bus.disconnect(client);
    QVERIFY(bus.waitTarnelGone(10000));
}

// What dpkg-shlibdeps finds (Qt, libzip, zlib) and what no binary names: the
// D-Bus daemon and Qt's French translations.
void tst_Install::packageDependencies()
{
    const QString control = QString::fromUtf8(m_PackageControl);
    // Control fields stand one to a line; the multiline option lets ^ and $ match at each line
    // instead of at the ends of the whole text.
    QVERIFY2(control.contains(QRegularExpression(QStringLiteral("^Package: korvane$"),
                                                 QRegularExpression::MultilineOption)),
             qPrintable(control));
    QVERIFY(control.contains(QRegularExpression(QStringLiteral("^Version: %1$").arg(Text(KORVANE_PACKAGE_VERSION)),
                                                QRegularExpression::MultilineOption)));
    const QRegularExpression dependsLine(QStringLiteral("^Depends: (.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch depends = dependsLine.match(control);
    QVERIFY2(depends.hasMatch(), qPrintable(control));
    QStringList names;
    // Keeps the bare name: " libzip4 (>= 1.0)" becomes "libzip4". Of alternatives such as "a | b"
    // the first is kept.
    for (const QString& dependency : depends.captured(1).split(u',', Qt::SkipEmptyParts))
        names << dependency.trimmed().section(u' ', 0, 0);
    // Whole names are compared, so a longer name such as libc6-dev would not satisfy libc6.
    for (const char* needed : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6", "libqt6svg6",
                               "libzip4", "zlib1g", "libc6", "libstdc++6", "dbus-daemon", "qt6-translations-l10n"})
        QVERIFY2(names.contains(QLatin1String(needed)), qPrintable(needed + QStringLiteral(" in ") + names.join(u' ')));
    QVERIFY2(!control.contains(QStringLiteral("brmcore")), "a private library is no dependency");
}

// ---- The installed program at work ----

QString tst_Install::writeExampleSet(const QString& destination)
{
    // The template's markers are replaced with real folders: the examples come from the source
    // tree, the archives go to the caller's destination.
    QString text = QString::fromUtf8(ReadAll(brmtest::sourceDir() + QStringLiteral("/examples/Exemple.ksv.in")));
    text.replace(QStringLiteral("@EXAMPLES@"), brmtest::sourceDir() + QStringLiteral("/examples"));
    text.replace(QStringLiteral("@DESTINATION@"), destination);
    // Line ends are first reduced to a bare newline and then all expanded. Expanding directly
    // would turn an existing "\r\n" into "\r\r\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    const std::optional<QByteArray> ansi = brm::ToWindows1252(text);
    // Each call writes to this same file and replaces the earlier set, so a caller has to finish
    // its run before the next set is written.
    const QString path = m_Dir.filePath(QStringLiteral("Exemple.ksv"));
    QFile set(path);
    if (!set.open(QIODevice::WriteOnly))
        return QString();
    // Windows-1252 if the conversion gave a result, otherwise UTF-8. The byte order mark belongs
    // to the UTF-8 branch alone, because + binds more tightly than the conditional operator.
    set.write(ansi ? *ansi : QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    return path;
}

void tst_Install::runInstalledExample()
{
    const QString destination = m_Dir.filePath(QStringLiteral("sauvegardes"));
    QVERIFY(QDir().mkpath(destination));
    const QString set = writeExampleSet(destination);
    QVERIFY(!set.isEmpty());

    brmtest::PrivateBus bus;
    // The service folder comes from the live tree, whose file names the live tarnel by a path that
    // exists. The staged and packaged ones name paths outside their unpacked folders.
    QVERIFY(bus.startWithServices(m_Live.path(Text(KORVANE_DATADIR) + QStringLiteral("/dbus-1/services"))));
    QProcessEnvironment env = CleanEnvironment();
    // CleanEnvironment has removed the address, so korvane is given that of the private bus
    // explicitly.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QByteArray output;
    const int status = brmtest::runProgram(m_Live.path(Text(KORVANE_BINDIR) + QStringLiteral("/korvane")),
                                           {QStringLiteral("--console"), set}, &output, env, RunWait);
    QVERIFY2(status == 0, output.constData());
    QVERIFY2(output.contains("Opération terminée."), output.constData());
    // Started by the bus from the installed service file, not by the client.
    QTRY_VERIFY_WITH_TIMEOUT(bus.output().contains(QStringLiteral("Successfully activated service 'org.brumo.Tarnel'")),
                             5000);

    const QString archive = destination + QStringLiteral("/Exemple01.zip");
    QVERIFY(QFileInfo::exists(archive));
    QByteArray test;
    // unzip serves as an independent reader: it unpacks every entry and compares checksums without
    // writing files.
    QVERIFY2(brmtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), archive}, &test) == 0, test.constData());
    QVERIFY(test.contains("No errors detected"));
    QByteArray names;
    // The -Z1 option prints nothing but the entry names, one to a line.
    QCOMPARE(brmtest::runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &names), 0);
    QStringList entries = QString::fromUtf8(names).split(u'\n', Qt::SkipEmptyParts);
    for (QString& entry : entries)
        entry = entry.section(QStringLiteral("/examples/exemple/"), 1);
    entries.sort();
    // The whole sorted list is compared, so an extra entry fails as well as a missing one. The
    // accented names also show that they come through the set file and the archive unchanged.
    QCOMPARE(entries, (QStringList{QStringLiteral("Documents/Lettre.txt"),
                                   QStringLiteral("Documents/Recettes/"),
                                   QStringLiteral("Documents/Recettes/Crêpes.txt"),
                                   QStringLiteral("Documents/Recettes/Tarte aux pommes.txt"),
                                   QStringLiteral("Lisez-moi.txt"), QStringLiteral("Photos/Légendes.txt")}));
    QVERIFY(bus.waitTarnelGone(10000));
}

// The installed Tarnel takes the zip library from the private folder and from
// nowhere else: without it the run fails, saying so, and writes no archive.
void tst_Install::installedTarnelLoadsPrivateLibrary()
{
    const QString library = m_Live.path(Text(KORVANE_PRIVATE_LIBDIR) + QStringLiteral("/libbrmz320.so"));
    const QString aside = library + QStringLiteral(".aside");
    // This changes the live tree that other tests share, so the library has to be back in place
    // when the test ends.
    QVERIFY(QFile::rename(library, aside));
    // Created only once the rename has worked, and run on every way out, including a failed check.
    // As it is declared before the bus, it is destroyed after it, so the library returns when the
    // bus object is already gone.
    auto restore = qScopeGuard([&] { QFile::rename(aside, library); });

    // A folder of its own, so that the archive of the example run cannot be taken for one written
    // here.
    const QString destination = m_Dir.filePath(QStringLiteral("sans-bibliotheque"));
    QVERIFY(QDir().mkpath(destination));
    const QString set = writeExampleSet(destination);
    brmtest::PrivateBus bus;
    QVERIFY(bus.startWithServices(m_Live.path(Text(KORVANE_DATADIR) + QStringLiteral("/dbus-1/services"))));
    QProcessEnvironment env = CleanEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QByteArray output;
    const int status = brmtest::runProgram(m_Live.path(Text(KORVANE_BINDIR) + QStringLiteral("/korvane")),
                                           {QStringLiteral("--console"), set}, &output, env, RunWait);
    // The exact status is checked, not just any failure, so a crash or another kind of error does
    // not pass.
    QCOMPARE(status, 1);
    QVERIFY2(output.contains("La bibliothèque de compression est introuvable"), output.constData());
    // The destination was created empty, so a partial or temporary file left by the failed run
    // would be found too.
    QCOMPARE(QDir(destination).entryList(QDir::Files), QStringList());
    QVERIFY(bus.waitTarnelGone(10000));
}

// Supplies main() and the application object. The class is declared in this source file, so moc's
// output has to be included after it.
QTEST_MAIN(tst_Install)
#include "tst_install.moc"
