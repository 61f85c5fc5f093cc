/*
 * Checks how the program starts: how its arguments become a mode, a path and a console flag, and
 * when a start writes the desktop's file association. The tests call ParseCommandLine, StartUp,
 * CreateAssociation and the mAssociation functions, then compare the results or read the written
 * files back. Those files land in a temporary tree because init() points the XDG variables into
 * it, so init() must run before any path is asked for. Slots ending in _data fill the rows for the
 * test of the same name. The Common globals and the environment outlive a test, which is why
 * init() sets them again.
 */
#include "association.h"
#include "startup.h"
#include "temptree.h"

#include <QtTest>

using Mode = StartRequest::Mode;

class tst_Start : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row, so rows never see one another's files.
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void startUpRun();
    void startWithoutArgumentCreatesAssociation();
    void associationPresentWritesNothing_data();
    void associationPresentWritesNothing();
    void startWithArgumentNeverChecks_data();
    void startWithArgumentNeverChecks();
    void createRewritesWhateverIsThere();
    void failedWriteStopsSilently();
    void defaultApplicationMerged();
    void desktopEntryIsValid();
    void execArgument_data();
    void execArgument();

private:
    // Paths here are relative to the folder that XDG_DATA_HOME names. m_tree is dereferenced
    // unchecked, so call this between init() and cleanup().
    QString data(const QString& rel) const { return m_tree->path(QStringLiteral("data/") + rel); }
    QString desktopFile() const
    {
        return data(QStringLiteral("applications/") + QLatin1String(mAssociation::kDesktopFileName));
    }
    QByteArray read(const QString& path) const
    {
        QFile f(path);
        // A file that can't be opened reads as empty, the same as an empty file. Tests that mean
        // "not written" therefore ask QFileInfo::exists instead.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<brmtest::TempTree> m_tree;
};

void tst_Start::init()
{
    m_tree = std::make_unique<brmtest::TempTree>();
    QVERIFY(m_tree->folder(QStringLiteral("data")));
    QVERIFY(m_tree->folder(QStringLiteral("config")));
    QVERIFY(m_tree->folder(QStringLiteral("system")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tree->path(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tree->path(QStringLiteral("config"))));
    // The system folder is replaced too: a package found there counts as an association, so one
    // installed on the machine would otherwise change the results.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_tree->path(QStringLiteral("system"))));
    // startUpRun() leaves a path here, and startWithoutArgumentCreatesAssociation() expects none.
    Common::CurrentSetPath.clear();
    Common::RunFromEditor = false;
}

void tst_Start::cleanup()
{
    m_tree.reset();
}

void tst_Start::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("path"); // "@" stands for the current folder
    QTest::addColumn<bool>("console");

    const int recent = int(Mode::EditRecent), edit = int(Mode::EditFile), run = int(Mode::Run);
    QTest::newRow("empty") << QStringList() << recent << "" << false;
    QTest::newRow("one empty argument") << QStringList{""} << recent << "" << false;
    QTest::newRow("/e and a path") << QStringList{"/e", "/home/marie/Travail.ksv"} << edit
                                  << "/home/marie/Travail.ksv" << false;
    // An empty path stays empty; it is not turned into the current folder.
    QTest::newRow("/e alone") << QStringList{"/e"} << edit << "" << false;
    // The switch is the two characters "/e"; one more character is dropped whatever it is, and the
    // rest is the path. Here "X" goes and "/a.ksv" remains.
    QTest::newRow("/e, third character skipped") << QStringList{"/eX/a.ksv"} << edit << "/a.ksv" << false;
    QTest::newRow("/e and a relative path") << QStringList{"/e", "sets/T.ksv"} << edit << "@/sets/T.ksv" << false;
    // One blank is dropped as the third character. The second stays in front, so " /a.ksv" no
    // longer starts with a slash and is taken as relative.
    QTest::newRow("/e with two blanks") << QStringList{"/e  /a.ksv"} << edit << "@/ /a.ksv" << false;
    QTest::newRow("/E is not the switch") << QStringList{"/E", "/a.ksv"} << run << "/E /a.ksv" << false;
    QTest::newRow("-e is not the switch") << QStringList{"-e", "/a.ksv"} << run << "@/-e /a.ksv" << false;
    // "d" is the skipped character, which leaves the relative path "it".
    QTest::newRow("/edit is the switch") << QStringList{"/edit"} << edit << "@/it" << false;
    QTest::newRow("a path") << QStringList{"/home/marie/Travail.ksv"} << run << "/home/marie/Travail.ksv" << false;
    QTest::newRow("a path with a blank, one argument")
        << QStringList{"/home/marie/Mes sets/T.ksv"} << run << "/home/marie/Mes sets/T.ksv" << false;
    // Arguments are joined with one blank before they are read, so an unquoted path gives the same
    // result as the quoted one above.
    QTest::newRow("a path with a blank, unquoted")
        << QStringList{"/home/marie/Mes", "sets/T.ksv"} << run << "/home/marie/Mes sets/T.ksv" << false;
    QTest::newRow("a path made clean") << QStringList{"/home//marie/./x/../T.ksv"} << run
                                       << "/home/marie/T.ksv" << false;
    // The leading quote makes the path relative, as it does not start with a slash.
    QTest::newRow("quotes kept") << QStringList{"\"/a.ksv\""} << run << "@/\"/a.ksv\"" << false;
    QTest::newRow("console and a path") << QStringList{"--console", "/a.ksv"} << run << "/a.ksv" << true;
    QTest::newRow("console alone") << QStringList{"--console"} << recent << "" << true;
    // Repeated leading --console arguments are all taken off before the switch is looked for.
    QTest::newRow("console twice, then /e") << QStringList{"--console", "--console", "/e", "/x.ksv"}
                                             << edit << "/x.ksv" << true;
    // After another argument, --console is joined to the path like any other text and the flag
    // stays false.
    QTest::newRow("console only in front") << QStringList{"/a.ksv", "--console"} << run
                                           << "/a.ksv --console" << false;
    QTest::newRow("other options are paths") << QStringList{"--help"} << run << "@/--help" << false;
}

void tst_Start::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QString, path);
    QFETCH(bool, console);
    // Each "@" in the expected path is replaced, so a row can't use the character literally.
    path.replace(u'@', QDir::currentPath());
    const StartRequest r = ParseCommandLine(arguments);
    QCOMPARE(int(r.mode), mode);
    QCOMPARE(r.path, path);
    QCOMPARE(r.console, console);
}

void tst_Start::startUpRun()
{
    // Set to true first, so that the last check proves StartUp cleared it.
    Common::RunFromEditor = true;
    const StartRequest r = StartUp({QStringLiteral("/home/marie/../marie/Travail.ksv")});
    QCOMPARE(r.mode, Mode::Run);
    QCOMPARE(Common::CurrentSetPath, QStringLiteral("/home/marie/Travail.ksv"));
    QVERIFY(!Common::RunFromEditor);
}

void tst_Start::startWithoutArgumentCreatesAssociation()
{
    QVERIFY(!AssociationExists());
    QCOMPARE(StartUp({}).mode, Mode::EditRecent);
    QVERIFY(AssociationExists());
    QVERIFY(Common::CurrentSetPath.isEmpty());

    QCOMPARE(read(mAssociation::UserMimePackagePath()), mAssociation::MimePackage());
    const QByteArray icon = read(data(QStringLiteral("icons/hicolor/scalable/apps/org.brumo.Korvane.svg")));
    QVERIFY(icon.startsWith("<?xml"));
    QCOMPARE(icon, mAssociation::ProgramIconSvg());
    const QString desktop = QString::fromUtf8(read(desktopFile()));
    // The expected program path goes through ExecArgument as well, since the folder the test is
    // built in may hold blanks or other characters that need quoting.
    const QString program = mAssociation::ExecArgument(QCoreApplication::applicationDirPath()
                                                       + QStringLiteral("/korvane"));
    QVERIFY(desktop.contains(QStringLiteral("\nExec=") + program + QStringLiteral(" %f\n")));
    // Matching Name directly followed by Exec ties each command to its own action: the two differ
    // by "/e".
    QVERIFY(desktop.contains(QStringLiteral("Name=Exécuter\nExec=") + program + QStringLiteral(" %f\n")));
    QVERIFY(desktop.contains(QStringLiteral("Name=Editer\nExec=") + program + QStringLiteral(" /e %f\n")));
    QVERIFY(desktop.contains(QStringLiteral("\nMimeType=application/x-korvane-set;\n")));
    QVERIFY(read(m_tree->path(QStringLiteral("config/mimeapps.list")))
                .contains("[Default Applications]\napplication/x-korvane-set=org.brumo.Korvane.desktop;\n"));

    // The desktop was told: the databases name our type.
    const QByteArray globs = read(data(QStringLiteral("mime/globs2")));
    // globs2 and the XML file per type are what update-mime-database generates, and mimeinfo.cache
    // is what update-desktop-database generates; the package and desktop entry alone would not
    // satisfy these checks.
    QVERIFY2(globs.contains("application/x-korvane-set:*.ksv"), globs.constData());
    QVERIFY(read(data(QStringLiteral("mime/application/x-korvane-set.xml"))).contains("Set de sauvegarde Korvane"));
    QVERIFY(read(data(QStringLiteral("applications/mimeinfo.cache")))
                .contains("application/x-korvane-set=org.brumo.Korvane.desktop;"));
}

void tst_Start::associationPresentWritesNothing_data()
{
    QTest::addColumn<QString>("package");
    QTest::newRow("the user's") << QStringLiteral("data");
    QTest::newRow("the system's") << QStringLiteral("system");
}

void tst_Start::associationPresentWritesNothing()
{
    QFETCH(QString, package);
    // The content is not a valid package on purpose: the file's presence is enough to count as an
    // association.
    QVERIFY(m_tree->file(package + QStringLiteral("/mime/packages/org.brumo.Korvane.xml"), "another program's"));
    QVERIFY(AssociationExists());
    QCOMPARE(StartUp({}).mode, Mode::EditRecent);
    QVERIFY(!QFileInfo::exists(desktopFile()));
    QVERIFY(!QFileInfo::exists(m_tree->path(QStringLiteral("config/mimeapps.list"))));
}

void tst_Start::startWithArgumentNeverChecks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("run") << QStringList{"/a.ksv"};
    QTest::newRow("edit") << QStringList{"/e", "/a.ksv"};
}

void tst_Start::startWithArgumentNeverChecks()
{
    QFETCH(QStringList, arguments);
    StartUp(arguments);
    QVERIFY(!AssociationExists());
    // init() creates this folder empty, so any file written by the start would show up here.
    QVERIFY(m_tree->entries(QStringLiteral("data")).isEmpty());
}

void tst_Start::createRewritesWhateverIsThere()
{
    QVERIFY(m_tree->file(QStringLiteral("data/mime/packages/org.brumo.Korvane.xml"), "old"));
    QVERIFY(m_tree->file(QStringLiteral("data/applications/org.brumo.Korvane.desktop"), "old"));
    // CreateAssociation is called directly because StartUp would stop at the package already
    // there. The returned error tests false on success.
    QVERIFY(!CreateAssociation(QStringLiteral("/opt/korvane/bin")));
    QCOMPARE(read(mAssociation::UserMimePackagePath()), mAssociation::MimePackage());
    QCOMPARE(read(desktopFile()), mAssociation::DesktopEntry(QStringLiteral("/opt/korvane/bin")));
    QVERIFY(read(desktopFile()).contains("Exec=/opt/korvane/bin/korvane /e %f\n"));
}

// The icon cannot be written: the package stays, nothing after it is written
// and the desktop is not told.
void tst_Start::failedWriteStopsSilently()
{
    // A plain file named "icons" keeps the folders below it from being created, which also holds
    // when the test runs as root, unlike a permission change.
    QVERIFY(m_tree->file(QStringLiteral("data/icons"), "a file where a folder should be"));
    const brm::Error error = CreateAssociation(QStringLiteral("/opt/korvane/bin"));
    QCOMPARE(error.number, 26001);
    QCOMPARE(error.source, QStringLiteral("korvane.cRegistry"));
    QCOMPARE(error.description,
             QStringLiteral("Failed to set registry value Key: '2147483648',Section: '")
                 + data(QStringLiteral("icons/hicolor/scalable/apps"))
                 + QStringLiteral("',Key: 'org.brumo.Korvane.svg' to value: 'org.brumo.Korvane'"));
    // The package is written before the icon, so it survives the failure, while the desktop entry
    // and mimeapps.list come later and must be absent.
    QVERIFY(AssociationExists());
    QVERIFY(!QFileInfo::exists(desktopFile()));
    QVERIFY(!QFileInfo::exists(m_tree->path(QStringLiteral("config/mimeapps.list"))));
    QVERIFY(!QFileInfo::exists(data(QStringLiteral("mime/globs2"))));
    // A later start finds the package and does not write again.
    StartUp({});
    QVERIFY(!QFileInfo::exists(desktopFile()));
}

void tst_Start::defaultApplicationMerged()
{
    // The type already has a default here: its value is replaced in place, and the other entries,
    // groups and their order are kept.
    QVERIFY(m_tree->file(QStringLiteral("config/mimeapps.list"),
                         "[Added Associations]\n"
                         "text/plain=gedit.desktop;\n"
                         "\n"
                         "[Default Applications]\n"
                         "image/png=eog.desktop;\n"
                         "application/x-korvane-set=other.desktop;\n"
                         "text/html=firefox.desktop;\n"));
    CreateAssociation(QStringLiteral("/opt/korvane/bin"));
    QCOMPARE(read(m_tree->path(QStringLiteral("config/mimeapps.list"))),
             QByteArray("[Added Associations]\n"
                        "text/plain=gedit.desktop;\n"
                        "\n"
                        "[Default Applications]\n"
                        "image/png=eog.desktop;\n"
                        "application/x-korvane-set=org.brumo.Korvane.desktop;\n"
                        "text/html=firefox.desktop;\n"));
    // Without a [Default Applications] group, one is appended after a blank line.
    QVERIFY(m_tree->file(QStringLiteral("config/mimeapps.list"), "[Added Associations]\ntext/plain=gedit.desktop;\n"));
    CreateAssociation(QStringLiteral("/opt/korvane/bin"));
    QCOMPARE(read(m_tree->path(QStringLiteral("config/mimeapps.list"))),
             QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                        "[Default Applications]\napplication/x-korvane-set=org.brumo.Korvane.desktop;\n"));
}

void tst_Start::desktopEntryIsValid()
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator fails the test instead of skipping it.
    QVERIFY2(!validate.isEmpty(), "desktop-file-validate (desktop-file-utils) is needed");
    // The second folder combines blanks, double quotes, a dollar, a percent, backticks and a
    // backslash, so the escaping is judged by the validator as well as by the table in
    // execArgument_data().
    for (const QString& folder : {QStringLiteral("/usr/local/bin"), QStringLiteral("/home/marie/mes \"outils\" $HOME/100% `x`\\y")}) {
        QVERIFY(m_tree->file(QStringLiteral("check/org.brumo.Korvane.desktop"), mAssociation::DesktopEntry(folder)));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(validate, {m_tree->path(QStringLiteral("check/org.brumo.Korvane.desktop"))});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray out = p.readAll();
        // Output is merged from both channels, so an "error" on either one fails the check even
        // with exit code 0. Other messages are let through.
        QVERIFY2(p.exitCode() == 0 && !out.contains("error"), out.constData());
    }
}

void tst_Start::execArgument_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "/usr/bin/korvane" << "/usr/bin/korvane";
    QTest::newRow("blank") << "/opt/mes outils/korvane" << "\"/opt/mes outils/korvane\"";
    // Two layers of escaping apply: quoting puts one backslash before the dollar, and the desktop
    // file's string rules double it. The C++ literal doubles them again, so the real text has two
    // backslashes.
    QTest::newRow("dollar") << "/a$b/korvane" << "\"/a\\\\$b/korvane\"";
    QTest::newRow("double quote") << "/a\"b" << "\"/a\\\\\"b\"";
    // One backslash becomes two by quoting, then four by the string rules.
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    // A percent sign is doubled, as a single one starts a field code such as %f, but it does not
    // call for quotes.
    QTest::newRow("percent") << "/100%/korvane" << "/100%%/korvane";
    QTest::newRow("accented") << "/opt/Données/korvane" << "/opt/Données/korvane";
}

void tst_Start::execArgument()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(mAssociation::ExecArgument(in), out);
}

// The guiless main creates a QCoreApplication, which applicationDirPath() needs, and runs without
// a display.
QTEST_GUILESS_MAIN(tst_Start)
#include "tst_start.moc"
