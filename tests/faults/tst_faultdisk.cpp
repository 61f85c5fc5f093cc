// A destination that fills up during a run, on a small tmpfs of the test's
// own: the general error, the disk said to be full, every earlier archive as
// it was, nothing of the new one left; once there is room again the next run
// rotates and writes as usual.
#include "faultsupport.h"
#include "runsupport.h"
#include "temptree.h"

#include "brmdock.h"
#include "frmexecution.h"
#include "frmmessage.h"
#include "consoleview.h"
#include "runcontroller.h"
#include "setchecks.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

using namespace faults;

namespace {

const QString kDiskFull = QStringLiteral("Le disque de destination est plein");

} // namespace

class tst_FaultDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void destinationFull_data();
    void destinationFull();
    void destinationFullInWindow();
    void destinationCauses_data();
    void destinationCauses();
    void tooLargeSaidBeforeWriting();

private:
    /// Earlier archives 01 and 02 in folder, and a set keeping two archives
    /// of 3 MiB that deflate cannot shrink; the set file's path.
    QString prepare(brmtest::TempTree& tree, const QString& folder);
    void checkEarlierIntact(const QString& folder);

    brmtest::PrivateBus m_bus;
    QByteArray m_first = runtest::Noise(100 << 10, 1);
    QByteArray m_second = runtest::Noise(100 << 10, 2);
};

void tst_FaultDisk::initTestCase()
{
    QVERIFY(m_bus.start());
    runtest::UseBus(m_bus);
}

QString tst_FaultDisk::prepare(brmtest::TempTree& tree, const QString& folder)
{
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    auto write = [&](const QString& name, const QByteArray& bytes, const QDateTime& time) {
        QFile f(folder + u'/' + name);
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        f.close();
        return ok && f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
    };
    if (!write("Travail01.zip", m_first, old) || !write("Travail02.zip", m_second, old.addDays(1)))
        return {};
    for (int i = 0; i < 3; ++i)
        tree.file(QStringLiteral("src/f%1.bin").arg(i), runtest::Noise(1 << 20, 10 + i));
    const QString set = tree.path("Travail.ksv");
    runtest::WriteRawSet(set, runtest::SetLines(folder, "1", 2, "0", "0", {"A" + tree.path("src/*.*")}));
    return set;
}

void tst_FaultDisk::checkEarlierIntact(const QString& folder)
{
    QCOMPARE(Entries(folder), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QFile first(folder + "/Travail01.zip"), second(folder + "/Travail02.zip");
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll() == m_first);
    QVERIFY(second.readAll() == m_second);
}

void tst_FaultDisk::destinationFull_data()
{
    QTest::addColumn<QString>("options");
    // 1 MiB holds the earlier archives and part of the new one.
    QTest::newRow("no space left while the archive is written") << "size=1m,nr_inodes=64";
    // The folder and the two archives take every inode: not even the
    // temporary file can be made.
    QTest::newRow("no file can be created") << "size=16m,nr_inodes=3";
}

void tst_FaultDisk::destinationFull()
{
    QFETCH(QString, options);
    Tmpfs fs;
    QString why;
    if (!fs.mount(options, &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const QString set = prepare(tree, fs.path());
    QVERIFY(!set.isEmpty());

    {
        Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
        QVERIFY(k.start(set));
        QVERIFY(k.waitForEnd(60000));
        QCOMPARE(k.status(), 1);
        QVERIFY(!k.out().isEmpty());
        QCOMPARE(k.outcome(), RunController::Errors);
        QVERIFY2(k.errText().contains(kDiskFull), qPrintable(k.errText()));
        QVERIFY2(k.errText().contains(QStringLiteral("No space left on device")), qPrintable(k.errText()));
    }
    checkEarlierIntact(fs.path());

    // Room again: the next run rotates (01 goes, 02 becomes 01) and writes 02.
    QVERIFY2(fs.remount("size=64m,nr_inodes=64", &why), qPrintable(why));
    Korvane again(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    QVERIFY(again.start(set));
    QVERIFY(again.waitForEnd(60000));
    QCOMPARE(again.status(), 0);
    QCOMPARE(Entries(fs.path()), (QStringList{"Travail01.zip", "Travail02.zip"}));
    QFile renamed(fs.path() + "/Travail01.zip");
    QVERIFY(renamed.open(QIODevice::ReadOnly));
    QVERIFY(renamed.readAll() == m_second);
    bool ok = false;
    const QMap<QString, QByteArray> entries = ReadArchive(fs.path() + "/Travail02.zip", &ok, &why);
    QVERIFY2(ok, qPrintable(why));
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries.value(runtest::EntryName(tree.path("src/f2.bin"))) == runtest::Noise(1 << 20, 12));
}

// 3 MiB stored as they are ("Aucune") cannot fit in the 1 MiB left: the run
// says so in French, with the figures, before it writes anything (no
// file is begun), and the earlier archives stay.
void tst_FaultDisk::tooLargeSaidBeforeWriting()
{
    Tmpfs fs;
    QString why;
    if (!fs.mount("size=1m,nr_inodes=64", &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const QString set = prepare(tree, fs.path());
    QVERIFY(!set.isEmpty());
    QVERIFY(runtest::WriteRawSet(set, runtest::SetLines(fs.path(), "3", 2, "0", "0", {"A" + tree.path("src/*.*")})));
    Korvane k(BusEnvironment(m_bus.address(), QUuid::createUuid().toString()));
    QVERIFY(k.start(set));
    QVERIFY(k.waitForEnd(60000));
    QCOMPARE(k.status(), 1);
    QCOMPARE(k.outcome(), RunController::Errors);
    const QString err = k.errText();
    QVERIFY2(err.contains(QStringLiteral("La destination n'a pas la place pour cette sauvegarde : il lui faut au "
                                         "moins 3,0 Mio")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Rien n'a été écrit.")), qPrintable(err));
    QVERIFY2(!err.contains(kDiskFull), qPrintable(err));
    // No file was begun: the library stopped before writing.
    QVERIFY2(!err.contains(QStringLiteral("adding")) && !k.out().join(u'\n').contains(QStringLiteral("Traite\n")),
             qPrintable(err));
    checkEarlierIntact(fs.path());
}

// The run window: the general error with "Précisions...", and the messages
// window says that the disk is full.
void tst_FaultDisk::destinationFullInWindow()
{
    Tmpfs fs;
    QString why;
    if (!fs.mount("size=1m,nr_inodes=64", &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    const QString set = prepare(tree, fs.path());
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
    }
    checkEarlierIntact(fs.path());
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
    QCOMPARE(k.status(), int(ConsoleRunView::ExitPreparationFailed));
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
