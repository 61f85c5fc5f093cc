// A destination that fills up during a run, on a small tmpfs of the test's
// own: the oldest archives go one at a time, never the newest, and the job
// writes again, the messages saying what was deleted to make room; when no
// room can be made, the general error, the disk said to be full, the newest
// archive as it was, nothing of the new one left; once there is room again
// the next run rotates and writes as usual.
#include "faultsupport.h"
#include "runsupport.h"
#include "temptree.h"

#include "brmdock.h"
#include "frmexecution.h"
#include "frmmessage.h"
#include "consoleview.h"
#include "runcontroller.h"
#include "setchecks.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUuid>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace faults;

namespace {

const QString kDiskFull = QStringLiteral("Le disque de destination est plein");

} // namespace

const QString kMadeRoom = QStringLiteral("a été supprimée pour faire de la place");

class tst_FaultDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void destinationFull_data();
    void destinationFull();
    void destinationFullInWindow();
    void tooLargeSaidBeforeWriting_data();
    void destinationCauses_data();
    void destinationCauses();
    void tooLargeSaidBeforeWriting();
    void tooLargeForFat();
    void tooManyEntriesForMemory_data();
    void tooManyEntriesForMemory();

private:
    /// Earlier archives 01 to count (m_earlierKiB each, a day apart) in folder, and
    /// a set keeping keep archives of sources MiB that deflate cannot shrink;
    /// the set file's path.
    QString prepare(brmtest::TempTree& tree, const QString& folder, int count, int keep, int sources);
    /// Earlier archives 01 and 02 of 100 KiB, and a set keeping two archives
    /// of 3 MiB.
    QString prepare(brmtest::TempTree& tree, const QString& folder)
    {
        m_earlierKiB = 100;
        return prepare(tree, folder, 2, 2, 3);
    }
    /// The two earlier archives of prepare(tree, folder) as they were, and nothing else.
    void checkEarlierIntact(const QString& folder);
    QByteArray earlier(int n) const { return runtest::Noise(m_earlierKiB << 10, quint32(n)); }
    int m_earlierKiB = 100;

    brmtest::PrivateBus m_bus;
};

void tst_FaultDisk::initTestCase()
{
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

QString tst_FaultDisk::prepare(brmtest::TempTree& tree, const QString& folder, int count, int keep, int sources)
{
    const QDateTime old = QDateTime::currentDateTime().addDays(-count);
    for (int n = 1; n <= count; ++n) {
        QFile f(folder + QStringLiteral("/Travail%1.zip").arg(n, 2, 10, QChar(u'0')));
        const QByteArray bytes = earlier(n);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        f.close();
        if (!ok || !f.open(QIODevice::ReadWrite) || !f.setFileTime(old.addDays(n), QFileDevice::FileModificationTime))
            return {};
    }
    for (int i = 0; i < sources; ++i)
        tree.file(QStringLiteral("src/f%1.bin").arg(i), runtest::Noise(1 << 20, 10 + i));
    const QString set = tree.path("Travail.ksv");
    runtest::WriteRawSet(set, runtest::SetLines(folder, "1", keep, "0", "0", {"A" + tree.path("src/*.*")}));
    return set;
}

void tst_FaultDisk::checkEarlierIntact(const QString& folder)
{
    QCOMPARE(Entries(folder), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QFile first(folder + "/Travail01.zip"), second(folder + "/Travail02.zip");
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll() == earlier(1));
    QVERIFY(second.readAll() == earlier(2));
}

void tst_FaultDisk::destinationFull_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QList<int>>("left"); // the earlier archives left, by their first number
    QTest::addColumn<int>("earlierKiB");
    // 1 MiB holds the earlier archives and part of the new one of 3 MiB: the
    // oldest goes, not the newest, and that is not enough.
    QTest::newRow("no room even without the oldest")
        << "size=1m,nr_inodes=64" << 2 << 2 << 1 << QStringList{"Travail01.zip"} << QList<int>{2} << 100;
    // The folder and the two archives take every inode: not even the
    // temporary file can be made until the oldest goes.
    QTest::newRow("no file can be created") << "size=16m,nr_inodes=3" << 2 << 2 << 0 << QStringList{"Travail01.zip"}
                                            << QList<int>{2} << 100;
    // Three earlier archives of 1 MiB and 1.5 MiB free: two of them make room
    // for the new one of 3 MiB.
    QTest::newRow("room made by the two oldest") << "size=4608k,nr_inodes=64" << 3 << 4 << 0
                                                 << QStringList{"Travail01.zip", "Travail02.zip"} << QList<int>{3}
                                                 << 1024;
    // Keep count 1: the only earlier archive is the newest, never deleted first.
    QTest::newRow("nothing to delete") << "size=1m,nr_inodes=64" << 1 << 1 << 1 << QStringList() << QList<int>{1}
                                       << 100;
}

void tst_FaultDisk::destinationFull()
{
    QFETCH(QString, options);
    QFETCH(int, count);
    QFETCH(int, keep);
    QFETCH(int, status);
    QFETCH(QStringList, deleted);
    QFETCH(QList<int>, left);
    QFETCH(int, earlierKiB);
    m_earlierKiB = earlierKiB;
    Tmpfs fs;
    QString why;
    if (!fs.mount(options, &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const int sources = 3;
    const QString set = prepare(tree, fs.path(), count, keep, sources);
    QVERIFY(!set.isEmpty());

    {
        Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
        QVERIFY(k.start(set));
        QVERIFY(k.waitForEnd(60000));
        QVERIFY2(k.status() == status, qPrintable(k.errText()));
        QVERIFY2(k.errText().contains(QStringLiteral("No space left on device")), qPrintable(k.errText()));
        QVERIFY2(k.errText().count(kMadeRoom) == deleted.size(), qPrintable(k.errText()));
        for (const QString& name : deleted)
            QVERIFY2(k.errText().contains(fs.path() + u'/' + name + u' ' + kMadeRoom), qPrintable(k.errText()));
        if (status == 1) {
            QCOMPARE(k.outcome(), RunController::Errors);
            QVERIFY2(k.errText().contains(kDiskFull), qPrintable(k.errText()));
        }
    }
    // What is left of the earlier archives, renumbered from 01 behind the new
    // one after a success, untouched after a failure.
    QStringList names;
    for (int i = 0; i < left.size(); ++i) {
        const QString name = QStringLiteral("Travail%1.zip").arg(status == 0 ? i + 1 : left[i], 2, 10, QChar(u'0'));
        names << name;
        QFile f(fs.path() + u'/' + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == earlier(left[i]), qPrintable(name));
    }
    const QString made = QStringLiteral("Travail%1.zip").arg(left.size() + 1, 2, 10, QChar(u'0'));
    if (status == 0)
        names << made;
    QCOMPARE(Entries(fs.path()), names);

    // Room again: the next run rotates and writes as usual.
    QVERIFY2(fs.remount("size=64m,nr_inodes=64", &why), qPrintable(why));
    Korvane again(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    QVERIFY(again.start(set));
    QVERIFY(again.waitForEnd(60000));
    QCOMPARE(again.status(), 0);
    QVERIFY(!again.errText().contains(kMadeRoom));
    const int after = qMin(keep, int(names.size()) + 1);
    QCOMPARE(Entries(fs.path()).size(), after);
    bool ok = false;
    const QString newest = fs.path() + QStringLiteral("/Travail%1.zip").arg(after, 2, 10, QChar(u'0'));
    const QMap<QString, QByteArray> entries = ReadArchive(newest, &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.size(), sources);
    QVERIFY(entries.value(runtest::EntryName(tree.path("src/f1.bin"))) == runtest::Noise(1 << 20, 11));
    QVERIFY2(InfoZipAccepts(newest, &why), qPrintable(why));
}

void tst_FaultDisk::tooLargeSaidBeforeWriting_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("earlierKiB");
    QTest::addColumn<int>("sources");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("needs");
    // 3 MiB cannot fit in the 1 MiB left, even without the oldest archive.
    QTest::newRow("no room even without the oldest") << "size=1m,nr_inodes=64" << 2 << 100 << 3 << 1 << "3,0 Mio";
    // 2 MiB fit once the oldest of three archives of 1 MiB has gone.
    QTest::newRow("room made by the oldest") << "size=4608k,nr_inodes=64" << 3 << 1024 << 2 << 0 << "2,0 Mio";
}

// Files stored as they are ("Aucune") that cannot fit in the room left: the
// run says so in French, with the figures, before it writes anything (no
// file is begun); the oldest archive goes to make room, never the newest, and
// the job is tried again.
void tst_FaultDisk::tooLargeSaidBeforeWriting()
{
    QFETCH(QString, options);
    QFETCH(int, count);
    QFETCH(int, earlierKiB);
    QFETCH(int, sources);
    QFETCH(int, status);
    QFETCH(QString, needs);
    m_earlierKiB = earlierKiB;
    Tmpfs fs;
    QString why;
    if (!fs.mount(options, &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const QString set = prepare(tree, fs.path(), count, 4, sources);
    QVERIFY(!set.isEmpty());
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(fs.path(), "3", 4, "0", "0", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(60000));
    const QString err = k.errText();
    QVERIFY2(k.status() == status, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("La destination n'a pas la place pour cette sauvegarde : il lui faut au "
                                         "moins ")
                          + needs),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Rien n'a été écrit.")), qPrintable(err));
    QVERIFY2(!err.contains(kDiskFull), qPrintable(err));
    QVERIFY2(err.contains(fs.path() + QStringLiteral("/Travail01.zip ") + kMadeRoom), qPrintable(err));
    QCOMPARE(err.count(kMadeRoom), 1);
    QStringList left;
    for (int n = 2; n <= count; ++n)
        left << QStringLiteral("Travail%1.zip").arg(status == 0 ? n - 1 : n, 2, 10, QChar(u'0'));
    if (status == 0) {
        left << QStringLiteral("Travail%1.zip").arg(count, 2, 10, QChar(u'0'));
        bool ok = false;
        const QMap<QString, QByteArray> entries = ReadArchive(fs.path() + u'/' + left.last(), &ok, &why);
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(entries.size(), sources);
    } else {
        // No file was begun: the library stopped before writing.
        QVERIFY2(!err.contains(QStringLiteral("adding")) && !k.out().join(u'\n').contains(QStringLiteral("Traite\n")),
                 qPrintable(err));
    }
    QCOMPARE(Entries(fs.path()), left);
    QFile newestEarlier(fs.path() + u'/' + left[count - 2]);
    QVERIFY(newestEarlier.open(QIODevice::ReadOnly));
    QVERIFY(newestEarlier.readAll() == earlier(count));
}

// A destination on FAT, whose files hold at most 4 GiB - 1: a set of 4.5 GiB
// stored as it is ("Aucune") is refused before anything is written, said in
// French with the figures; no archive is deleted for it (that would not
// help), the earlier one stays as it was. The large file is sparse: nothing
// of it is read.
void tst_FaultDisk::tooLargeForFat()
{
    FatFs fat;
    QString why;
    if (!fat.mount(64, &why))
        QSKIP(qPrintable(why));
    QFile earlierArchive(fat.path() + QStringLiteral("/Travail01.zip"));
    QVERIFY(earlierArchive.open(QIODevice::WriteOnly) && earlierArchive.write(earlier(1)) == earlier(1).size());
    earlierArchive.close();
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("src/petit.txt"), "petit"));
    QFile big(tree.path(QStringLiteral("src/grand.bin")));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(4608) << 20));
    big.close();
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(fat.path(), "3", 2, "0", "0", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(60000));
    const QString err = k.errText();
    QVERIFY2(k.status() == 1, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Le système de fichiers de la destination ne peut pas contenir cette "
                                         "sauvegarde : l'archive ferait au moins 4,5 Gio, ses fichiers ne dépassent "
                                         "pas 4,0 Gio. Rien n'a été écrit.")),
             qPrintable(err));
    QVERIFY2(!err.contains(kMadeRoom) && !err.contains(kDiskFull), qPrintable(err));
    QVERIFY2(!k.out().join(u'\n').contains(QStringLiteral("Traite\n")), qPrintable(err));
    QCOMPARE(Entries(fat.path()), QStringList{"Travail01.zip"});
    QVERIFY(earlierArchive.open(QIODevice::ReadOnly));
    QVERIFY(earlierArchive.readAll() == earlier(1));
}

void tst_FaultDisk::tooManyEntriesForMemory_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("refused");
    QTest::newRow("few entries") << 500 << false;
    QTest::newRow("more entries than the memory left can write") << 100000 << true;
}

// The engine's data limited (prlimit, as a container's limit would) to what
// it holds now and 48 MiB more than the writing's own buffers (two workers):
// a few hundred files are saved, a hundred thousand empty ones (some 70 MiB
// of entries to write) are refused before anything is written, said in
// French with the figures.
void tst_FaultDisk::tooManyEntriesForMemory()
{
    QFETCH(int, files);
    QFETCH(bool, refused);
    brmtest::PrivateBus bus;
    QVERIFY(bus.start(QString(), {QStringLiteral("BRMZ320_WORKERS=2")}));
    QDBusConnection client = bus.connect();
    QVERIFY(client.interface()->startService(QStringLiteral("org.brumo.Tarnel")).isValid());
    const qint64 pid = bus.pidOf(bus.tarnelOwner());
    QVERIFY(pid > 0);
    qint64 dataKiB = -1;
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        QVERIFY(status.open(QIODevice::ReadOnly));
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmData:"))
                dataKiB = line.mid(7).trimmed().split(' ').first().toLongLong();
        }
    }
    QVERIFY(dataKiB > 0);
    const rlim_t limit = rlim_t(dataKiB << 10) + (rlim_t(16 + 2 * 10 + 48) << 20);
    const struct rlimit data = {limit, limit};
    QVERIFY2(::prlimit(pid_t(pid), RLIMIT_DATA, &data, nullptr) == 0, strerror(errno));
    brmtest::TempTree tree;
    for (int folder = 0; folder * 1000 < files; ++folder)
        QVERIFY(tree.folder(QStringLiteral("src/d%1").arg(folder)));
    for (int i = 0; i < files; ++i) {
        QFile f(tree.path(QStringLiteral("src/d%1/f%2.txt").arg(i / 1000).arg(i % 1000)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(tree.folder(QStringLiteral("dest")));
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(tree.path("dest"), "3", 1, "0", "0", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(bus.address(), QUuid::createUuid().toString()));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(120000));
    const QString err = k.errText();
    static const QRegularExpression said(QStringLiteral(
        "Cette sauvegarde demande au moteur de compression environ (\\d+) Mio de mémoire, il en reste (\\d+) Mio\\. "
        "Rien n'a été écrit\\."));
    const QRegularExpressionMatch m = said.match(err);
    if (refused) {
        // "Mémoire insuffisante pour l'opération."
        QVERIFY2(k.status() == 4, qPrintable(err));
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() > m.captured(2).toInt(), qPrintable(err));
        QVERIFY2(!k.out().join(u'\n').contains(QStringLiteral("Traite\n")), qPrintable(err));
        QCOMPARE(Entries(tree.path("dest")), QStringList());
    } else {
        QVERIFY2(k.status() == 0 && !m.hasMatch(), qPrintable(err));
        const QStringList written = Entries(tree.path("dest"));
        QCOMPARE(written.size(), 1);
        bool ok = false;
        QString why;
        const QMap<QString, QByteArray> entries = ReadArchive(tree.path("dest/") + written.first(), &ok, &why);
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(entries.size(), files);
    }
    bus.disconnect(client);
    QVERIFY(bus.waitTarnelGone(10000));
}

// The run window: the general error with "Précisions...", and the messages
// window says that the disk is full and what was deleted to make room.
void tst_FaultDisk::destinationFullInWindow()
{
    m_earlierKiB = 100;
    Tmpfs fs;
    QString why;
    if (!fs.mount("size=1m,nr_inodes=64", &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const QString set = prepare(tree, fs.path(), 2, 2, 3);
    QVERIFY(!set.isEmpty());
    {
        frmExecution w;
        w.SetSource(set, false);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(w.Controller().Finished(), 60000);
        QCOMPARE(w.Controller().Outcome(), RunOutcome::GeneralError);
        QCOMPARE(w.findChild<QLabel*>("lblInfo")->text().remove(QChar(0x200B)), RunController::Errors);
        QVERIFY(w.findChild<QPushButton*>("cmdMessage")->isVisible());
        QVERIFY(w.findChild<QPushButton*>("cmdClose")->isVisible());
        QVERIFY(w.Messages());
        const QString panel = w.Messages()->Dock()->Text();
        QVERIFY2(panel.contains(kDiskFull), qPrintable(panel));
        QVERIFY2(panel.contains(fs.path() + QStringLiteral("/Travail01.zip ") + kMadeRoom), qPrintable(panel));
    }
    QCOMPARE(Entries(fs.path()), QStringList{"Travail02.zip"});
    QFile newest(fs.path() + "/Travail02.zip");
    QVERIFY(newest.open(QIODevice::ReadOnly));
    QVERIFY(newest.readAll() == earlier(2));
}

void tst_FaultDisk::destinationCauses_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message"); // {dest} stands for the destination
    QTest::newRow("missing") << "missing" << "Le répertoire destination {dest} n'existe pas.";
    QTest::newRow("a file") << "file" << "La destination {dest} n'est pas un répertoire.";
    QTest::newRow("read-only file system")
        << "read-only" << "Le répertoire destination {dest} est en lecture seule : aucun fichier ne peut y être créé.";
    QTest::newRow("no permission, as a user")
        << "permission" << "Le répertoire destination {dest} : vous n'avez pas le droit d'y créer des fichiers.";
    QTest::newRow("its volume not mounted")
        << "unmounted" << "Le répertoire destination {dest} est introuvable : le volume qui le contient n'est pas monté.";
    QTest::newRow("its volume mounted, the folder missing")
        << "mounted" << "Le répertoire destination {dest} n'existe pas.";
}

// A destination the archive cannot be written to is said before anything is
// done, in French, with the folder and the cause: status 3, the earlier
// archives as they were, no file of the new one, the engine's texts kept out
// of the label.
void tst_FaultDisk::destinationCauses()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    QVERIFY(::chmod(QFile::encodeName(tree.root()).constData(), 0755) == 0);
    QString dest = tree.path("dest");
    Tmpfs fs;
    QString why;
    if (cause == "read-only" || cause == "mounted") {
        if (!fs.mount("size=4m", &why))
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    }
    if (cause == "mounted" || cause == "unmounted") {
        // A volumes folder of the test's own, where a volume is a mount.
        QVERIFY(tree.folder("media/cle"));
        const QString volume = tree.path("media/cle");
        if (cause == "mounted")
            QVERIFY(QProcess::execute("mount", {"--bind", fs.path(), volume}) == 0);
        const QString folder = volume + QStringLiteral("/Sauvegardes");
        const QString problem = SetChecks::DestinationProblem(folder, {tree.path("media")});
        if (cause == "mounted")
            QVERIFY(QProcess::execute("umount", {volume}) == 0);
        QCOMPARE(problem, QString(message).replace("{dest}", folder));
        QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    if (cause == "read-only") {
        dest = fs.path();
        QVERIFY(!prepare(tree, dest).isEmpty());
        QVERIFY2(fs.remount("ro", &why), qPrintable(why));
    } else if (cause == "permission") {
        QVERIFY(tree.folder("dest"));
        QVERIFY(!prepare(tree, dest).isEmpty());
        QVERIFY(::chmod(QFile::encodeName(dest).constData(), 0555) == 0);
    } else {
        QVERIFY(tree.folder("elsewhere"));
        QVERIFY(!prepare(tree, tree.path("elsewhere")).isEmpty());
        if (cause == "file")
            QVERIFY(tree.file("dest", "un fichier"));
    }
    const QString set = tree.path("Travail.ksv");
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(dest, "1", 2, "0", "0", {"A" + tree.path("src/*.*")})));
    QVERIFY(tree.folder("home/data") && tree.folder("home/config"));
    for (const char* open : {"home", "home/data", "home/config"})
        QVERIFY(::chmod(QFile::encodeName(tree.path(open)).constData(), 0777) == 0);
    const bool asUser = cause == "permission";
    Korvane k(asUser ? NoBusEnvironment(tree.path("home/data"), tree.path("home/config"), QUuid::createUuid().toString())
                     : BusEnvironment(m_bus.address(), QUuid::createUuid().toString()),
              asUser);
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(60000));
    QCOMPARE(k.status(), int(ExitPreparationFailed));
    QCOMPARE(k.outcome(), QString(message).replace("{dest}", dest));
    QVERIFY2(!k.errText().contains("zip I/O error"), qPrintable(k.errText()));
    if (cause == "read-only" || cause == "permission")
        checkEarlierIntact(dest);
    else if (cause == "file")
        QCOMPARE(tree.read("dest"), QByteArray("un fichier"));
    else
        QVERIFY(!QFileInfo::exists(dest));
}

QTEST_MAIN(tst_FaultDisk)
#include "tst_faultdisk.moc"
