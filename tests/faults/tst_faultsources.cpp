// Sources that fight back: files that cannot be read, vanish or change size
// while the run reads them, symbolic-link loops, a tree past the walk's
// limit, paths up to the system's limit, names in every script and names
// holding CR, LF or backslashes. Each run goes through a real Tarnel; the
// archives are read back entry by entry (libzip checks every CRC) and by
// Info-ZIP's unzip.
#include "faultsupport.h"
#include "runsupport.h"
#include "temptree.h"

#include "brmdock.h"
#include "consoleview.h"
#include "frmexecution.h"
#include "frmmessage.h"
#include "mfichiers.h"
#include "runcontroller.h"
#include "setfilewriter.h"
#include "tarnelrunjob.h"

#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QUuid>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace faults;
using Buttons = RunView::Buttons;

namespace {

// How the messages name the new archive of a run that could not read some
// files: it is the new generation all the same.
const QString kWithoutThem = QStringLiteral("la nouvelle sauvegarde, sans ces fichiers, est ");

/// What a change does to the file it hits.
enum class Change { Vanishes, Grows, Shrinks };

/// A factory of real zip jobs in Tarnel that lets the test act when the job
/// is about to read the file named entry: the job's Cancel event for a file
/// comes before the file is opened.
RunJobFactory HookedFactory(const QString& entry, std::function<void()> act)
{
    return [entry, act](brm::Error& error) {
        std::unique_ptr<RunJob> job = TarnelRunJob::Create(error);
        if (job) {
            QObject::connect(job.get(), &RunJob::Cancel, job.get(),
                             [entry, act](const QString& sMsg, bool&) {
                                 if (mFichiers::TrimAtNul(sMsg) == entry)
                                     act();
                             },
                             Qt::DirectConnection);
        }
        return job;
    };
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_FaultSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unreadableFileAsUser();
    void changedWhileRead_data();
    void changedWhileRead();
    void vanishedInWindow();
    void treeDeletedUnderRunningJob();
    void symbolicLinkLoops();
    void pastTheWalksLimit();
    void pathsToTheSystemsLimit();
    void fileBeyondTheSystemsLimit();
    void destinationTooDeepForTemporaryNames();
    void namesInEveryScript();
    void namesWithControlCharacters();
    void namesNotInUtf8();

private:
    /// korvane --console on the test's bus; its exit status, lines in k.
    void runConsole(Korvane& k, const QString& set);
    brmtest::PrivateBus m_bus;
};

void tst_FaultSources::initTestCase()
{
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

void tst_FaultSources::runConsole(Korvane& k, const QString& set)
{
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(60000));
}

// A file its user may not read, in a run of that user's (as "nobody" where
// the test runs as root, so that permission bits count): a warning naming
// it, the others archived, the general error; the archive, valid, is the new
// generation like any other (keep count 1: it replaces the earlier one).
void tst_FaultSources::unreadableFileAsUser()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.file("src/secret.txt", "secret"));
    QVERIFY(tree.file("src/sub/c.txt", "trois"));
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    QVERIFY(tree.folder("home/data"));
    QVERIFY(tree.folder("home/config"));
    QVERIFY(::chmod(QFile::encodeName(tree.root()).constData(), 0755) == 0);
    for (const char* open : {"dest", "home", "home/data", "home/config"})
        QVERIFY(::chmod(QFile::encodeName(tree.path(open)).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(tree.path("src/secret.txt")).constData(), 0) == 0);
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 1, "0", "0", {"A" + tree.path("src/*.*")})));

    Korvane k(NoBusEnvironment(tree.path("home/data"), tree.path("home/config"), QUuid::createUuid().toString()),
              true);
    runConsole(k, set);
    QCOMPARE(k.status(), int(ExitGeneralError));
    QCOMPARE(k.outcome(), RunController::Errors);
    const QString err = k.errText();
    QVERIFY2(err.contains("could not open for reading: " + runtest::EntryName(tree.path("src/secret.txt"))),
             qPrintable(err));

    QCOMPARE(tree.entries("dest"), QStringList{"Travail01.zip"});
    const QString kept = tree.path("dest/Travail01.zip");
    QVERIFY2(err.contains(kWithoutThem + kept), qPrintable(err));
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(kept, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.keys(), (QStringList{runtest::EntryName(tree.path("src/a.txt")),
                                          runtest::EntryName(tree.path("src/sub/c.txt"))}));
    QCOMPARE(entries.first(), QByteArray("un"));
    QVERIFY2(InfoZipAccepts(kept, &why), qPrintable(why));
}

void tst_FaultSources::changedWhileRead_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("warning");
    QTest::newRow("vanishes") << Change::Vanishes << "could not open for reading: ";
    QTest::newRow("grows") << Change::Grows << "file size changed while zipping ";
    QTest::newRow("shrinks") << Change::Shrinks << "file size changed while zipping ";
}

// A file that vanishes, grows or shrinks after the job found it and before
// it read it (a file above 8 MiB is read only at its turn): a warning naming
// it, the others archived, the general error with "Précisions..."; the
// archive is valid, holds what was read, and is the new generation (keep
// count 1: the earlier archive goes).
void tst_FaultSources::changedWhileRead()
{
    QFETCH(Change, change);
    QFETCH(QString, warning);
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.file("src/m-victim.bin", runtest::Noise(9 << 20, 7)));
    QVERIFY(tree.file("src/z.txt", "deux"));
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    const QString victim = tree.path("src/m-victim.bin");
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 1, "0", "0", {"A" + tree.path("src/*.*")})));

    bool acted = false;
    auto act = [&] {
        acted = true;
        QFile f(victim);
        if (change == Change::Vanishes)
            f.remove();
        else if (change == Change::Grows && f.open(QIODevice::Append))
            f.write(runtest::Noise(1 << 20, 8));
        else if (change == Change::Shrinks)
            f.resize(3 << 20);
    };
    runtest::RecordingView view;
    RunController controller(view, HookedFactory(runtest::EntryName(victim), act));
    controller.SetSource(set, false);
    QVERIFY(runtest::RunToEnd(controller, 60000));
    QVERIFY(acted);
    QCOMPARE(controller.Outcome(), RunOutcome::GeneralError);
    QCOMPARE(controller.Info(), RunController::Errors);
    QCOMPARE(view.buttons.last(), Buttons::CloseAndDetails);
    QVERIFY2(view.panel.contains(warning + runtest::EntryName(victim)), qPrintable(view.panel));

    const QString kept = controller.FinalArchive();
    QCOMPARE(kept, tree.path("dest/Travail01.zip"));
    QVERIFY2(view.panel.contains(kWithoutThem + kept), qPrintable(view.panel));
    QCOMPARE(tree.entries("dest"), QStringList{"Travail01.zip"});
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(kept, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.value(runtest::EntryName(tree.path("src/a.txt"))), QByteArray("un"));
    QCOMPARE(entries.value(runtest::EntryName(tree.path("src/z.txt"))), QByteArray("deux"));
    if (change == Change::Vanishes) {
        QCOMPARE(entries.size(), 2);
    } else {
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries.value(runtest::EntryName(victim)) == ReadFile(victim));
    }
    QVERIFY2(InfoZipAccepts(kept, &why), qPrintable(why));
}

// The same seen in the run window: "Précisions..." and the messages window
// naming the file and the new archive.
void tst_FaultSources::vanishedInWindow()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.file("src/m-victim.bin", runtest::Noise(9 << 20, 7)));
    QVERIFY(tree.folder("dest"));
    const QString victim = tree.path("src/m-victim.bin");
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 3, "0", "0", {"A" + tree.path("src/*.*")})));
    frmExecution w(nullptr, HookedFactory(runtest::EntryName(victim), [&] { QFile::remove(victim); }));
    w.SetSource(set, false);
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(w.Controller().Finished(), 60000);
    QCOMPARE(w.findChild<QLabel*>("lblInfo")->text().remove(QChar(0x200B)), RunController::Errors);
    QVERIFY(w.findChild<QPushButton*>("cmdMessage")->isVisible());
    const QString panel = w.Messages()->Dock()->Text();
    QVERIFY2(panel.contains("could not open for reading: " + runtest::EntryName(victim)), qPrintable(panel));
    QCOMPARE(w.Controller().FinalArchive(), tree.path("dest/Travail01.zip"));
    QVERIFY2(panel.contains(kWithoutThem + w.Controller().FinalArchive()), qPrintable(panel));
}

// A tree of 12,000 files deleted while the job writes it, past the files
// read ahead: the run ends in seconds (each file gone costs its messages,
// not a new writing of the archive), with the general error; each file gone
// is named once, every other is in the archive with its bytes.
void tst_FaultSources::treeDeletedUnderRunningJob()
{
    Tmpfs fs;
    QString why;
    std::unique_ptr<brmtest::TempTree> disk;
    if (!fs.mount("size=192m,nr_inodes=20000", &why))
        disk = std::make_unique<brmtest::TempTree>();
    const QString root = disk ? disk->root() : fs.path();
    QVERIFY(QDir(root).mkpath("src") && QDir(root).mkpath("dest"));
    auto path = [&](const QString& rel) -> QString { return root + u'/' + rel; };
    constexpr int kFiles = 12000;
    auto content = [](const QString& file) { return QString(file + u'\n').repeated(12).toUtf8(); };
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        const QString file = QStringLiteral("src/d%1/f%2.txt").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i);
        if (i % 100 == 0)
            QVERIFY(QDir(root).mkpath(file.section(u'/', 0, 1)));
        // Longer than the path: the Cancel event's text is cut to the size.
        QFile f(path(file));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content(file)) == content(file).size());
        files << file;
    }
    // First in the walk, and long enough to deflate that the tree is gone
    // before the job is through the files it reads ahead.
    {
        QFile big(path("src/gros.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write(runtest::Noise(48 << 20, 3)) == (48 << 20));
    }
    const QString set = path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(path("dest"), "0", 1, "0", "0", {"A" + path("src/*.*")})));

    bool deleted = false;
    runtest::RecordingView view;
    RunController controller(view, HookedFactory(runtest::EntryName(path("src/gros.bin")), [&] {
        deleted = QDir(path("src")).removeRecursively();
    }));
    controller.SetSource(set, false);
    QVERIFY(runtest::RunToEnd(controller, 120000));
    QVERIFY(deleted);
    QCOMPARE(controller.Outcome(), RunOutcome::GeneralError);

    QSet<QString> gone;
    const QString prefix = QStringLiteral("could not open for reading: ");
    for (const QString& line : view.panel.split(u'\n')) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0) {
            const QString name = line.mid(at + prefix.size()).trimmed();
            QVERIFY2(!gone.contains(name), qPrintable(name));
            gone.insert(name);
        }
    }
    QVERIFY2(gone.size() > kFiles / 4, qPrintable(QString::number(gone.size())));
    const QString kept = controller.FinalArchive();
    QCOMPARE(kept, path("dest/Travail01.zip"));
    bool ok = false;
    const QMap<QString, QByteArray> entries = ReadArchive(kept, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.size() + gone.size(), kFiles + 1);
    // Its pieces are read at its turn, each opening it: gone in the middle.
    const QString big = runtest::EntryName(path("src/gros.bin"));
    QVERIFY(gone.contains(big) != entries.contains(big));
    QVERIFY(!entries.contains(big) || entries.value(big).size() == (48 << 20));
    for (const QString& file : std::as_const(files)) {
        const QString entry = runtest::EntryName(path(file));
        QVERIFY2(gone.contains(entry) != entries.contains(entry), qPrintable(entry));
        if (entries.contains(entry))
            QCOMPARE(entries.value(entry), content(file));
    }
    // With one worker the tree may be gone before any small file is read:
    // then the archive is the bare end record, which unzip calls empty.
    if (entries.isEmpty())
        QCOMPARE(QFileInfo(kept).size(), qint64(22));
    else
        QVERIFY2(InfoZipAccepts(kept, &why), qPrintable(why));
}

// Links that loop, between folders and between files: the run ends, no
// folder is entered through a link, a file link gives its target's content.
void tst_FaultSources::symbolicLinkLoops()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    QVERIFY(tree.file("src/sub/b.txt", "deux"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(QFile::link(tree.path("src"), tree.path("src/sub/up")));
    QVERIFY(QFile::link(".", tree.path("src/self")));
    QVERIFY(QFile::link("l2", tree.path("src/l1")));
    QVERIFY(QFile::link("l1", tree.path("src/l2")));
    QVERIFY(QFile::link("a.txt", tree.path("src/lien.txt")));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 3, "0", "1", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QVERIFY2(k.status() == 0, qPrintable(k.errText()));
    // Links that lead nowhere are said, as zip says them.
    QVERIFY(k.errText().contains("name not matched: " + tree.path("src/l1")));
    QVERIFY(k.errText().contains("name not matched: " + tree.path("src/l2")));
    const QString archive = tree.path("dest/Travail01.zip");
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(archive, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    const QString top = runtest::EntryName(tree.path("src"));
    QCOMPARE(entries.value(top + "/a.txt"), QByteArray("un"));
    QCOMPARE(entries.value(top + "/sub/b.txt"), QByteArray("deux"));
    QCOMPARE(entries.value(top + "/lien.txt"), QByteArray("un"));
    // A folder reached through a link may be stored as a folder entry, but
    // nothing below it is.
    for (const QString& name : entries.keys()) {
        for (const char* link : {"/sub/up/", "/self/"}) {
            const qsizetype at = name.indexOf(QLatin1String(link));
            QVERIFY2(at < 0 || at + qsizetype(strlen(link)) == name.size(), qPrintable(name));
        }
        QVERIFY2(!name.contains("/l1") && !name.contains("/l2"), qPrintable(name));
    }
}

// A tree past both of the design's limits, 32,767 folders for the walk and
// 1,023 names for the zip job: 40,200 folders, files in one in ten, under one
// folder line. korvane --console saves every file, through the real engine;
// the earlier archive takes its place in the generations as usual.
void tst_FaultSources::pastTheWalksLimit()
{
    // On a tmpfs where the test may mount one: 40,000 folders are made and
    // removed there in a moment, where a disk's journal takes minutes.
    Tmpfs fs;
    QString why;
    std::unique_ptr<brmtest::TempTree> disk;
    if (!fs.mount("size=64m,nr_inodes=60000", &why))
        disk = std::make_unique<brmtest::TempTree>();
    const QString root = disk ? disk->root() : fs.path();
    QVERIFY(QDir(root).mkpath("src") && QDir(root).mkpath("dest"));
    auto path = [&](const QString& rel) -> QString { return root + u'/' + rel; };
    {
        QFile earlier(path("dest/Travail01.zip"));
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("premier") == 7);
    }
    QStringList files;
    QDir src(path("src"));
    for (int i = 0; i < 200; ++i) {
        const QString group = QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(src.mkdir(group));
        for (int j = 0; j < 200; ++j) {
            const QString folder = group + QStringLiteral("/d%1").arg(j, 3, 10, QLatin1Char('0'));
            QVERIFY(src.mkdir(folder));
            if (j % 10 != 3)
                continue;
            const QString file = folder + QStringLiteral("/f.txt");
            QFile f(src.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file.toUtf8()) == file.toUtf8().size());
            files << file;
        }
    }
    const QString set = path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(path("dest"), "1", 2, "0", "0", {"A" + path("src/*.*")})));

    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    // Some 5 s alone; each of the 36,000 empty folders sends its warning
    // across the bus, which a loaded machine may make much slower.
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(240000));
    QVERIFY2(k.status() == int(ExitDone), qPrintable(k.errText().right(2000)));
    QCOMPARE(k.outcome(), RunController::Finished0);

    QCOMPARE(Entries(path("dest")), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QCOMPARE(ReadFile(path("dest/Travail01.zip")), QByteArray("premier"));
    bool ok = false;
    const QMap<QString, QByteArray> entries = ReadArchive(path("dest/Travail02.zip"), &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.size(), files.size());
    for (const QString& file : std::as_const(files))
        QCOMPARE(entries.value(runtest::EntryName(src.filePath(file))), file.toUtf8());
}

namespace {

/// A folder path of exactly length characters under base, made of parts of
/// at most width characters; created.
QString DeepFolder(const QString& base, int length, int width, QChar fill)
{
    QString path = base;
    for (int n = 0; path.size() < length; ++n) {
        const int part = qMin(width, int(length - path.size() - 1));
        QString name = QString(part, fill);
        if (part > 4)
            name.replace(part - 3, 3, QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
        path += u'/' + name;
    }
    return path.size() == length && QDir().mkpath(path) ? path : QString();
}

} // namespace

// Source paths up to the system's limit (PATH_MAX, the name included) and a
// destination far beyond 260 characters: archived, named in full, restored.
void tst_FaultSources::pathsToTheSystemsLimit()
{
    brmtest::TempTree tree;
    const QString fileName = QString(100, u'f') + QStringLiteral(".txt");
    const QString folder = DeepFolder(tree.path("src"), PATH_MAX - 1 - 1 - fileName.size(), 200, u's');
    QVERIFY(!folder.isEmpty());
    const QString file = folder + u'/' + fileName;
    QVERIFY2(file.size() >= PATH_MAX - 1 - 200 && file.size() <= PATH_MAX - 1, qPrintable(QString::number(file.size())));
    QVERIFY(tree.file(file.mid(tree.root().size() + 1), "au bout du chemin"));
    QVERIFY(tree.file("src/court.txt", "court"));
    const QString dest = DeepFolder(tree.path("dest"), 1200, 120, u'd');
    QVERIFY(!dest.isEmpty());
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(dest, "1", 3, "0", "0",
                                                        {"A" + tree.path("src/*.*"), "X" + file})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QVERIFY2(k.status() == 0, qPrintable(k.errText()));
    QVERIFY(k.out().contains("Traite " + runtest::EntryName(file)));
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(dest + "/Travail01.zip", &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.value(runtest::EntryName(file)), QByteArray("au bout du chemin"));
    QCOMPARE(entries.value(runtest::EntryName(tree.path("src/court.txt"))), QByteArray("court"));
    QCOMPARE(entries.size(), 2);
}

// A file whose folder is within the system's limit but whose own path is
// not: it cannot be opened by its name, so it is said, not left out quietly,
// and the run is no success; the others are saved.
void tst_FaultSources::fileBeyondTheSystemsLimit()
{
    brmtest::TempTree tree;
    const QString fileName = QString(200, u'f') + QStringLiteral(".txt");
    const QString folder = DeepFolder(tree.path("src"), PATH_MAX - 100, 200, u's');
    QVERIFY(!folder.isEmpty());
    const QString file = folder + u'/' + fileName;
    QVERIFY(file.size() > PATH_MAX);
    {
        // Written from inside its folder, the only way to reach it.
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        QFile out(fileName);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("trop loin") == 9);
        out.close();
        QVERIFY(tree.file("src/court.txt", "court"));
        QVERIFY(QDir::setCurrent(here));
    }
    // Nor can the tree's removal reach it.
    const auto removeFile = qScopeGuard([&] {
        const QString here = QDir::currentPath();
        if (QDir::setCurrent(folder)) {
            QFile::remove(fileName);
            QDir::setCurrent(here);
        }
    });
    QVERIFY(tree.folder("dest"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 3, "0", "0",
                                                        {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QCOMPARE(k.status(), int(ExitGeneralError));
    const QString err = k.errText();
    QVERIFY2(err.contains("could not open for reading: " + runtest::EntryName(file)), qPrintable(err));
    const QStringList names = tree.entries("dest");
    QCOMPARE(names.size(), 1);
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(tree.path("dest/" + names.first()), &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.keys(), QStringList{runtest::EntryName(tree.path("src/court.txt"))});
}

// A destination so deep that the temporary names of the new archive pass
// the system's limit: the general error, nothing lost, nothing left.
void tst_FaultSources::destinationTooDeepForTemporaryNames()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "un"));
    // The generation's name fits; its temporary names (".en-cours-" and six
    // characters, then the zip library's own suffix) do not.
    const QString dest = DeepFolder(tree.path("dest"), PATH_MAX - 1 - int(strlen("/Travail02.zip")) - 12, 200, u'd');
    QVERIFY(!dest.isEmpty());
    QVERIFY(dest.size() + int(strlen("/Travail02.zip.en-cours-abcdef")) > PATH_MAX - 1);
    const QString earlier = dest + "/Travail01.zip";
    {
        QFile f(earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("premier");
    }
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(dest, "1", 2, "0", "0", {"X" + tree.path("src/a.txt")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QCOMPARE(k.status(), int(ExitGeneralError));
    QCOMPARE(k.outcome(), RunController::Errors);
    QVERIFY2(k.errText().contains(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))), qPrintable(k.errText()));
    QCOMPARE(Entries(dest), QStringList{"Travail01.zip"});
    QCOMPARE(ReadFile(earlier), QByteArray("premier"));
}

// Names in many scripts, for the files, the folders, the destination and the
// set itself (whose name names the archives): stored in UTF-8, byte for byte.
void tst_FaultSources::namesInEveryScript()
{
    const QStringList names{
        QStringLiteral("日本語のファイル.txt"), QStringLiteral("Ελληνικά.txt"), QStringLiteral("العربية.txt"),
        QStringLiteral("עברית.txt"), QStringLiteral("हिन्दी.txt"), QStringLiteral("한국어.txt"),
        QStringLiteral("ქართული.txt"), QStringLiteral("ไทย.txt"), QStringLiteral("emoji 😀🎉.txt"),
        QStringLiteral("e\u0301te\u0301 décomposé.txt"), QStringLiteral("Ñandú ﬁ.txt"), QStringLiteral("𝔘𝔫𝔦𝔠𝔬𝔡𝔢.txt")};
    brmtest::TempTree tree;
    QMap<QString, QByteArray> expected;
    int n = 0;
    for (const QString& name : names) {
        const QString rel = QStringLiteral("src/données 東京/Привет мир/") + name;
        const QByteArray content = name.toUtf8() + QByteArray::number(++n);
        QVERIFY(tree.file(rel, content));
        expected.insert(runtest::EntryName(tree.path(rel)), content);
    }
    QVERIFY(tree.file(QStringLiteral("seul/ファイル ①.txt"), "seul"));
    expected.insert(runtest::EntryName(tree.path(QStringLiteral("seul/ファイル ①.txt"))), "seul");
    QVERIFY(tree.folder(QStringLiteral("Архив 档案")));

    BackupSet set;
    set.Destination = tree.path(QStringLiteral("Архив 档案"));
    set.CompressionIndex = 1;
    set.KeepCount = 3;
    set.Lines = {DataLine{"A", tree.path("src/*.*")}, DataLine{"X", tree.path(QStringLiteral("seul/ファイル ①.txt"))}};
    const QString setPath = tree.path(QStringLiteral("Sauvegarde 東京.ksv"));
    SetFileForm form = SetFileForm::Windows1252;
    QByteArray bytes;
    QVERIFY(!EncodeSetFile(set, bytes, &form));
    QCOMPARE(form, SetFileForm::Utf8Bom);
    QVERIFY(!WriteSetFile(setPath, set));

    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, setPath);
    QVERIFY2(k.status() == 0, qPrintable(k.errText()));
    const QString archive = set.Destination + QStringLiteral("/Sauvegarde 東京01.zip");
    QCOMPARE(Entries(set.Destination), QStringList{QStringLiteral("Sauvegarde 東京01.zip")});
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(archive, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries, expected);
    QVERIFY2(InfoZipAccepts(archive, &why), qPrintable(why));
}

// CR, LF, tabs, backslashes, wildcards and edge spaces in file and folder
// names, walked from a set file and named by a set the editor hands over
// (a path with LF cannot go into a set file): every file stored under its
// exact name, once.
void tst_FaultSources::namesWithControlCharacters()
{
    const QStringList names{
        QStringLiteral("ligne\nsuivante.txt"), QStringLiteral("retour\rchariot.txt"),
        QStringLiteral("fin de ligne\r\n.txt"), QStringLiteral("barre\\oblique.txt"), QStringLiteral("\\.txt"),
        QStringLiteral("tab\tulation.txt"), QStringLiteral(" espace devant.txt"), QStringLiteral("espace derrière "),
        QStringLiteral("étoile*.txt"), QStringLiteral("question?.txt"), QStringLiteral("[crochets].txt"),
        QStringLiteral("dossier\navec LF/x.txt"), QStringLiteral("dossier\\avec barre/y.txt"),
        QStringLiteral("a?b/p.txt"), QStringLiteral("aXb/q.txt"), QStringLiteral("*/r.txt")};
    brmtest::TempTree tree;
    QMap<QString, QByteArray> expected;
    int n = 0;
    for (const QString& name : names) {
        const QByteArray content = "contenu " + QByteArray::number(++n);
        QVERIFY(tree.file("src/" + name, content));
        expected.insert(runtest::EntryName(tree.path("src/" + name)), content);
    }
    QVERIFY(tree.file("seul/fichier\nLF\\.txt", "seul"));
    QVERIFY(tree.folder("dest"));
    QVERIFY(tree.folder("dest2"));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 3, "0", "0", {"A" + tree.path("src/*.*")})));

    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QVERIFY2(k.status() == 0, qPrintable(k.errText()));
    bool ok = false;
    QString why;
    QMap<QString, QByteArray> entries = ReadArchive(tree.path("dest/Travail01.zip"), &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.keys(), expected.keys());
    QCOMPARE(entries, expected);

    BackupSet handed;
    handed.Destination = tree.path("dest2");
    handed.KeepCount = 3;
    handed.Lines = {DataLine{"X", tree.path("seul/fichier\nLF\\.txt")}, DataLine{"B", tree.path("src/a?b/*.*")}};
    runtest::RecordingView view;
    RunController controller(view);
    controller.SetSource(set, true, handed);
    QVERIFY(runtest::RunToEnd(controller));
    QVERIFY2(controller.Outcome() == RunOutcome::Done, qPrintable(view.panel));
    entries = ReadArchive(tree.path("dest2/Travail01.zip"), &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    // The folder "a?b" alone: not its neighbour "aXb", which "?" would match.
    QCOMPARE(entries.keys(), (QStringList{runtest::EntryName(tree.path("seul/fichier\nLF\\.txt")),
                                          runtest::EntryName(tree.path("src/a?b/p.txt"))}));
}

// Names that are no valid UTF-8 (Latin-1 bytes, as old copies carry them): a
// file so named is archived under its bytes; a folder so named cannot be
// handed to the engine, which is said, and the run is no success: the
// archive, without it, is the new generation.
void tst_FaultSources::namesNotInUtf8()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/ok.txt", "ok"));
    QVERIFY(tree.file("dest/Travail01.zip", "premier", QDateTime::currentDateTime().addDays(-1)));
    const QByteArray src = QFile::encodeName(tree.path("src"));
    // Qt cannot name these to remove them with the tree: done here.
    const auto removeRaw = qScopeGuard([src] {
        ::unlink(QByteArray(src + "/caf\xe9/dedans.txt").constData());
        ::rmdir(QByteArray(src + "/caf\xe9").constData());
        ::unlink(QByteArray(src + "/fichier-\xe9.txt").constData());
    });
    QVERIFY(::mkdir(QByteArray(src + "/caf\xe9").constData(), 0755) == 0);
    for (const QByteArray& name : {QByteArray("/caf\xe9/dedans.txt"), QByteArray("/fichier-\xe9.txt")}) {
        const int fd = ::open(QByteArray(src + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "latin", 5) == 5);
        ::close(fd);
    }
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "1", 1, "0", "0", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    runConsole(k, set);
    QCOMPARE(k.status(), int(ExitGeneralError));
    QVERIFY2(k.errText().contains("n'a pas pu être sauvegardé : son nom n'est pas un texte UTF-8 valide"),
             qPrintable(k.errText()));
    QCOMPARE(tree.entries("dest"), QStringList{"Travail01.zip"});
    QVERIFY2(k.errText().contains(kWithoutThem + tree.path("dest/Travail01.zip")), qPrintable(k.errText()));
    bool ok = false;
    QString why;
    const QMap<QString, QByteArray> entries = ReadArchive(tree.path("dest/Travail01.zip"), &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.value(runtest::EntryName(tree.path("src/ok.txt"))), QByteArray("ok"));
    QVERIFY(entries.firstKey().contains("/fichier-"));
    QCOMPARE(entries.first(), QByteArray("latin"));
}

QTEST_MAIN(tst_FaultSources)
#include "tst_faultsources.moc"
