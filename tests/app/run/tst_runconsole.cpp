// korvane run from a terminal or a scheduler: the console view's lines and
// exit statuses, on the real program, Tarnel and files.
#include "consoleview.h"
#include "runsupport.h"
#include "temptree.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace runtest;

namespace {

// What one finished run of the program left behind; korvane() fills it and the tests compare it.
struct Result
{
    // Stays -1 when the program did not start, ran out of time or died of a signal, so it can't
    // equal a status that a test expects.
    int status = -1;
    // Both lists hold non-empty lines only, since korvane() splits with SkipEmptyParts; sizes and
    // indexes in the tests count on that.
    QStringList out;
    QStringList err;
    // The outcome as the window's label shows it: the line before the summary.
    QString outcome() const { return out.size() >= 2 ? out.at(out.size() - 2) : QString(); }
};

} // namespace

// Each test builds its own temporary tree, writes a raw set file into it and starts the real
// program as a child process, then judges the exit status, the two output streams and the files in
// the tree. The private bus is the one thing the tests share.
class tst_RunConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void exitStatuses_data();
    void exitStatuses();
    void relativePathMadeAbsolute();
    void relativePathsInTheSet();
    void versionConflictIsAWarning();
    void interruptCancels();
    void engineUnreachable();
    void hiddenEntriesByChoice_data();
    void hiddenEntriesByChoice();
    void usage_data();
    void usage();

private:
    // An empty workDir keeps the test's own current folder, an empty program means the built
    // korvane, and extra overrides the variables prepared here.
    Result korvane(const QStringList& args, const QString& workDir = {}, bool display = false,
                   const QString& program = {}, const QProcessEnvironment& extra = {});
    brmtest::PrivateBus m_bus;
};

// Qt Test calls this before the other slots and runs none of them if it fails, so the tests can
// count on a started bus.
void tst_RunConsole::initTestCase()
{
    QVERIFY(m_bus.start());
}

// Runs the program to its end and collects its status and output. It blocks for up to a minute, so
// a test that must act during the run, like interruptCancels, starts its own QProcess.
Result tst_RunConsole::korvane(const QStringList& args, const QString& workDir, bool display,
                               const QString& program, const QProcessEnvironment& extra)
{
    QProcess p;
    QProcessEnvironment env = BusEnvironment(m_bus);
    // Removed in both cases, so that DISPLAY alone decides whether the program sees a display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    else
        env.remove(QStringLiteral("DISPLAY"));
    // Applied last so that a caller's value wins: engineUnreachable replaces the bus address this
    // way, and hiddenEntriesByChoice the configuration folder.
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    // The environment and the working folder are read when the process starts, so both must be set
    // before start().
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program.isEmpty() ? brmtest::binDir() + QStringLiteral("/korvane") : program, args);
    Result r;
    // Also false when the program could not be started; the kill then does nothing and the status
    // stays -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // exitCode() has a meaning only after a normal exit, hence the test of exitStatus() first.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    return r;
}

// For the kinds "header" and "nodest", lastLine holds only the beginning of the message: the rest
// is a path that exists once the test has made its tree.
void tst_RunConsole::exitStatuses_data()
{
    QTest::addColumn<QString>("kind");
    // Also says whether DISPLAY is set: with true the option must choose the console although a
    // display is named, with false the missing display must be enough.
    QTest::addColumn<bool>("consoleOption");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("done, --console") << "done" << true << 0 << "Opération terminée.";
    QTest::newRow("done, no display") << "done" << false << 0 << "Opération terminée.";
    QTest::newRow("nothing to back up") << "nothing" << true << 12 << "Aucune donnée à sauvegarder.";
    QTest::newRow("preparation failed") << "header" << true << 3 << "Erreur dans l'en-tête du fichier ";
    QTest::newRow("destination missing") << "nodest" << true << 3 << "Le répertoire destination ";
    // The kind "error" writes a password line of "1", the encryption mark with no password behind
    // it.
    QTest::newRow("general error: encrypted without a password")
        << "error" << true << 1 << "Des erreurs ont été rencontrées lors de la compression des fichiers.";
}

// Turns the row's kind into one change to an otherwise good set, runs it, then checks the lines
// from the outside in: first, last but one, last, and the job's lines between them.
void tst_RunConsole::exitStatuses()
{
    QFETCH(QString, kind);
    QFETCH(bool, consoleOption);
    QFETCH(int, status);
    QFETCH(QString, lastLine);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/un.txt", "un"));
    QVERIFY(tree.file("src/deux.txt", "deux"));
    QVERIFY(tree.folder("dest"));
    QStringList data{"A" + tree.path("src/*.txt")};
    QString destination = tree.path("dest");
    QString passwordLine = QStringLiteral("0");
    // Neither of the two .txt files matches *.rien, so the list comes out empty and the status is
    // 12.
    if (kind == "nothing")
        data = {"B" + tree.path("src/*.rien")};
    else if (kind == "error")
        passwordLine = QStringLiteral("1");
    else if (kind == "nodest")
        destination = tree.path("absente");
    // The archive takes its name from the set's: Travail.ksv gives Travail01.zip.
    const QString set = tree.path("Travail.ksv");
    QStringList lines = SetLines(destination, "1", 3, passwordLine, "0", data);
    if (kind == "header") {
        // The first line is the header; with other text in it the set must be refused before the
        // job begins.
        lines[0] = QStringLiteral("Autre chose");
        lastLine += set;
    } else if (kind == "nodest") {
        lastLine += destination + QStringLiteral(" n'existe pas.");
    }
    QVERIFY(WriteRawSet(set, lines));

    QStringList args{set};
    if (consoleOption)
        args.prepend(QStringLiteral("--console"));
    const QDateTime before = QDateTime::currentDateTime();
    const Result r = korvane(args, {}, consoleOption);
    QCOMPARE(r.status, status);
    // A run that fails in preparation prints just three lines: the start, the outcome and the
    // summary. Stopping here on fewer also keeps the at(1) and at(2) below within range.
    QVERIFY(r.out.size() >= 3);
    // First the set, the date and the time; last the outcome and the duration.
    const QRegularExpression first(QStringLiteral("^Korvane : exécution du set %1 le (\\d\\d/\\d\\d/\\d{4}) à "
                                                  "(\\d\\d:\\d\\d:\\d\\d)$")
                                       .arg(QRegularExpression::escape(set)));
    const QRegularExpressionMatch when = first.match(r.out.first());
    QVERIFY2(when.hasMatch(), qPrintable(r.out.first()));
    // An unexpected order of day and month would fail to parse or land far from now, so the next
    // check covers the format too.
    const QDateTime started = QDateTime::fromString(when.captured(1) + u' ' + when.captured(2),
                                                    QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    // Two seconds leave room for the program's start and for the fraction of a second that the
    // printed time drops.
    QVERIFY(qAbs(started.secsTo(before)) <= 2);
    QCOMPARE(r.outcome(), lastLine);
    // The summary repeats the outcome word for word between "Bilan : " and " Durée : ".
    QString summary = QStringLiteral("Bilan : ") + lastLine + QStringLiteral(" Durée : ");
    QVERIFY2(r.out.last().startsWith(summary), qPrintable(r.out.last()));
    // Only a successful run names its archive and size; the other kinds must end right after the
    // seconds.
    if (kind == "done") {
        const QFileInfo archive(tree.path("dest/Travail01.zip"));
        QVERIFY2(r.out.last().endsWith(QStringLiteral(" s. Archive : %1 (%2 octets).")
                                           .arg(archive.filePath())
                                           .arg(archive.size())),
                 qPrintable(r.out.last()));
    } else {
        QVERIFY2(r.out.last().endsWith(QStringLiteral(" s.")), qPrintable(r.out.last()));
    }
    // These two stop in preparation, so the job's lines checked below don't exist for them.
    if (kind == "header" || kind == "nodest") {
        QCOMPARE(tree.entries("dest"), QStringList());
        return;
    }
    QCOMPARE(r.out.at(1), QStringLiteral("Traite les sauvegardes antérieures."));
    QCOMPARE(r.out.at(2), QStringLiteral("Etablit la liste des fichiers à sauvegarder."));
    if (kind == "done") {
        // Seven lines: the start, the rotation, the listing, one "Traite" for each of the two
        // files, the outcome and the summary.
        QCOMPARE(r.out.size(), 7);
        QVERIFY(r.out.contains(QStringLiteral("Traite ") + EntryName(tree.path("src/un.txt"))));
        QVERIFY(r.out.contains(QStringLiteral("Traite ") + EntryName(tree.path("src/deux.txt"))));
        QCOMPARE(ArchiveEntries(tree.path("dest/Travail01.zip")).size(), 2);
        QVERIFY(r.err.isEmpty());
    } else {
        QVERIFY2(!r.err.isEmpty(), "the job's messages go to the error stream");
        QCOMPARE(tree.entries("dest"), QStringList());
    }
}

void tst_RunConsole::hiddenEntriesByChoice_data()
{
    QTest::addColumn<QString>("setting"); // the [Run] section's line, empty for none
    QTest::addColumn<bool>("hidden");
    // With no setting no ini file is written at all, so this row covers the missing file and the
    // next one an explicit 0.
    QTest::newRow("no setting") << QString() << false;
    QTest::newRow("IncludeHidden=0") << QStringLiteral("IncludeHidden=0") << false;
    QTest::newRow("IncludeHidden=1") << QStringLiteral("IncludeHidden=1") << true;
    QTest::newRow("IncludeHidden=true") << QStringLiteral("IncludeHidden=true") << true;
}

// A home with dot files and folders, under an "A" line and a "B" line: by
// default they are left out, and the messages say how many and how to take
// them, once; with [Run] IncludeHidden they are in the archive too.
void tst_RunConsole::hiddenEntriesByChoice()
{
    QFETCH(QString, setting);
    QFETCH(bool, hidden);
    brmtest::TempTree tree;
    QVERIFY(tree.file("home/lettre.txt", "lettre"));
    QVERIFY(tree.file("home/.bashrc", "alias ll='ls -l'"));
    QVERIFY(tree.file("home/.thunderbird/profil/prefs.js", "user_pref"));
    QVERIFY(tree.file("home/Documents/rapport.txt", "rapport"));
    QVERIFY(tree.file("home/Documents/.~lock.rapport.txt#", "verrou"));
    QVERIFY(tree.file("clés/.ssh-id", "clé"));
    QVERIFY(tree.file("clés/publique.txt", "publique"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(tree.folder("config/Brumo"));
    if (!setting.isEmpty())
        QVERIFY(tree.file("config/Brumo/Brumo App Korvane.ini", ("[Run]\n" + setting + "\n").toUtf8()));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(WriteRawSet(set, SetLines(tree.path("dest"), "1", 3, "0", "0",
                                      {"A" + tree.path("home/*.*"), "B" + tree.path("clés/*.*")})));
    // Points the program at the tree's configuration folder, so the settings of whoever runs the
    // tests can't change the result.
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("XDG_CONFIG_HOME"), tree.path("config"));
    const Result r = korvane({"--console", set}, {}, false, {}, extra);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.outcome(), QStringLiteral("Opération terminée."));

    QStringList expected{"home/lettre.txt", "home/Documents/rapport.txt", "clés/publique.txt"};
    // The four cover a hidden file, a file inside a hidden folder, a hidden file inside a visible
    // folder, and one under the "B" line.
    if (hidden)
        expected += {"home/.bashrc", "home/.thunderbird/profil/prefs.js", "home/Documents/.~lock.rapport.txt#",
                     "clés/.ssh-id"};
    // Rewrites the list in place, from paths in the tree to the names stored in the archive.
    for (QString& name : expected)
        name = EntryName(tree.path(name));
    expected.sort();
    QStringList names = ArchiveEntries(tree.path("dest/Travail01.zip"));
    names.sort();
    // Equality of the whole lists also fails on an entry too many, such as a stored folder.
    QCOMPARE(names, expected);

    // .bashrc, .thunderbird, Documents/.~lock..., clés/.ssh-id: four left out.
    const QString message = QStringLiteral("4 fichiers et dossiers cachés (dont le nom commence par un point) n'ont "
                                           "pas été sauvegardés. Pour sauvegarder aussi les fichiers et dossiers "
                                           "cachés, mettez IncludeHidden=1 dans la section [Run] du fichier ")
                            + tree.path("config/Brumo/Brumo App Korvane.ini") + u'.';
    // count() matches whole lines. The hidden folder counts as one, without its prefs.js, which is
    // how five hidden names in the paths would never show up as five in the message.
    QCOMPARE(r.err.count(message), hidden ? 0 : 1);
    // The looser search catches the same notice in other words, so it appears once or not at all.
    QCOMPARE(r.err.filter(QStringLiteral("caché")).size(), hidden ? 0 : 1);
}

// The program's messages show which path it made of its argument, so a set with a bad header is
// used to read that path back.
void tst_RunConsole::relativePathMadeAbsolute()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/un.txt", "un"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(tree.folder("ailleurs"));
    QVERIFY(WriteRawSet(tree.path("Mauvais.ksv"), {"pas un set"}));
    QVERIFY(WriteRawSet(tree.path("Bon.ksv"),
                        SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/un.txt")})));
    // From <root>/ailleurs the path goes up to the root, into ailleurs, stays there, goes up again
    // and meets a double slash: what must be printed is <root>/Mauvais.ksv.
    Result r = korvane({"--console", "../ailleurs/./..//Mauvais.ksv"}, tree.path("ailleurs"));
    QCOMPARE(r.status, int(ExitPreparationFailed));
    QCOMPARE(r.outcome(), QStringLiteral("Erreur dans l'en-tête du fichier ") + tree.path("Mauvais.ksv"));
    // A bare file name is the simplest relative path; here the set is good, and the archive named
    // after it proves that it was found.
    r = korvane({"--console", "Bon.ksv"}, tree.root());
    QCOMPARE(r.status, 0);
    QCOMPARE(tree.entries("dest"), QStringList{"Bon01.zip"});
}

// The paths inside a set are taken from the run's current folder, never from
// the engine's: the destination and every kind of data line.
void tst_RunConsole::relativePathsInTheSet()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("ici/src/un.txt", "un"));
    QVERIFY(tree.file("ici/src/sous/deux.txt", "deux"));
    QVERIFY(tree.file("ici/seul.txt", "seul"));
    QVERIFY(tree.folder("ici/dest"));
    // Covers the destination, with a trailing slash, and the three kinds of data line: a mask with
    // "A", a single file with "X", and "B" with a ".." in the middle.
    QVERIFY(WriteRawSet(tree.path("ici/Relatif.ksv"),
                        SetLines("dest/", "1", 3, "0", "0", {"Asrc/*.txt", "X./seul.txt", "Bsrc/sous/../sous/*.*"})));
    const Result r = korvane({"--console", "Relatif.ksv"}, tree.path("ici"));
    QVERIFY2(r.status == 0, qPrintable(r.out.join(u'|') + r.err.join(u'|')));
    QCOMPARE(tree.entries("ici/dest"), QStringList{"Relatif01.zip"});
    QStringList entries = ArchiveEntries(tree.path("ici/dest/Relatif01.zip"));
    // Folder entries end with a slash; only the files matter here.
    entries.removeIf([](const QString& e) { return e.endsWith(u'/'); });
    entries.sort();
    // The ".." must be resolved before naming: src/sous/../sous/deux.txt is stored as
    // src/sous/deux.txt.
    QStringList expected{EntryName(tree.path("ici/src/un.txt")), EntryName(tree.path("ici/src/sous/deux.txt")),
                         EntryName(tree.path("ici/seul.txt"))};
    expected.sort();
    QCOMPARE(entries, expected);
    QVERIFY2(r.out.last().contains(QStringLiteral("Archive : ") + tree.path("ici/dest/Relatif01.zip")),
             qPrintable(r.out.last()));
}

void tst_RunConsole::versionConflictIsAWarning()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/un.txt", "un"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(WriteRawSet(tree.path("Ancien.ksv"), SetLines(tree.path("dest"), "1", 3, "0", QString(),
                                                          {"X" + tree.path("src/un.txt")}, "1.0.0")));
    const Result r = korvane({"--console", tree.path("Ancien.ksv")});
    QCOMPARE(r.status, 0);
    QVERIFY(!r.err.isEmpty());
    // The warning comes first on the error stream; the version found must stand on a line of its
    // own, since contains() on a string list compares whole lines.
    QCOMPARE(r.err.first(), QStringLiteral("Avertissement : Conflit de VERSION."));
    QVERIFY(r.err.contains(QStringLiteral("Version constatée: 1.0.0")));
    QCOMPARE(ArchiveEntries(tree.path("dest/Ancien01.zip")).size(), 1);
}

// Ctrl-C or SIGTERM as "Annuler": the cancel status, nothing of the new
// archive, earlier archives intact.
void tst_RunConsole::interruptCancels()
{
    brmtest::TempTree tree;
    // With a keep count of 1, a run that succeeded would have to remove this archive, so finding
    // it unchanged means something.
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    // Forty files of 1 MiB make the job long enough for a signal to arrive while it works.
    for (int i = 0; i < 40; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.bin").arg(i), Noise(1 << 20, i)));
    QVERIFY(WriteRawSet(tree.path("Travail.ksv"),
                        SetLines(tree.path("dest"), "1", 1, "0", "0", {"A" + tree.path("src/*.*")})));
    // Both passes use the same tree: the second one also relies on the first having left dest as
    // it was.
    for (int sig : {SIGINT, SIGTERM}) {
        QProcess p;
        QProcessEnvironment env = BusEnvironment(m_bus);
        p.setProcessEnvironment(env);
        p.start(brmtest::binDir() + QStringLiteral("/korvane"), {"--console", tree.path("Travail.ksv")});
        QVERIFY(p.waitForStarted(5000));
        QByteArray out;
        const QByteArray firstFile = QByteArray("Traite ") + EntryName(tree.root()).toUtf8();
        // Ends at the first file, at the program's exit, or after 1 MiB of output without a match,
        // so the loop can't go on filling memory.
        while (!out.contains(firstFile) && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
            if (out.size() > 1 << 20)
                break;
        }
        // If the job was already over, the test stops here instead of signalling a process that is
        // gone.
        QVERIFY(p.state() == QProcess::Running);
        ::kill(pid_t(p.processId()), sig);
        QVERIFY(p.waitForFinished(30000));
        out += p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), int(ExitCancelled));
        QVERIFY(out.contains("Annulation. Veuillez patienter..."));
        // The leading line feed pins the outcome to the start of a line, with the summary directly
        // below it.
        QVERIFY(out.contains("\nOpération annulée par l'utilisateur.\nBilan : Opération annulée par l'utilisateur. Durée : "));
        // Checks the whole folder, so a partly written archive under another name would be
        // noticed.
        QCOMPARE(tree.entries("dest"), QStringList{"Travail01.zip"});
        QCOMPARE(tree.read("dest/Travail01.zip"), "premier");
    }
}

// The program alone, without Tarnel beside it, on a bus that cannot start it.
void tst_RunConsole::engineUnreachable()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/un.txt", "un"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(tree.folder("alone"));
    // Copied into a folder of its own, so that no Tarnel lies beside the program that runs.
    QVERIFY(QFile::copy(brmtest::binDir() + "/korvane", tree.path("alone/korvane")));
    QVERIFY(QFile::setPermissions(tree.path("alone/korvane"), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(WriteRawSet(tree.path("Travail.ksv"),
                        SetLines(tree.path("dest"), "1", 3, "0", "0", {"X" + tree.path("src/un.txt")})));
    brmtest::PrivateBus empty;
    // The path given for the engine names a file that doesn't exist, so the bus has nothing to
    // start.
    QVERIFY(empty.start(tree.path("alone/tarnel")));
    QProcessEnvironment extra;
    // Away from its build folder the copy still needs the shared libraries that lie there.
    extra.insert("LD_LIBRARY_PATH", brmtest::binDir());
    extra.insert("DBUS_SESSION_BUS_ADDRESS", empty.address());
    const Result r = korvane({"--console", tree.path("Travail.ksv")}, {}, false, tree.path("alone/korvane"), extra);
    QCOMPARE(r.status, int(ExitEngineUnreachable));
    QCOMPARE(r.outcome(), QStringLiteral("Impossible de démarrer le moteur de compression."));
    QCOMPARE(tree.entries("dest"), QStringList());
}

void tst_RunConsole::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // Help that was asked for is a success; a missing set is a usage error with status 2.
    QTest::newRow("--help") << QStringList{"--help"} << 0;
    QTest::newRow("--console without a set") << QStringList{"--console"} << 2;
}

// The usage text names every exit status.
void tst_RunConsole::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const Result r = korvane(args);
    QCOMPARE(r.status, status);
    // The same text goes to the output stream when asked for and to the error stream after a
    // mistake.
    const QString text = (status == 0 ? r.out : r.err).join(u'\n');
    // Each code must open a line and be followed by a space, so the line for 12 can't pass for 1
    // or 2.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 9, 12})
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^\\s*%1 ").arg(code),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(QString::number(code)));
}

QTEST_GUILESS_MAIN(tst_RunConsole)
#include "tst_runconsole.moc"
