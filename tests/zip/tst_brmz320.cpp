// brmz320 through its C interface, loaded by file name as Tarnel loads it:
// messages, result codes, data safety, encryption, limits and platform rules.

#include "ziptestharness.h"

#include <settings.h>
#include <unziplib.h>

#include <temptree.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

using namespace ziptest;

namespace {

// Gives the tree's root, or a folder in it, as UTF-8 bytes. The tests keep the result in a local
// beside the ZipLibrary, because options.rootFolder is a bare pointer and the bytes must live as
// long as the runs that use it.
QByteArray rootOf(const brmtest::TempTree& tree, const QString& rel = QString())
{
    return (rel.isEmpty() ? tree.root() : tree.path(rel)).toUtf8();
}

// Bytes that deflate cannot shrink, the same on every run for the same seed. The unsigned
// arithmetic wraps at 32 bits, and each byte comes from bits 23 to 30, as the low bits of such a
// generator repeat soon. Seed 7 becomes 3429651764, whose first byte is 0x98.
QByteArray noise(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = char(seed >> 23);
    }
    return data;
}

// The reference stream for a test that compares compressed bytes, made in one call from data held
// in memory.
QByteArray rawDeflate(const QByteArray& data, int level)
{
    z_stream z = {};
    // Negative window bits give a bare deflate stream without zlib's header and trailer, as a zip
    // entry holds it. The other settings matter as well: another memory level or strategy can give
    // different bytes for the same data.
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // With room for deflateBound() bytes, a single deflate() with Z_FINISH takes the whole input;
    // the array is then cut to what was written.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// Files whose name begins with the archive's name: temporary files left behind.
QStringList leftovers(const QString& folder, const QString& archiveName)
{
    // The pattern matches the archive too, which is taken out of the list, so an empty result
    // means that nothing lies beside it under a longer name.
    QStringList found = QDir(folder).entryList({archiveName + "*"}, QDir::Files | QDir::Hidden);
    found.removeAll(archiveName);
    return found;
}

/// Counts the files created in a folder from its construction on: each
/// writing of an archive begins a temporary file there.
class CreationCount
{
public:
    // The descriptor does not block, which lets take() stop when the queue is empty instead of
    // waiting for the next creation. Files made before the watch is added are not counted.
    explicit CreationCount(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~CreationCount()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    /// The creations seen so far; INT_MAX when the kernel's queue overflowed.
    int take()
    {
        // The events are read in place through a pointer, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // A read gives whole events. It fails once none is waiting, and that is the normal way
            // out of the loop.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return m_count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // After an overflow the true number is lost. INT_MAX then stays, as the increment
                // below stops there, and a test for an upper limit fails rather than passing on a
                // count that is too low.
                if (event->mask & IN_Q_OVERFLOW)
                    m_count = INT_MAX;
                else if ((event->mask & IN_CREATE) && m_count < INT_MAX)
                    ++m_count;
                // Each event is followed by len bytes of name, padding included, so the step to
                // the next one varies.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_count = 0;
};

// Makes a directory entry that exists but cannot be opened for reading, even by root, which
// removing permissions would not ensure. The socket's file stays after the descriptor is closed.
// The path must fit sun_path, 108 bytes on Linux with its terminating zero.
bool makeSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    qstrncpy(address.sun_path, p.constData(), sizeof address.sun_path);
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace

// Each test builds its files in a TempTree, sets options on a ZipLibrary, runs it and checks three
// things: the result code, the texts and calls recorded in ZipRun, and the archive as other
// programs or the harness read it. Functions ending in _data supply the rows for the test of the
// same name. Environment variables, processor limits and settings belong to the whole process, so
// a test that changes one puts it back.
class tst_Brmz320 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void optionsReadBack();
    void messagesAsZipGivesThem_data();
    void messagesAsZipGivesThem();
    void addingAndOutcomeAreSeparateTexts();
    void resultCodes_data();
    void resultCodes();
    void archiveInFolderNamedInOtherBytes();
    void unreadableFileIsSkipped();
    void fileGoneWhileWritingIsSkipped();
    void unreadableFileKeepsOldEntry();
    void treeGoneWhileWriting_data();
    void treeGoneWhileWriting();
    void stopLeavesOldArchive_data();
    void stopLeavesOldArchive();
    void crashLeavesOldArchive();
    void serviceOncePerEntry();
    void passwordAskedOnceBeforeWriting();
    void passwordRefusedWritesNothing();
    void encryptedArchiveOpensElsewhere();
    void keysDerivedForPasswordsOfAnyLength_data();
    void keysDerivedForPasswordsOfAnyLength();
    void deflatedDataCopiedAsGiven();
    void incompressibleDataIsStored();
    void bigFilesStream();
    void everyEntryExtractsAsItsSource_data();
    void everyEntryExtractsAsItsSource();
    void encryptedDataCopiedAsGiven();
    void stopEndsTheWorkers();
    void workerCountFromSettingOrEnvironment_data();
    void workerCountFromSettingOrEnvironment();
    void commentCallback();
    void utf8NamesCarryTheFlag();
    void storedNamesNeverClimb();
    void currentFolderRestored();
    void symbolicLinks_data();
    void symbolicLinks();
    void patternsListedAheadAsInTurn_data();
    void patternsListedAheadAsInTurn();
    void tempFolderHoldsTemporaryArchive();
    void zip64ForManyEntries();
    void nameLimit_data();
    void nameLimit();
    void moveKeepsChangedFiles();
    void latestTimeSetsArchiveTime();
};

// When this check fails, Qt Test runs none of the test functions, so the others need not ask
// whether the library is there.
void tst_Brmz320::initTestCase()
{
    const QString error = ZipLibrary::load();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Brmz320::optionsReadBack()
{
    ZipLibrary zip;
    QByteArray root = "/some/where";
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 2;
    zip.options.level = '9';
    brmtest::TempTree tree;
    // No names are given and the result is not looked at: the call serves to hand the options to
    // the library.
    zip.run(tree.path("x.zip"), {});
    root = "changed"; // the library keeps its own copy
    const BrmZipOptions back = ZipLibrary::getOptions();
    QCOMPARE(QByteArray(back.rootFolder), QByteArray("/some/where"));
    QCOMPARE(back.recurse, 2);
    QCOMPARE(back.level, '9');
    QCOMPARE(back.encryptionSupported, 1);
}

// The option text goes to zip's command line, and -u and -q are also read from it for the library.
// The recurse column has to be kept in step with -r by hand.
void tst_Brmz320::messagesAsZipGivesThem_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("zipOptions");
    QTest::addColumn<int>("recurse");

    QTest::newRow("files") << QStringList{"a.txt", "b.dat"} << "" << 0;
    QTest::newRow("folder walked") << QStringList{"sub"} << "-r" << 1;
    QTest::newRow("name not matched") << QStringList{"nomatch", "a.txt"} << "" << 0;
    QTest::newRow("nothing to do") << QStringList{"nomatch"} << "" << 0;
    QTest::newRow("update, no archive yet") << QStringList{"a.txt"} << "-u" << 0;
    QTest::newRow("quiet") << QStringList{"nomatch", "a.txt"} << "-q" << 0;
    QTest::newRow("quiet, nothing to do") << QStringList{"nomatch"} << "-q" << 0;
}

void tst_Brmz320::messagesAsZipGivesThem()
{
    QFETCH(QStringList, names);
    QFETCH(QString, zipOptions);
    QFETCH(int, recurse);

    brmtest::TempTree tree;
    QVERIFY(tree.file("t/a.txt", "hello\n"));
    QVERIFY(tree.file("t/b.dat", QByteArray(1000, 'x')));
    QVERIFY(tree.file("t/sub/c.txt", "c\n"));
    QVERIFY(tree.folder("t/sub/empty"));

    // The expected text is not written down here but taken from zip itself, run in the same folder
    // on the same names, so it follows the zip installed on the machine.
    QString expected = infoZipOutput(tree.path("t"), zipOptions + " ../theirs.zip " + names.join(u' '));
    // Two differences are evened out before the comparison: zip puts a tab before a warning where
    // the library gives two spaces, and the two archives have different names.
    expected.replace("\tzip warning:", "  zip warning:");
    expected.replace("../theirs.zip", tree.path("ours.zip"));

    ZipLibrary zip;
    zip.options.recurse = recurse;
    zip.options.update = zipOptions.contains("-u");
    zip.options.quiet = zipOptions.contains("-q");
    const QByteArray root = rootOf(tree, "t");
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("ours.zip"), names);
    QCOMPARE(run.text(), expected);
}

// Each entry gives two prints, its name and then its outcome, so a caller can show the name while
// the file is still being compressed. Other tests rely on this pairing to find an outcome by its
// place.
void tst_Brmz320::addingAndOutcomeAreSeparateTexts()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    QVERIFY(tree.file("b.dat", QByteArray(1000, 'x')));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("x.zip"), {"a.txt", "b.dat"});
    QCOMPARE(run.result, 0);
    // The six bytes of a.txt gain nothing and are stored. The 1000 equal bytes of b.dat become 11,
    // a saving of 98.9 percent, shown as 99.
    QCOMPARE(run.prints, (QStringList{"  adding: a.txt", " (stored 0%)\n", "  adding: b.dat", " (deflated 99%)\n"}));

    zip.options.quiet = 1;
    const ZipRun quiet = zip.run(tree.path("q.zip"), {"a.txt", "nomatch"});
    QCOMPARE(quiet.result, 0);
    // In quiet mode the name that matches nothing is not reported either, as long as another one
    // gives the archive something to hold.
    QVERIFY(quiet.prints.isEmpty());

    zip.options.quiet = 0;
    zip.options.verbose = 1;
    const ZipRun verbose = zip.run(tree.path("v.zip"), {"b.dat"});
    // The second print is the outcome. In verbose mode it begins with a tab and gives both sizes.
    QCOMPARE(verbose.prints.value(1), QStringLiteral("\t(in=1000) (out=11) (deflated 99%)\n"));
    QCOMPARE(verbose.prints.last(), QStringLiteral("total bytes=1000, compressed=11 -> 99% savings\n"));
}

// The setup word selects what the test prepares, and the message is a part of the text to look
// for; an empty message is not checked.
void tst_Brmz320::resultCodes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");

    QTest::newRow("finished") << "" << QStringList{"a.txt"} << "x.zip" << 0 << "";
    QTest::newRow("nothing to do") << "" << QStringList{"nomatch"} << "x.zip" << 12 << "zip error: Nothing to do!";
    QTest::newRow("no names") << "" << QStringList{} << "x.zip" << 12 << "zip error: Nothing to do!";
    QTest::newRow("not a zip archive") << "garbage" << QStringList{"a.txt"} << "bad.zip" << 3
                                       << "zip error: Zip file structure invalid";
    QTest::newRow("empty file as archive") << "empty" << QStringList{"a.txt"} << "bad.zip" << 3
                                           << "zip error: Zip file structure invalid";
    QTest::newRow("archive folder missing") << "" << QStringList{"a.txt"} << "missing/x.zip" << 15
                                            << "zip error: Could not create output file";
    QTest::newRow("root folder missing") << "badroot" << QStringList{"a.txt"} << "x.zip" << 16
                                         << "zip error: Invalid command arguments";
    QTest::newRow("empty archive name") << "" << QStringList{"a.txt"} << "" << 16
                                        << "zip error: Invalid command arguments";
    QTest::newRow("bad date") << "baddate" << QStringList{"a.txt"} << "x.zip" << 16
                              << "zip error: Invalid command arguments";
    // Without their folders both files would be stored as a.txt.
    QTest::newRow("two files, one stored name") << "junk" << QStringList{"a.txt", "sub/a.txt"} << "x.zip" << 16
                                                << "cannot repeat names in zip file";
}

void tst_Brmz320::resultCodes()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, names);
    QFETCH(QString, archive);
    QFETCH(int, expected);
    QFETCH(QString, message);

    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    QVERIFY(tree.file("sub/a.txt", "other\n"));
    if (setup == "garbage")
        QVERIFY(tree.file("bad.zip", "garbage"));
    if (setup == "empty")
        QVERIFY(tree.file("bad.zip", ""));
    // Read before the run, so that a failed call can be shown to have left a damaged or empty
    // archive byte for byte as it was.
    const QByteArray before = tree.read(archive);

    ZipLibrary zip;
    QByteArray root = setup == "badroot" ? tree.path("nowhere").toUtf8() : rootOf(tree);
    zip.options.rootFolder = root.constData();
    if (setup == "baddate") {
        zip.options.includeAfterDate = 1;
        // Taken as month and day in either order, 13 and 45 make no date.
        zip.options.date = "13452021";
    }
    if (setup == "junk")
        zip.options.junkFolderNames = 1;
    // An empty name has to reach the library empty; tree.path() would turn it into a path inside
    // the tree.
    const QString path = archive.isEmpty() ? QString() : tree.path(archive);
    const ZipRun run = zip.run(path, names);
    QCOMPARE(run.result, expected);
    if (!message.isEmpty())
        QVERIFY2(run.text().contains(message), qPrintable(run.text()));
    if (expected != 0) {
        // A failed call leaves what was there, and nothing more.
        QCOMPARE(tree.read(archive), before);
        if (!path.isEmpty())
            QCOMPARE(leftovers(tree.root(), QFileInfo(path).fileName()), QStringList());
    }
}

// A folder whose name is no UTF-8 (written by another system) is still a
// folder: the temporary archive goes beside the archive's name as given.
void tst_Brmz320::archiveInFolderNamedInOtherBytes()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "bonjour\n"));
    // The byte 0xe9 is an accented e in Latin-1. In UTF-8 it would have to be followed by two
    // continuation bytes, so this name is not valid there.
    const QByteArray folder = QFile::encodeName(tree.root()) + "/Sauvegardes \xe9t\xe9";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // Qt cannot name this folder to remove it: the system's calls do.
    const auto removeFolder = qScopeGuard([&] {
        // The guard also runs when a check fails, since a failing QCOMPARE returns from the test
        // at once. The files go first because rmdir() removes nothing but an empty folder.
        if (DIR* dir = ::opendir(folder.constData())) {
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlink(QByteArray(folder + '/' + e->d_name).constData());
            }
            ::closedir(dir);
        }
        ::rmdir(folder.constData());
    });
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    // The name is handed over as bytes: a trip through QString would replace the two that are not
    // UTF-8, and the archive would be sought in another folder.
    const ZipRun run = zip.runAt(folder + "/x.zip", {"a.txt"});
    QCOMPARE(run.result, 0);
    // Qt's file names are UTF-8: the system's calls reach these bytes.
    const QByteArray archive = folder + "/x.zip";
    const int fd = ::open(archive.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    char head[4] = {};
    QCOMPARE(::read(fd, head, sizeof head), ssize_t(sizeof head));
    ::close(fd);
    // These four bytes open the header of a zip's first entry, so the file is more than an empty
    // archive.
    QCOMPARE(QByteArray(head, 4), QByteArray("PK\x03\x04"));
    // Nothing else was left in the folder.
    QStringList names;
    DIR* dir = ::opendir(folder.constData());
    QVERIFY(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QString::fromUtf8(e->d_name);
    }
    ::closedir(dir);
    QCOMPARE(names, QStringList{"x.zip"});
}

void tst_Brmz320::unreadableFileIsSkipped()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    // The socket stands between two readable files, which shows that the work goes on after it.
    QVERIFY(makeSocket(tree.path("sock")));
    QVERIFY(tree.file("z.txt", "last\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("x.zip"), {"a.txt", "sock", "z.txt"});
    // 18 is a warning rather than a failure: the archive is written with the files that could be
    // read.
    QCOMPARE(run.result, 18);
    QCOMPARE(entryNames(tree.path("x.zip")), (QStringList{"a.txt", "z.txt"}));
    const QString text = run.text();
    QVERIFY2(text.contains("  adding: sock\nzip warning: No such device or address\n"
                           "  zip warning: could not open for reading: sock\n  adding: z.txt"),
             qPrintable(text));
    // The two files read have 6 and 5 bytes, 11 together. The socket counts as one skipped file of
    // 0 bytes.
    QVERIFY2(text.endsWith("\nzip warning: Not all files were readable\n"
                           "  files/entries read:  2 (11 bytes)  skipped:  1 (0 bytes)\n"),
             qPrintable(text));
    QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
}

void tst_Brmz320::fileGoneWhileWritingIsSkipped()
{
    // A file that disappears after the names were read: the archive is
    // written again without it, each message given once.
    qputenv("BRMZ320_WORKERS", "0");
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    QVERIFY(tree.file("b.txt", "gone soon\n"));
    QVERIFY(tree.file("c.txt", "last\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    // With 0 workers the calling thread reads each file at its turn, so b.txt is removed after its
    // name was collected and before it is opened. Workers could have read it ahead, and the test
    // would then depend on timing.
    zip.whenServed = [&](const QString& name) {
        if (name == "a.txt")
            QFile::remove(tree.path("b.txt"));
    };
    const ZipRun run = zip.run(tree.path("x.zip"), {"a.txt", "b.txt", "c.txt"});
    // Taken back before the checks, because a failing one would return and leave the setting to
    // the tests that follow.
    qunsetenv("BRMZ320_WORKERS");
    QCOMPARE(run.result, 18);
    QCOMPARE(entryNames(tree.path("x.zip")), (QStringList{"a.txt", "c.txt"}));
    // The file that vanished counts with the 10 bytes it had when the names were collected, unlike
    // a socket, which counts with none.
    QCOMPARE(run.text(), QStringLiteral("  adding: a.txt (stored 0%)\n  adding: b.txt\n"
                                        "zip warning: No such file or directory\n"
                                        "  zip warning: could not open for reading: b.txt\n"
                                        "  adding: c.txt (stored 0%)\n"
                                        "\nzip warning: Not all files were readable\n"
                                        "  files/entries read:  2 (11 bytes)  skipped:  1 (10 bytes)\n"));
    // Writing the archive a second time must not repeat the service calls: there is one for each
    // file, the missing one included.
    QCOMPARE(run.served.size(), 3);
    QCOMPARE(leftovers(tree.root(), "x.zip"), QStringList());
    QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
}

void tst_Brmz320::unreadableFileKeepsOldEntry()
{
    // Updating an archive: a file that cannot be read (found so, or gone
    // while writing) leaves its entry as the archive had it.
    qputenv("BRMZ320_WORKERS", "0");
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "old a\n"));
    QVERIFY(tree.file("b.txt", "old b\n"));
    QVERIFY(tree.file("c.txt", "old c\n"));
    QCOMPARE(shell(tree.root(), "zip -q x.zip a.txt b.txt c.txt"), 0);
    // The two unreadable files differ in when they fail: a.txt is a socket before the run starts,
    // while b.txt is removed during it.
    QVERIFY(QFile::remove(tree.path("a.txt")));
    QVERIFY(makeSocket(tree.path("a.txt")));
    QVERIFY(tree.file("b.txt", "new b\n"));
    QVERIFY(tree.file("c.txt", "new c\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.whenServed = [&](const QString& name) {
        if (name == "a.txt")
            QFile::remove(tree.path("b.txt"));
    };
    const ZipRun run = zip.run(tree.path("x.zip"), {"a.txt", "b.txt", "c.txt"});
    qunsetenv("BRMZ320_WORKERS");
    QCOMPARE(run.result, 18);
    // The names are compared sorted, as the test is about which entries are kept and not about
    // their order.
    QCOMPARE(sorted(entryNames(tree.path("x.zip"))), (QStringList{"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(entryData(tree.path("x.zip"), "a.txt"), QByteArray("old a\n"));
    QCOMPARE(entryData(tree.path("x.zip"), "b.txt"), QByteArray("old b\n"));
    // The one readable file is replaced, which shows that the old entries were not all kept
    // because the update failed.
    QCOMPARE(entryData(tree.path("x.zip"), "c.txt"), QByteArray("new c\n"));
}

void tst_Brmz320::treeGoneWhileWriting_data()
{
    QTest::addColumn<bool>("updating");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("new archive") << false << QByteArray();
    QTest::newRow("new archive, encrypted") << false << QByteArray("secret");
    QTest::newRow("updating an archive") << true << QByteArray();
}

// A tree deleted while its files are written, each read only at its turn:
// the files read are in the archive with their bytes, each other one is
// named once as not read (an entry it would replace stays as it was), and
// the archive is written at most twice more, not once for each file gone.
void tst_Brmz320::treeGoneWhileWriting()
{
    QFETCH(bool, updating);
    QFETCH(QByteArray, password);
    // A hundred files in each folder. The number is large so that a rewriting for each missing
    // file would stand out clearly from the few that are allowed.
    constexpr int kFolders = 15, kFiles = 1500;
    // The word and the number make each file's bytes its own, and the length varies from 1 to 7
    // lines: file 9 has 3. An entry that got another file's data, or the other version's, would
    // not compare equal.
    auto content = [](int i, const char* state) {
        return QStringLiteral("%1 fichier %2\n").arg(QLatin1String(state)).arg(i).repeated(1 + i % 7).toUtf8();
    };
    // File 17 is t/d02/f0017.txt, since 17 modulo 15 is 2. Neighbouring numbers therefore lie in
    // different folders.
    auto name = [](int i) { return QStringLiteral("t/d%1/f%2.txt").arg(i % kFolders, 2, 10, QChar('0')).arg(i, 4, 10, QChar('0')); };
    brmtest::TempTree tree;
    QVERIFY(tree.folder("out"));
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(tree.file(name(i), content(i, "ancien")));
    const QString archive = tree.path("out/x.zip");
    if (updating) {
        QCOMPARE(shell(tree.root(), "zip -q -r out/x.zip t"), 0);
        // The new files are dated a minute ahead, so they are plainly newer than the entries just
        // archived.
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(tree.file(name(i), content(i, "nouveau"), QDateTime::currentDateTime().addSecs(60)));
    }
    qputenv("BRMZ320_WORKERS", "0");
    // The guard covers each way out of this long test, early returns from failed checks included.
    auto unset = qScopeGuard([] { qunsetenv("BRMZ320_WORKERS"); });
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.encrypt = password.isEmpty() ? 0 : 1;
    zip.password = password;
    int served = 0;
    // Folder entries end in a slash and are not counted. The tree goes at the service call of the
    // 40th file, when 39 files are already done.
    zip.whenServed = [&](const QString& entry) {
        if (!entry.endsWith('/') && ++served == 40)
            QDir(tree.path("t")).removeRecursively();
    };
    // Built after zip has written the archive to be updated, so that the count holds just the
    // library's own files in out.
    CreationCount creations(tree.path("out"));
    const ZipRun run = zip.run(archive, {"t"});
    QCOMPARE(run.result, 18);
    QVERIFY2(creations.take() <= 2, qPrintable(QString::number(creations.take())));

    const QString text = run.text();
    QStringList read, notRead;
    // A file counts as read only if its outcome stands after its name on the same line. For one
    // that failed, the line ends at the name.
    const QRegularExpression done(QStringLiteral("^ *(?:adding|updating): (t/.*\\.txt) \\((?:deflated|stored)"),
                                  QRegularExpression::MultilineOption);
    for (auto m = done.globalMatch(text); m.hasNext();)
        read << m.next().captured(1);
    const QRegularExpression failed(QStringLiteral("could not open for reading: (t/.*)$"),
                                    QRegularExpression::MultilineOption);
    for (auto m = failed.globalMatch(text); m.hasNext();)
        notRead << m.next().captured(1);
    // Writing again (to keep the entries of files gone), a file read the
    // first time may be found gone: it is named as not read then.
    for (const QString& n : notRead)
        read.removeAll(n);
    // For a new archive the 39 files served before the removal must be among those read. More than
    // 750 must be missing, or the removal came too late to test anything.
    QVERIFY2((updating || read.size() >= 39) && notRead.size() > kFiles / 2, qPrintable(text.right(2000)));
    // Together with the next check this accounts for each of the 1500 files exactly once, as read
    // or as not read.
    QCOMPARE(read.size() + notRead.size(), kFiles);
    QCOMPARE(QSet<QString>(notRead.begin(), notRead.end()).size(), notRead.size());
    QVERIFY2(text.endsWith(QStringLiteral("skipped:  %1 (").arg(notRead.size()))
                 || text.contains(QStringLiteral("skipped:  %1 (").arg(notRead.size())),
             qPrintable(text.right(300)));

    const QStringList names = entryNames(archive);
    QStringList files;
    for (const QString& n : names) {
        if (!n.endsWith('/'))
            files << n;
    }
    // An update keeps the old entry of a file that has gone, so every name is still there; a new
    // archive holds just the files that were read.
    QCOMPARE(sorted(files), sorted(updating ? read + notRead : read));
    for (int i = 0; i < kFiles; ++i) {
        const bool wasRead = read.contains(name(i));
        if (!wasRead && !updating)
            continue;
        // In an update, files that were read have the new text and the others the old. For a new
        // archive the files were written once, with the old word, so that is what a read file must
        // hold.
        QCOMPARE(entryData(archive, name(i), password), content(i, wasRead && updating ? "nouveau" : "ancien"));
    }
    QCOMPARE(leftovers(tree.path("out"), "x.zip"), QStringList());
    // The encrypted archive goes to 7z because Info-ZIP's unzip does not read AES.
    QCOMPARE(shell(tree.path("out"), password.isEmpty() ? QStringLiteral("unzip -tq x.zip")
                                                        : QStringLiteral("7z t -psecret x.zip")),
             0);
}

void tst_Brmz320::stopLeavesOldArchive_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("stopAt");
    QTest::newRow("new archive, first file") << false << 0;
    QTest::newRow("new archive, later file") << false << 2;
    QTest::newRow("existing archive, later file") << true << 2;
}

void tst_Brmz320::stopLeavesOldArchive()
{
    QFETCH(bool, existing);
    QFETCH(int, stopAt);

    brmtest::TempTree tree;
    for (int i = 0; i < 5; ++i)
        QVERIFY(tree.file(QStringLiteral("d/f%1.txt").arg(i), QByteArray(5000 + i, 'a' + i)));
    // Ten megabytes that do not compress, so that the folder also holds a file which takes
    // noticeable time.
    QVERIFY(tree.file("d/big.bin", noise(10 << 20, 7)));
    if (existing)
        QCOMPARE(shell(tree.root(), "zip -q x.zip d/f0.txt"), 0);
    // When there is no archive yet, this and the later reading both ask for a missing file, so one
    // comparison serves every row.
    const QByteArray before = tree.read("x.zip");
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.move = 1;
    zip.stopAt = stopAt;
    const ZipRun run = zip.run(tree.path("x.zip"), {"d"});
    QCOMPARE(run.result, 9);
    // Service calls are numbered from 0: a stop at call 2 means that 3 were made, and that none
    // followed the stop.
    QCOMPARE(run.served.size(), stopAt + 1);
    QCOMPARE(tree.exists("x.zip"), existing);
    QCOMPARE(tree.read("x.zip"), before);
    QCOMPARE(leftovers(tree.root(), "x.zip"), QStringList());
    QVERIFY(tree.exists("d/f0.txt")); // a stopped move deletes nothing
}

void tst_Brmz320::crashLeavesOldArchive()
{
    // A process killed while it writes leaves the archive as it was. The big
    // files stream on the writing thread, so the kill comes mid-archive.
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(tree.file(QStringLiteral("big%1.bin").arg(i), noise(12 << 20, quint32(i))));
    QCOMPARE(shell(tree.root(), "zip -q x.zip a.txt"), 0);
    const QByteArray before = tree.read("x.zip");

    // The library runs in a process of its own here, since the kill would otherwise end the test
    // program too.
    QProcess drive;
    drive.setWorkingDirectory(tree.root());
    drive.start(brmtest::binDir() + "/brmzipdrive",
                {"-9", brmtest::binDir() + "/libbrmz320.so", "x.zip", "big0.bin", "big1.bin", "big2.bin"});
    QVERIFY(drive.waitForStarted(5000));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Once big1.bin is named, big0.bin has been dealt with and two large files remain, so the
    // temporary archive is partly written. The loop also ends if the process stops or 20 seconds
    // pass.
    while (!output.contains("big1.bin") && drive.state() == QProcess::Running && clock.elapsed() < 20000) {
        drive.waitForReadyRead(200);
        output += drive.readAllStandardOutput();
    }
    // A process that has already finished would leave nothing to interrupt, so it must still be
    // running here.
    QVERIFY2(output.contains("big1.bin") && drive.state() == QProcess::Running, output.constData());
    // The process gets no chance to clean up. A temporary file may therefore remain, and the test
    // checks the old archive alone.
    drive.kill();
    QVERIFY(drive.waitForFinished(5000));
    QCOMPARE(tree.read("x.zip"), before);
    QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
}

void tst_Brmz320::serviceOncePerEntry()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("d/a.txt", "hello\n"));
    QVERIFY(tree.file("d/e/b.dat", QByteArray(1000, 'x')));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    const ZipRun run = zip.run(tree.path("x.zip"), {"d"});
    QCOMPARE(run.result, 0);
    // Folders are announced as well, with a size of 0. The list is sorted by name, because the
    // order in which a folder is read depends on the file system.
    QList<QPair<QString, quint32>> expected{{"d/", 0}, {"d/a.txt", 6}, {"d/e/", 0}, {"d/e/b.dat", 1000}};
    QList<QPair<QString, quint32>> served = run.served;
    std::sort(served.begin(), served.end());
    QCOMPARE(served, expected);
    // In the archive's order.
    QStringList order;
    for (const auto& call : run.served)
        order.append(call.first);
    // The order is checked on its own, against the archive instead of a fixed list.
    QCOMPARE(order, entryNames(tree.path("x.zip")));
}

void tst_Brmz320::passwordAskedOnceBeforeWriting()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder("d"));
    QVERIFY(tree.file("d/a.txt", "hello\n"));
    QVERIFY(tree.file("d/b.txt", "world\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.encrypt = 1;
    zip.password = "s3cret mot";
    const ZipRun run = zip.run(tree.path("x.zip"), {"d"});
    QCOMPARE(run.result, 0);
    QCOMPARE(run.passwordCalls, 1);
    QCOMPARE(run.passwordEntry, entryNames(tree.path("x.zip")).value(1)); // the first file, after "d/"
    // The password is asked for before any text is given, so a prompt does not appear in the
    // middle of the progress lines.
    QCOMPARE(run.printsBeforePassword, 0);

    // Nothing to encrypt, nothing asked.
    const ZipRun none = zip.run(tree.path("y.zip"), {"nomatch"});
    QCOMPARE(none.result, 12);
    QCOMPARE(none.passwordCalls, 0);
}

void tst_Brmz320::passwordRefusedWritesNothing()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    QCOMPARE(shell(tree.root(), "zip -q old.zip a.txt"), 0);
    const QByteArray before = tree.read("old.zip");
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    // Encryption is on but zip.password is left empty, which the library treats as a refusal.
    zip.options.encrypt = 1;
    // Both cases matter: a refusal must not create a new archive, and it must not touch an
    // existing one.
    for (const QString& archive : {QStringLiteral("new.zip"), QStringLiteral("old.zip")}) {
        const ZipRun run = zip.run(tree.path(archive), {"a.txt"});
        QCOMPARE(run.result, 16);
        QCOMPARE(run.passwordCalls, 1);
        QVERIFY(run.text().contains("zip error: Invalid command arguments (zero length password not allowed)"));
        QCOMPARE(leftovers(tree.root(), archive), QStringList());
    }
    QVERIFY(!tree.exists("new.zip"));
    QCOMPARE(tree.read("old.zip"), before);
}

void tst_Brmz320::encryptedArchiveOpensElsewhere()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("d/a.txt", "hello\n"));
    QVERIFY(tree.file("d/text.txt", QByteArray("Sauvegarde des données. ").repeated(2000)));
    QVERIFY(tree.file("d/noise.bin", noise(70000, 3)));
    // An empty file belongs here too: even without data its entry has to open with the password.
    QVERIFY(tree.file("d/empty.txt", ""));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.encrypt = 1;
    zip.password = "Mot de passe";
    QCOMPARE(zip.run(tree.path("x.zip"), {"d"}).result, 0);

    QCOMPARE(shell(tree.root(), "7z t '-pMot de passe' x.zip"), 0);
    // Without this check, an archive that was not encrypted at all would pass the one above.
    QVERIFY(shell(tree.root(), "7z t -pwrong x.zip") != 0);
    QByteArray listing;
    QCOMPARE(shell(tree.root(), "7z l -slt '-pMot de passe' x.zip | grep '^Method'", &listing), 0);
    QVERIFY2(listing.contains("AES-256"), listing.constData());
    QVERIFY(tree.folder("out"));
    // bsdtar decrypts with code of its own, so this extraction does not depend on 7-Zip's reading
    // of the format.
    QCOMPARE(shell(tree.path("out"), "bsdtar -xf ../x.zip --passphrase 'Mot de passe'"), 0);
    for (const char* name : {"a.txt", "text.txt", "noise.bin", "empty.txt"})
        QCOMPARE(tree.read(QStringLiteral("out/d/") + name), tree.read(QStringLiteral("d/") + name));
}

// The rows stand on both sides of the 64-byte block: 63 and 64 bytes are used as they are, 65 are
// hashed first.
void tst_Brmz320::keysDerivedForPasswordsOfAnyLength_data()
{
    // HMAC takes a password longer than its 64-byte block by its digest.
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("63 bytes") << QByteArray("abcdefghi ").repeated(7).left(63);
    QTest::newRow("64 bytes") << QByteArray("abcdefghi ").repeated(7).left(64);
    QTest::newRow("65 bytes") << QByteArray("abcdefghi ").repeated(7).left(65);
    QTest::newRow("99 bytes") << QByteArray("0123456789").repeated(10).left(99);
    // 26 times 10 characters make 260, cut to 255.
    QTest::newRow("255 bytes, the most the callback takes") << QByteArray("0123456789").repeated(26).left(255);
    QTest::newRow("accented") << QByteArray("Clé d'été çà");
}

void tst_Brmz320::keysDerivedForPasswordsOfAnyLength()
{
    QFETCH(QByteArray, password);
    brmtest::TempTree tree;
    const QByteArray text = QByteArray("Sauvegarde des données. ").repeated(500);
    QVERIFY(tree.file("d/a.txt", "hello\n"));
    QVERIFY(tree.file("d/text.txt", text));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.encrypt = 1;
    zip.password = password;
    QCOMPARE(zip.run(tree.path("x.zip"), {"d"}).result, 0);
    // libzip derives the keys on its own.
    QCOMPARE(entryData(tree.path("x.zip"), "d/a.txt", password), QByteArray("hello\n"));
    QCOMPARE(entryData(tree.path("x.zip"), "d/text.txt", password), text);
    // One more character must not open the entry, even after 255 bytes, where a password cut short
    // would go unnoticed.
    QVERIFY(entryData(tree.path("x.zip"), "d/text.txt", password + "!") != text);
    // 7-Zip takes up to 99 bytes of an AES password.
    bool ascii = password.size() <= 99;
    // The password is put between single quotes on a shell command line, so a quote in it would
    // end it early. Other characters outside ASCII would not survive the conversion from Latin-1.
    // Such rows rely on the readings above.
    for (char c : password)
        ascii = ascii && uchar(c) < 0x80 && c != '\'';
    if (ascii)
        QCOMPARE(shell(tree.root(), QStringLiteral("7z t '-p%1' x.zip").arg(QString::fromLatin1(password))), 0);
}

void tst_Brmz320::deflatedDataCopiedAsGiven()
{
    // The library deflates with zlib itself; libzip must store exactly that
    // stream, not inflate and deflate it again.
    brmtest::TempTree tree;
    const QByteArray text = QByteArray("une ligne de texte qui se répète un peu\n").repeated(3000);
    QVERIFY(tree.file("t.txt", text));
    // Three levels, because a stream that was compressed again at a default level could equal one
    // of them by chance.
    for (char level : {'1', '6', '9'}) {
        ZipLibrary zip;
        const QByteArray root = rootOf(tree);
        zip.options.rootFolder = root.constData();
        zip.options.level = level;
        const QString archive = tree.path(QStringLiteral("x%1.zip").arg(level));
        QCOMPARE(zip.run(archive, {"t.txt"}).result, 0);
        QCOMPARE(entryMethod(archive, "t.txt"), 8);
        // Subtracting the character 0 turns the option's digit into zlib's level: '9' becomes 9.
        // Equal bytes, and not just equal content, show that the stream was copied.
        QCOMPARE(entryRaw(archive, "t.txt"), rawDeflate(text, level - '0'));
        QCOMPARE(entryData(archive, "t.txt"), text);
    }
}

void tst_Brmz320::incompressibleDataIsStored()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("noise.bin", noise(100000, 11)));
    // Three bytes are too few for deflate to gain anything, so this file is stored for its size
    // where noise.bin is stored for its content.
    QVERIFY(tree.file("tiny.txt", "hi\n"));
    QVERIFY(tree.file("text.txt", QByteArray("abc ").repeated(1000)));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("x.zip"), {"noise.bin", "tiny.txt", "text.txt"});
    QCOMPARE(run.result, 0);
    // Method 0 is stored and 8 is deflated.
    QCOMPARE(entryMethod(tree.path("x.zip"), "noise.bin"), 0);
    QCOMPARE(entryMethod(tree.path("x.zip"), "tiny.txt"), 0);
    QCOMPARE(entryMethod(tree.path("x.zip"), "text.txt"), 8);
    // The second print is the outcome of the first name, noise.bin.
    QCOMPARE(run.prints.value(1), QStringLiteral(" (stored 0%)\n"));
    QCOMPARE(entryData(tree.path("x.zip"), "noise.bin"), tree.read("noise.bin"));
    QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
}

void tst_Brmz320::bigFilesStream()
{
    // Above the in-memory limit the data streams through; with and without
    // line-end conversion, deflated and stored.
    brmtest::TempTree tree;
    QByteArray lines = QByteArray("ligne de journal numéro 0000\r\n").repeated(400000); // 12 MB
    QVERIFY(tree.file("big.log", lines));
    QVERIFY(tree.file("big.bin", noise(9 << 20, 5)));
    // The first character is the level and an L asks for line-end conversion: 6L means level 6
    // with each carriage return and line feed pair made a line feed.
    for (const QByteArray& variant : {QByteArray("6"), QByteArray("0"), QByteArray("6L")}) {
        ZipLibrary zip;
        const QByteArray root = rootOf(tree);
        zip.options.rootFolder = root.constData();
        zip.options.level = variant[0];
        zip.options.crlfToLf = variant.contains('L');
        const QString archive = tree.path("x" + QString::fromLatin1(variant) + ".zip");
        const ZipRun run = zip.run(archive, {"big.log", "big.bin"});
        QCOMPARE(run.result, 0);
        QCOMPARE(shell(tree.root(), "unzip -tq " + archive), 0);
        QByteArray expected = lines;
        if (zip.options.crlfToLf)
            expected.replace("\r\n", "\n");
        QCOMPARE(entryData(archive, "big.log"), expected);
        // The noise must come back byte for byte in the variant with L too, as the conversion may
        // not touch binary data.
        QCOMPARE(entryData(archive, "big.bin"), tree.read("big.bin"));
        QCOMPARE(entryMethod(archive, "big.log"), variant[0] == '0' ? 0 : 8);
    }
}

namespace {

// Linux shows one folder here for each thread of the process, the calling one included, so tests
// compare two counts instead of reading one by itself.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The environment's worker count for one scope.
class Workers
{
public:
    // A null value removes the variable, which differs from setting it to an empty text. The
    // destructor removes it as well and does not bring back an earlier value, so these scopes are
    // not meant to be nested.
    explicit Workers(const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv("BRMZ320_WORKERS");
        else
            qputenv("BRMZ320_WORKERS", value);
    }
    ~Workers() { qunsetenv("BRMZ320_WORKERS"); }
};

// Files of every kind the library prepares differently: empty, tiny, text and
// noise in memory, and files above the in-memory limit, deflated in pieces
// (one of them an exact number of pieces) or, when noise, stored.
bool makeMixedTree(brmtest::TempTree& tree)
{
    const QByteArray line = "Sauvegarde du 22 décembre, fichier numéro 12345 ; état : terminé.\n";
    // The chain ends at the first file that cannot be made, and the caller checks the result. In
    // exact.log, 5 << 14 is 81,920 parts of 64 bytes, which is 5,242,880 bytes, so its last piece
    // is a full one.
    return tree.file("m/empty.txt", "") && tree.file("m/tiny.txt", "x")
           && tree.file("m/text.txt", line.repeated(3000))
           && tree.file("m/noise.bin", noise(200000, 21))
           && tree.file("m/sub/big.log", line.repeated(110000))               // about 7.5 MB
           && tree.file("m/sub/exact.log", line.left(64).repeated(5 << 14))  // 5 MiB: 5 pieces
           && tree.file("m/sub/big.bin", noise(5 << 20, 22))
           && tree.file("m/sub/last.txt", line);
}

} // namespace

void tst_Brmz320::everyEntryExtractsAsItsSource_data()
{
    QTest::addColumn<QByteArray>("workers");
    QTest::addColumn<char>("level");
    QTest::addColumn<QByteArray>("password");
    // Twelve rows in all: no worker, one or four, each with and without compression, plain and
    // encrypted. The number of workers must not change what the archive holds.
    for (const char* workers : {"0", "1", "4"}) {
        for (char level : {'6', '0'}) {
            for (const char* password : {"", "mot de passe"}) {
                QTest::addRow("workers %s, level %c%s", workers, level, *password ? ", encrypted" : "")
                    << QByteArray(workers) << level << QByteArray(password);
            }
        }
    }
}

void tst_Brmz320::everyEntryExtractsAsItsSource()
{
    QFETCH(QByteArray, workers);
    QFETCH(char, level);
    QFETCH(QByteArray, password);
    brmtest::TempTree tree;
    QVERIFY(makeMixedTree(tree));
    // Has to come before the run and last through it, since the variable is gone when the object
    // is.
    Workers scope(workers);
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.level = level;
    zip.options.encrypt = password.isEmpty() ? 0 : 1;
    zip.password = password;
    const ZipRun run = zip.run(tree.path("x.zip"), {"m"});
    QCOMPARE(run.result, 0);
    const QString pass = QString::fromUtf8(password);
    if (password.isEmpty())
        QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
    // The plain archive is read by 7z as well as by unzip; the encrypted one is left to 7z, bsdtar
    // and the two readers below.
    QCOMPARE(shell(tree.root(), password.isEmpty() ? QStringLiteral("7z t x.zip")
                                                   : QStringLiteral("7z t '-p%1' x.zip").arg(pass)),
             0);
    QVERIFY(tree.folder("out"));
    QCOMPARE(shell(tree.path("out"), password.isEmpty() ? QStringLiteral("bsdtar -xf ../x.zip")
                                                        : QStringLiteral("bsdtar -xf ../x.zip --passphrase '%1'").arg(pass)),
             0);
    // Our own unzip library too.
    unziptest::UnzipRun unzip;
    // A password is used up by each request, and the archive has 8 files, so 20 are enough even if
    // each asks twice. The plain archive asks for none.
    for (int i = 0; i < 20; ++i)
        unzip.passwords << pass;
    QCOMPARE(unzip.extract(tree.path("x.zip"), tree.path("ours")), 0);
    const QStringList files = {"empty.txt", "tiny.txt", "text.txt", "noise.bin", "sub/big.log",
                               "sub/exact.log", "sub/big.bin", "sub/last.txt"};
    for (const QString& file : files) {
        const QByteArray source = tree.read("m/" + file);
        // The comparison is made inside QVERIFY2 so that a failure names the file.
        QVERIFY2(tree.read("out/m/" + file) == source, qPrintable(file));
        QVERIFY2(tree.read("ours/m/" + file) == source, qPrintable(file));
        QVERIFY2(entryData(tree.path("x.zip"), "m/" + file, password) == source, qPrintable(file));
    }
    // What deflate cannot make smaller is stored (shown so; an encrypted
    // entry keeps deflate's method, its data in stored blocks).
    const int stored = password.isEmpty() ? 0 : 8;
    QCOMPARE(entryMethod(tree.path("x.zip"), "m/noise.bin"), stored);
    QCOMPARE(entryMethod(tree.path("x.zip"), "m/sub/big.bin"), stored);
    if (level != '0') {
        QCOMPARE(entryMethod(tree.path("x.zip"), "m/sub/big.log"), 8);
        // The log repeats a single line, so even a file deflated in pieces must end up below a
        // quarter of its size. A result near the full size would mean that some pieces were
        // stored.
        QVERIFY(entryRaw(tree.path("x.zip"), "m/sub/big.log").size() < tree.read("m/sub/big.log").size() / 4);
    }
    // The outcome is the print after the name, so its place is found first; walking a folder gives
    // no fixed order. The text says stored even for the encrypted entry, whose method is 8.
    const int noiseAt = int(run.prints.indexOf(QStringLiteral("  adding: m/noise.bin")));
    QVERIFY(noiseAt >= 0);
    QCOMPARE(run.prints.value(noiseAt + 1), QStringLiteral(" (stored 0%)\n"));
}

void tst_Brmz320::encryptedDataCopiedAsGiven()
{
    // libzip must copy the encrypted data as the workers made it: the entry
    // is the deflate stream of the plain archive, encrypted once (18 bytes of
    // header before it, 10 of code after), not encrypted or deflated again.
    brmtest::TempTree tree;
    QVERIFY(makeMixedTree(tree));
    const QStringList names = {"m/text.txt", "m/sub/big.log", "m/noise.bin", "m/sub/big.bin"};
    for (const bool encrypt : {false, true}) {
        ZipLibrary zip;
        const QByteArray root = rootOf(tree);
        zip.options.rootFolder = root.constData();
        zip.options.recurse = 1;
        zip.options.encrypt = encrypt;
        // The password is set for both archives, and the encrypt option alone decides whether it
        // is used.
        zip.password = "secret";
        QCOMPARE(zip.run(tree.path(encrypt ? "e.zip" : "p.zip"), {"m"}).result, 0);
    }
    for (const QString& name : names) {
        const QByteArray plain = entryRaw(tree.path("p.zip"), name);
        const QByteArray sealed = entryRaw(tree.path("e.zip"), name);
        // Stored data goes in stored blocks of 65,535 bytes, 5 bytes each.
        const int framing = entryMethod(tree.path("p.zip"), name) == 0 ? 5 * (plain.size() / 65535 + 1) : 0;
        // For noise.bin, 200,000 bytes need 3 full blocks and a fourth, so 20 bytes of framing;
        // with the 28 of header and code the entry has 200,048. A second deflate or encryption
        // would change this sum.
        QCOMPARE(sealed.size(), plain.size() + framing + 28);
        // The right size does not prove encryption, so a stretch of the plain stream is also
        // looked for in the sealed one.
        QVERIFY(!sealed.contains(plain.mid(100, 64)));
    }
}

void tst_Brmz320::stopEndsTheWorkers()
{
    // A stop answered while the workers deflate a big file ahead: the call
    // returns 9 with every worker gone and nothing left behind.
    brmtest::TempTree tree;
    QVERIFY(tree.file("d/a.txt", "premier\n"));
    // About 20 MB of text, so that workers still have something to compress when the stop comes.
    QVERIFY(tree.file("d/b.log", QByteArray("une ligne de plus dans le journal\n").repeated(600000)));
    QVERIFY(tree.file("d/c.txt", "dernier\n"));
    Workers scope("4");
    // Taken before the library starts any thread, since the test program may have more than one of
    // its own.
    const int before = threadCount();
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    int during = 0;
    // Threads are counted at each service call and the highest number kept. Unless it rose above
    // the first count, the test would say nothing about workers ending.
    zip.whenServed = [&](const QString&) { during = std::max(during, threadCount()); };
    zip.stopAt = 2; // d/, d/a.txt, then the big file
    const ZipRun run = zip.run(tree.path("x.zip"), {"d"});
    QCOMPARE(run.result, 9);
    QVERIFY2(during > before, qPrintable(QString::number(during)));
    // The count must be back as soon as the call returns, which means that the library waits for
    // its workers and does not leave them to finish later.
    QCOMPARE(threadCount(), before);
    QVERIFY(!tree.exists("x.zip"));
    QCOMPARE(leftovers(tree.root(), "x.zip"), QStringList());
}

void tst_Brmz320::workerCountFromSettingOrEnvironment_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<int>("processors"); // the test's own, 0 for all it has
    QTest::addColumn<int>("workers");
    QTest::newRow("setting") << "3" << QByteArray() << 0 << 3;
    QTest::newRow("environment first") << "3" << QByteArray("2") << 0 << 2;
    QTest::newRow("setting 0: the calling thread") << "0" << QByteArray() << 0 << 0;
    QTest::newRow("unreadable setting: the environment") << "beaucoup" << QByteArray("1") << 0 << 1;
    // Without a count, as many as the work keeps busy, up to the processors
    // allowed: files that take their workers long get them all.
    QTest::newRow("none: the one processor allowed") << "" << QByteArray() << 1 << 1;
    QTest::newRow("unreadable: the two processors allowed") << "beaucoup" << QByteArray() << 2 << 2;
}

void tst_Brmz320::workerCountFromSettingOrEnvironment()
{
    QFETCH(QString, setting);
    QFETCH(QByteArray, environment);
    QFETCH(int, processors);
    QFETCH(int, workers);
    cpu_set_t all;
    // The processors allowed at the start are kept, both to choose from and to restore. A process
    // may be limited to fewer than the machine has.
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    if (processors > CPU_COUNT(&all))
        QSKIP("fewer processors than the row needs");
    if (processors > 0) {
        cpu_set_t some;
        CPU_ZERO(&some);
        // Picks the first processors from the allowed set; the numbers in it need not begin at 0
        // or be consecutive.
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < processors; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++kept;
            }
        }
        // The limit applies to the calling thread, and threads it starts later inherit it.
        QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
    }
    // Later tests would otherwise run on one or two processors. The guard also acts when the row
    // fails.
    const auto restore = qScopeGuard([&] { sched_setaffinity(0, sizeof all, &all); });
    QVERIFY(brm::SaveSetting(QStringLiteral("brmz320"), QStringLiteral("Compression"), QStringLiteral("Workers"),
                             setting));
    brmtest::TempTree tree;
    // Each file has at least 380,000 bytes, 20,000 times 19, so that 64 of them keep the workers
    // busy long enough for all to be started.
    for (int i = 0; i < 64; ++i)
        QVERIFY(tree.file(QStringLiteral("d/f%1.txt").arg(i), QByteArray("texte à comprimer ").repeated(20000 + i)));
    Workers scope(environment);
    const int before = threadCount();
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    // The most threads the job had at a time (a fixed count from the start).
    int most = -1;
    // The callback adds no thread of its own, so whatever exceeds the first count belongs to the
    // library.
    zip.whenServed = [&](const QString&) { most = std::max(most, threadCount()); };
    QCOMPARE(zip.run(tree.path("x.zip"), {"d"}).result, 0);
    // With 0 workers the highest count equals the first, which gives 0. Had no service call come,
    // most would still be -1 and the difference negative, so the row could not pass by accident.
    QCOMPARE(most - before, workers);
    // An empty setting stands for no count, as in the row named none, so the tests that follow are
    // back to the default.
    brm::SaveSetting(QStringLiteral("brmz320"), QStringLiteral("Compression"), QStringLiteral("Workers"), QString());
}

void tst_Brmz320::commentCallback()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.comment = 1;
    zip.answerComment = true;
    zip.comment = "Sauvegarde du lundi";
    ZipRun run = zip.run(tree.path("x.zip"), {"a.txt"});
    QCOMPARE(run.result, 0);
    QCOMPARE(run.commentCalls, 1);
    QCOMPARE(archiveComment(tree.path("x.zip")), QByteArray("Sauvegarde du lundi"));
    QByteArray shown;
    // unzip -z shows the archive's comment, which confirms it with another program than the
    // harness.
    QCOMPARE(shell(tree.root(), "unzip -z x.zip", &shown), 0);
    QVERIFY(shown.contains("Sauvegarde du lundi"));

    // A buffer left as given keeps the archive's comment.
    zip.answerComment = false;
    // This run updates the archive made above, and so there is a comment to keep.
    run = zip.run(tree.path("x.zip"), {"a.txt"});
    QCOMPARE(run.result, 0);
    QCOMPARE(archiveComment(tree.path("x.zip")), QByteArray("Sauvegarde du lundi"));

    zip.options.comment = 0;
    // A new archive with the option off: the callback is there, but must not be called.
    run = zip.run(tree.path("y.zip"), {"a.txt"});
    QCOMPARE(run.commentCalls, 0);
}

void tst_Brmz320::utf8NamesCarryTheFlag()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("été.txt"), "accents\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    QCOMPARE(zip.run(tree.path("x.zip"), {QStringLiteral("été.txt")}).result, 0);
    const QByteArray bytes = tree.read("x.zip");
    QVERIFY(bytes.startsWith("PK\3\4"));
    // The flags are the two bytes at offset 6 of the entry's header, low byte first. Bit 11,
    // 0x800, says that the name is UTF-8; without it, readers may take the bytes for an older code
    // page.
    const int flags = uchar(bytes[6]) | (uchar(bytes[7]) << 8);
    QVERIFY(flags & 0x800);
    const QByteArray name = QStringLiteral("été.txt").toUtf8();
    // The name follows the fixed part of the header, which is 30 bytes long.
    QCOMPARE(bytes.mid(30, name.size()), name);
    QByteArray listing;
    QCOMPARE(shell(tree.root(), "bsdtar -tf x.zip", &listing), 0);
    QCOMPARE(QString::fromUtf8(listing).trimmed(), QStringLiteral("été.txt"));
}

void tst_Brmz320::storedNamesNeverClimb()
{
    // zip would store "../t/a.txt"; an entry that climbs out of the extraction
    // folder is never written here.
    brmtest::TempTree tree;
    QVERIFY(tree.file("t/a.txt", "hello\n"));
    QVERIFY(tree.file("t/sub/c.txt", "c\n"));
    ZipLibrary zip;
    // The root is the inner folder, so that ../a.txt names a file which exists and is outside it.
    const QByteArray root = rootOf(tree, "t/sub");
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("x.zip"), {"../a.txt", "./c.txt", tree.path("t/sub/c.txt")});
    QCOMPARE(run.result, 0);
    // An absolute name is stored without its leading slash. It names the same file as ./c.txt, but
    // the stored names differ, so both entries are kept.
    const QString absolute = tree.path("t/sub/c.txt").mid(1);
    QCOMPARE(sorted(entryNames(tree.path("x.zip"))), sorted({"a.txt", "c.txt", absolute}));
}

void tst_Brmz320::currentFolderRestored()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("t/a.txt", "hello\n"));
    const QString before = QDir::currentPath();
    ZipLibrary zip;
    const QByteArray root = rootOf(tree, "t");
    zip.options.rootFolder = root.constData();
    // The archive's name is relative here too, so it lands in t, although the process was started
    // elsewhere.
    QCOMPARE(zip.run("rel.zip", {"a.txt"}).result, 0); // relative to the root folder
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(tree.exists("t/rel.zip"));
    // The folder must also be restored when the call ends early with an error.
    QCOMPARE(zip.run("rel2.zip", {"nomatch"}).result, 12);
    QCOMPARE(QDir::currentPath(), before);
}

// Each way of naming a folder's files reads its entries in its own way: a
// link to a file stands for the file, a link to a folder is stored as a
// folder and never entered, a link that leads nowhere is named.
void tst_Brmz320::symbolicLinks_data()
{
    QTest::addColumn<int>("recurse");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    // The link to a folder appears with a slash and without inside.txt, which would show that it
    // had been entered.
    const QStringList top{"top/", "top/a.txt", "top/link.txt", "top/folderlink/"};
    QTest::newRow("walked (-r)") << 1 << QStringList{"top"} << top;
    // The pattern matches what is in the folder but not the folder, so the first expected name is
    // left out.
    QTest::newRow("pattern in the folder") << 0 << QStringList{"top/*"} << top.mid(1);
    // Walking from the root also reaches the links' targets, which are then stored under their own
    // names.
    QTest::newRow("patterns below (-R)") << 2 << QStringList{"*"}
                                         << top + QStringList{"target.txt", "real/", "real/inside.txt"};
}

void tst_Brmz320::symbolicLinks()
{
    QFETCH(int, recurse);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);

    brmtest::TempTree tree;
    QVERIFY(tree.file("target.txt", "the target\n"));
    QVERIFY(tree.file("real/inside.txt", "inside\n"));
    QVERIFY(tree.file("top/a.txt", "a\n"));
    QVERIFY(QFile::link(tree.path("target.txt"), tree.path("top/link.txt")));
    QVERIFY(QFile::link(tree.path("real"), tree.path("top/folderlink")));
    // The target does not exist. This link is in no row's expected names and must be named in a
    // warning instead, while the result stays 0.
    QVERIFY(QFile::link(tree.path("nowhere"), tree.path("top/broken")));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = recurse;
    const ZipRun run = zip.run(tree.path("out.zip"), names);
    QCOMPARE(run.result, 0);
    QCOMPARE(sorted(entryNames(tree.path("out.zip"))), sorted(expected));
    // The entry holds the target's bytes and not the link's path.
    QCOMPARE(entryData(tree.path("out.zip"), "top/link.txt"), QByteArray("the target\n"));
    QVERIFY2(run.text().contains("  zip warning: name not matched: top/broken\n"), qPrintable(run.text()));
}

void tst_Brmz320::patternsListedAheadAsInTurn_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("junk");

    // Thirty folders, d00 to d29, with a pattern for each, so that several workers have folders to
    // list at the same time.
    QStringList perFolder;
    for (int i = 0; i < 30; ++i)
        perFolder << QStringLiteral("d%1/*.txt").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("one pattern per folder") << perFolder << false;
    QStringList literal = perFolder;
    literal[3] = QStringLiteral("lit/*.txt"); // a file has that very name
    QTest::newRow("a pattern that is also a name") << literal << false;
    QTest::newRow("hidden and visible names of one folder")
        << QStringList{"d00/.*", "d00/*.txt", "d01/*", "d01/.h*", "d02/*", "d03/.*"} << false;
    QTest::newRow("patterns in folder names too")
        << QStringList{"d0*/a*.txt", "d10/*.txt", "d1?/b*", "d20/*.log", "d21/*.txt"} << false;
    // The tree does not exist yet when the rows are made, so a mark stands for its root and the
    // test replaces it.
    QTest::newRow("absolute patterns and missing folders")
        << QStringList{"@ROOT@/d00/*.txt", "nope/*.txt", "@ROOT@/d05/*.log", "d06/*.zz", "d07/*.txt/", "*.top"}
        << false;
    QTest::newRow("the same pattern twice") << QStringList{"d00/*.txt", "d00/*.txt", "d01/*.txt", "d01/*.txt"}
                                            << false;
    // Without folder names, a0.txt from d00 and from d01 are the same entry. Collecting must end
    // at the same repeat, with the same message, however far the other folders were listed ahead.
    QTest::newRow("a repeated stored name ends the collection") << perFolder << true;
}

void tst_Brmz320::patternsListedAheadAsInTurn()
{
    QFETCH(QStringList, names);
    QFETCH(bool, junk);

    brmtest::TempTree tree;
    for (int i = 0; i < 30; ++i) {
        const QString folder = QStringLiteral("d%1/").arg(i, 2, 10, QLatin1Char('0'));
        // The names cover what a pattern has to tell apart: a hidden file, another extension and
        // an extension in capitals.
        for (const char* name : {"a0.txt", "b1.txt", "c2.log", ".hidden.txt", "e4.TXT"})
            QVERIFY(tree.file(folder + QLatin1String(name), folder.toUtf8() + name));
    }
    QVERIFY(tree.file("lit/*.txt", "named as a pattern\n"));
    // When the text of the pattern is itself the name of a file, that file is meant and this one
    // is left out.
    QVERIFY(tree.file("lit/other.txt", "not matched then\n"));
    QVERIFY(tree.file("x.top", "top\n"));
    names.replaceInStrings("@ROOT@", tree.root());

    // One worker lists every folder in turn; more list them ahead.
    QList<ZipRun> runs;
    QList<QStringList> stored;
    for (const QByteArray& workers : {QByteArray("1"), QByteArray("4")}) {
        Workers scope(workers);
        ZipLibrary zip;
        const QByteArray root = rootOf(tree);
        zip.options.rootFolder = root.constData();
        zip.options.junkFolderNames = junk ? 1 : 0;
        const QString archive = tree.path(QStringLiteral("out%1.zip").arg(QString::fromLatin1(workers)));
        runs << zip.run(archive, names);
        stored << entryNames(archive);
    }
    QCOMPARE(runs[1].result, runs[0].result);
    // The texts must agree as well as the entries: listing ahead may not change the order in which
    // warnings and names appear.
    QCOMPARE(runs[1].text(), runs[0].text());
    QCOMPARE(stored[1], stored[0]);
    if (junk) {
        QCOMPARE(runs[0].result, BRMZ_PARMS);
    } else {
        QCOMPARE(runs[0].result, 0);
        // Two empty lists would agree too, so the runs must have stored something.
        QVERIFY(!stored[0].isEmpty());
    }
}

void tst_Brmz320::tempFolderHoldsTemporaryArchive()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("a.txt", "hello\n"));
    QVERIFY(tree.folder("tmp"));
    QVERIFY(tree.folder("dest"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    const QByteArray temp = tree.path("tmp").toUtf8();
    zip.options.rootFolder = root.constData();
    zip.options.tempFolder = temp.constData();
    // A stop at the first entry shows that the temporary archive is removed from both folders when
    // the work is broken off.
    zip.stopAt = 0;
    QCOMPARE(zip.run(tree.path("dest/x.zip"), {"a.txt"}).result, 9);
    QCOMPARE(tree.entries("tmp"), QStringList());
    QCOMPARE(tree.entries("dest"), QStringList());
    // The same object is used again without a stop. The finished archive has to move from tmp to
    // dest, and nothing may stay behind in tmp.
    zip.stopAt = -1;
    QCOMPARE(zip.run(tree.path("dest/x.zip"), {"a.txt"}).result, 0);
    QCOMPARE(tree.entries("dest"), QStringList{"x.zip"});
    QCOMPARE(tree.entries("tmp"), QStringList());
    QCOMPARE(shell(tree.root(), "unzip -tq dest/x.zip"), 0);
}

void tst_Brmz320::zip64ForManyEntries()
{
    // More than 65,535 entries need the Zip64 end records.
    brmtest::TempTree tree;
    // 64 times 1030 files make 65,920, past what the 16-bit count of the ordinary end record can
    // hold.
    const int folders = 64, perFolder = 1030;
    for (int f = 0; f < folders; ++f) {
        const QString folder = tree.path(QStringLiteral("many/f%1").arg(f));
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < perFolder; ++i) {
            QFile file(folder + QStringLiteral("/e%1").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.recurse = 1;
    zip.options.quiet = 1;
    QCOMPARE(zip.run(tree.path("x.zip"), {"many"}).result, 0);
    // The 64 folders and many/ itself are entries too, so 65,985 are expected.
    QCOMPARE(entryNames(tree.path("x.zip")).size(), folders * perFolder + folders + 1);
    QFile archive(tree.path("x.zip"));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // The Zip64 end record has 56 bytes, its locator 20 and the ordinary end record 22, so without
    // a comment its signature lies within the last 98 bytes.
    archive.seek(archive.size() - 200);
    QVERIFY(archive.read(200).contains("PK\x06\x06"));
    QCOMPARE(shell(tree.root(), "unzip -tq x.zip"), 0);
}

// The limit lies between the first two rows: 1023 names are accepted and 1024 are refused.
void tst_Brmz320::nameLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("1023 names") << 1023 << 0;
    QTest::newRow("1024 names") << 1024 << 16;
    QTest::newRow("negative count") << -1 << 16;
}

void tst_Brmz320::nameLimit()
{
    QFETCH(int, count);
    QFETCH(int, expected);
    brmtest::TempTree tree;
    QStringList names;
    // A negative count makes no files, but is still passed on below.
    for (int i = 0; i < std::max(count, 0); ++i) {
        names.append(QStringLiteral("f%1").arg(i));
        QVERIFY(tree.file(names.last(), QByteArray::number(i)));
    }
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.quiet = 1;
    // runCount() is given the count apart from the list, which lets the test hand over a number
    // that no list could have.
    const ZipRun run = zip.runCount(count, tree.path("x.zip"), names);
    QCOMPARE(run.result, expected);
    if (expected == 0)
        QCOMPARE(entryNames(tree.path("x.zip")).size(), count);
    else
        QVERIFY(!tree.exists("x.zip"));
}

void tst_Brmz320::moveKeepsChangedFiles()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("d/a.txt", "hello\n"));
    QVERIFY(tree.file("d/b.txt", "world\n"));
    QVERIFY(tree.file("d/c.txt", "again\n"));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.move = 1;
    zip.options.recurse = 1;
    // b.txt changes after it was archived: the archive does not hold its new
    // content, so it must not be deleted.
    zip.whenServed = [&](const QString& name) {
        if (name == "d/c.txt")
            QVERIFY(tree.file("d/b.txt", "changed content\n"));
    };
    // The new text has 16 bytes where the archived one had 6, so the change shows in the size and
    // not just in the time, which may be too coarse.
    const ZipRun run = zip.run(tree.path("x.zip"), {"d"});
    QCOMPARE(run.result, 0);
    QVERIFY(!tree.exists("d/a.txt"));
    QVERIFY(!tree.exists("d/c.txt"));
    // The run still ends with 0: a file kept because it changed is not an error. The entry holds
    // the earlier text and the disk the later one, so neither is lost.
    QCOMPARE(tree.read("d/b.txt"), QByteArray("changed content\n"));
    QCOMPARE(entryData(tree.path("x.zip"), "d/b.txt"), QByteArray("world\n"));
}

void tst_Brmz320::latestTimeSetsArchiveTime()
{
    brmtest::TempTree tree;
    // The seconds are even because a zip's basic time field counts in steps of two. The older file
    // is there to show that the latest time is taken.
    const QDateTime newest(QDate(2021, 3, 4), QTime(5, 6, 8));
    QVERIFY(tree.file("a.txt", "a", QDateTime(QDate(2019, 1, 1), QTime(0, 0))));
    QVERIFY(tree.file("b.txt", "b", newest));
    ZipLibrary zip;
    const QByteArray root = rootOf(tree);
    zip.options.rootFolder = root.constData();
    zip.options.latestTime = 1;
    QCOMPARE(zip.run(tree.path("x.zip"), {"a.txt", "b.txt"}).result, 0);
    // The archive was written just now, so its own time would be far from 2021 if the option had
    // no effect.
    QCOMPARE(tree.mtime("x.zip"), newest);
}

// Runs the tests without a graphical application, so no display is needed. The class is defined in
// this source file, which is why the output of Qt's moc is included at the end.
QTEST_GUILESS_MAIN(tst_Brmz320)
#include "tst_brmz320.moc"
