// The unzip job as its clients see it: the real Tarnel activated on a private
// bus, the real unzip library, archives made by the usual tools, reached
// through the client library and through a script that knows nothing of Korvane.

#include "fixtures.h"
#include "unziplib.h"

#include <engine.h>
#include <privatebus.h>
#include <tarnelcontract.h>
#include <temptree.h>
#include <unzipjob.h>
#include <zipjob.h>

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

using tarnel::UnzipJob;
using namespace unziptest;

namespace {

// In milliseconds; the longest wait for one job to complete or for the script client to end.
constexpr int JobWait = 30000;

// One entry line of the tool's table. The date and the CRC stay as printed, and the tests format
// the job's values the same way to compare them.
struct VerboseLine
{
    QString name, method, date;
    quint64 size, packed;
    int factor;
    QString crc;
};

// The entries of `unzip -v` and its totals (size, packed, factor, members).
bool UnzipVerbose(const QString& archive, QList<VerboseLine>& lines, QList<qint64>& totals)
{
    QByteArray out;
    // A nonzero exit code makes the function fail without reading the output.
    if (runTool(QStringLiteral("unzip"), {QStringLiteral("-v"), archive}, QString(), &out) != 0)
        return false;
    // A line such as "300  Defl:N  120  60% 2021-03-04 12:34 f0e0d0c0  a/b/c.txt" gives size,
    // method, packed size, factor, date, CRC and name as captures 1 to 7. Exactly two spaces are
    // taken before the name, so that further ones count as part of it.
    static const QRegularExpression entry(
        QStringLiteral(R"(^\s*(\d+)\s+(\S+)\s+(\d+)\s+(-?\d+)%\s+(\d{4}-\d\d-\d\d \d\d:\d\d)\s+([0-9a-f]{8})  (.*)$)"));
    // The closing line has neither method, date nor CRC, so it cannot be taken for an entry. The
    // "s" is optional for an archive of one file.
    static const QRegularExpression total(QStringLiteral(R"(^\s*(\d+)\s+(\d+)\s+(-?\d+)%\s+(\d+) files?$)"));
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        if (const auto m = entry.match(line); m.hasMatch()) {
            lines << VerboseLine{m.captured(7), m.captured(2), m.captured(5), m.captured(1).toULongLong(),
                            m.captured(3).toULongLong(), m.captured(4).toInt(), m.captured(6)};
        } else if (const auto t = total.match(line); t.hasMatch()) {
            totals = {t.captured(1).toLongLong(), t.captured(2).toLongLong(), t.captured(3).toLongLong(),
                      t.captured(4).toLongLong()};
        }
    }
    // A table in which no entry was recognised is a failure too; otherwise a changed output format
    // would pass for an empty archive.
    return !lines.isEmpty();
}

// Every event of a job, in order.
struct Events
{
    // The lists are filled by the handlers that Attach connects, and the answers below are read by
    // them. Tests set the answers before the job runs and compare the lists after Complete.
    QStringList progress;
    QStringList cancels;
    QStringList overwrites;
    QStringList passwordFiles;
    QList<int> completes;

    // Answers.
    QList<int> overwriteAnswers;
    QStringList passwords;
    int stopAt = 0; // the Cancel answered with a stop, counted from 1; 0 for none

    // The handlers hold a pointer to this object and have no context object to disconnect them, so
    // it must neither move nor go away while the job can still raise events. The reference
    // arguments carry the answers back to the job.
    void Attach(UnzipJob* job)
    {
        QObject::connect(job, &UnzipJob::Progress, [this](const QString& sMsg) {
            progress << sMsg;
        });
        QObject::connect(job, &UnzipJob::Cancel, [this](const QString& sMsg, bool& bCancel) {
            cancels << sMsg;
            // Compared after the name was added, so a stopAt of 3 stops at the third Cancel. The
            // size is at least 1 here, which is why 0 means no stop.
            if (cancels.size() == stopAt)
                bCancel = true;
        });
        QObject::connect(job, &UnzipJob::OverwritePrompt, [this](const QString& sFile, int& eResponse) {
            // The response is noted as raised, before an answer replaces it: path, space, number.
            overwrites << sFile + u' ' + QString::number(eResponse);
            // Answers are used up in order; once none is left, the response goes back as raised.
            if (!overwriteAnswers.isEmpty())
                eResponse = overwriteAnswers.takeFirst();
        });
        QObject::connect(job, &UnzipJob::PasswordRequest, [this](QString& sPassword, bool&, const QString& sFile) {
            // File and raised password, joined by a bar before the answer is put in. An empty
            // raised password therefore leaves the bar as the last character.
            passwordFiles << sFile + u'|' + sPassword;
            if (!passwords.isEmpty())
                sPassword = passwords.takeFirst();
        });
        QObject::connect(job, &UnzipJob::Complete, [this](int& lResult) { completes << lResult; });
    }
};

QString Python()
{
    return QStringLiteral("/usr/bin/python3");
}

QString ScriptClient()
{
    return brmtest::sourceDir() + QLatin1String("/tests/engine/scripts/tarnel_unzip_client.py");
}

QProcessEnvironment BusEnvironment(const QString& address)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets this process's environment with the session bus replaced, so that it talks to
    // the private bus and not to the desktop's.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    return env;
}

// Returns the files below root as sorted relative paths; folders are left out and a missing root
// gives an empty list. The root must have no closing slash: with "/t/x", the path "/t/x/dir/a.txt"
// is cut after five characters to "dir/a.txt".
QStringList FilesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

} // namespace

// Each test creates its own job on the shared client connection, or on a bus of its own where it
// needs another program folder. The archives in m_Tree are made once and read by many tests, while
// extraction goes to a separate temporary tree, so that no test finds files of another.
class tst_UnzipJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // Listing within the client's call
    void directoryMatchesUnzip_data();
    void directoryMatchesUnzip();
    void directoryTwiceAppends();
    void testZipKeepsTotals();
    void indexOutOfRange_data();
    void indexOutOfRange();
    void listingJob();
    void listingInBulk_data();
    void listingInBulk();
    void selectionInBulk();

    // Jobs
    void extractsWholeArchive_data();
    void extractsWholeArchive();
    void selection_data();
    void selection();
    void selectionPast1023_data();
    void selectionPast1023();
    void overwritePrompt_data();
    void overwritePrompt();
    void passwords_data();
    void passwords();
    void testJob_data();
    void testJob();
    void sinkRefusesOtherPeers_data();
    void sinkRefusesOtherPeers();
    void cancelGives80_data();
    void cancelGives80();
    void emptyZipFileCompletes13();
    void alreadyRunning();
    void hostileArchives_data();
    void hostileArchives();

    // Calls into the library within the client's call
    void isValidArchive_data();
    void isValidArchive();
    void version();
    void refusedWhileALibraryIsBusy_data();
    void refusedWhileALibraryIsBusy();
    void missingLibrary();
    void scriptClient_data();
    void scriptClient();

    // The event channel, beside the published contract
    void channelAndBusGiveTheSameEvents_data();
    void channelAndBusGiveTheSameEvents();
    void clientDiesOnTheChannel();

private:
    /// An archive of count small files in four folders, made by zip.
    QString ManyFiles(int count);
    std::unique_ptr<UnzipJob> NewJob();
    /// A job extracting zipFile into folder with folder names, its events attached.
    std::unique_ptr<UnzipJob> ExtractionJob(Events& events, const QString& zipFile, const QString& folder);
    bool RunJob(UnzipJob* job, Events& events);
    QString archive(const QString& name) const { return m_Tree.path(name); }

    // Declared before the client connection and the tree, so the bus is destroyed last of the
    // three.
    brmtest::PrivateBus m_Bus;
    QDBusConnection m_Client{QStringLiteral("none")};
    brmtest::TempTree m_Tree;
};

void tst_UnzipJob::initTestCase()
{
    // The sample tree comes first, as the archives are packed from it; its src folder later serves
    // as the reference for what was extracted.
    QVERIFY(makeSampleTree(m_Tree));
    QVERIFY(makeArchives(m_Tree, {QStringLiteral("infozip.zip"), QStringLiteral("7z-deflate.zip"),
                                  QStringLiteral("7z-zipcrypto.zip"), QStringLiteral("7z-aes.zip"),
                                  QStringLiteral("7z-deflate64.zip"), QStringLiteral("python.zip")}));
    // Debug logging of the tarnel category is switched on for what the bus starts. The text read
    // through m_Bus.output() is shown by cleanup and searched by clientDiesOnTheChannel.
    QVERIFY(m_Bus.start(QString(), {QStringLiteral("QT_LOGGING_RULES=tarnel.debug=true")}));
    m_Client = m_Bus.connect();
    QVERIFY(m_Client.isConnected());
    // These are static settings of the client library, shared by the jobs of this process, so they
    // are made before a test creates its first one.
    tarnel::Engine::SetBusAddress(m_Bus.address());
    tarnel::Engine::SetServerFolder(brmtest::binDir());
}

void tst_UnzipJob::cleanup()
{
    // Runs after each test row, but prints just for a failed one, and no more than the last 4000
    // characters.
    if (QTest::currentTestFailed())
        qInfo().noquote() << "bus output:\n" << m_Bus.output().right(4000);
}

// Returns null after logging the reason when no job could be created, so callers check the pointer
// before using it.
std::unique_ptr<UnzipJob> tst_UnzipJob::NewJob()
{
    brm::Error error;
    QString detail;
    auto job = UnzipJob::Create(m_Client, &error, &detail);
    if (!job)
        qWarning() << "cannot create a job:" << error.number << error.description << detail;
    return job;
}

std::unique_ptr<UnzipJob> tst_UnzipJob::ExtractionJob(Events& events, const QString& zipFile, const QString& folder)
{
    auto job = NewJob();
    if (!job)
        return job;
    // Attached before the job can start, so no event is missed. The caller's Events must stay
    // alive while the job runs.
    events.Attach(job.get());
    job->SetZipFile(zipFile);
    job->SetUnzipFolder(folder);
    job->SetUseFolderNames(true);
    return job;
}

// Starts the job and turns the event loop until one more Complete has arrived. Returns false when
// unzip is refused or when JobWait runs out; the result code itself is in events.completes.
bool tst_UnzipJob::RunJob(UnzipJob* job, Events& events)
{
    // Counted before the start because the same Events may have seen earlier runs: with one
    // Complete noted already, the wait ends at the second.
    const int before = events.completes.size();
    if (job->unzip())
        return false;
    return QTest::qWaitFor([&] { return events.completes.size() > before; }, JobWait);
}

// ---- Listing within the client's call ----

void tst_UnzipJob::directoryMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("Info-ZIP") << QStringLiteral("infozip.zip") << false;
    QTest::newRow("7-Zip") << QStringLiteral("7z-deflate.zip") << false;
    QTest::newRow("7-Zip, Deflate64") << QStringLiteral("7z-deflate64.zip") << false;
    QTest::newRow("7-Zip, encrypted") << QStringLiteral("7z-zipcrypto.zip") << true;
    QTest::newRow("Python") << QStringLiteral("python.zip") << false;
}

void tst_UnzipJob::directoryMatchesUnzip()
{
    QFETCH(QString, name);
    QFETCH(bool, encrypted);
    QList<VerboseLine> expected;
    QList<qint64> totals;
    // The tool's own table is the reference, so the expected values hold no matter how the
    // archiver packed the files.
    QVERIFY(UnzipVerbose(archive(name), expected, totals));
    // Folder entries are not listed.
    expected.removeIf([](const VerboseLine& l) { return l.name.endsWith(u'/'); });

    auto job = NewJob();
    QVERIFY(job);
    QCOMPARE((job->SetZipFile(archive(name))).number, 0);
    QCOMPARE(job->Directory(), 0);
    QCOMPARE(job->FileCount(), int(expected.size()));
    // The job counts its entries from 1, the expected list from 0.
    for (int i = 1; i <= job->FileCount(); ++i) {
        const VerboseLine& want = expected.at(i - 1);
        // The last slash divides folder and name: "dir/sub/c.txt" gives "dir/sub" and "c.txt".
        // Without a slash the index is -1, so the folder is empty and mid(0) takes the whole name.
        const qsizetype slash = want.name.lastIndexOf(u'/');
        QCOMPARE(job->FileDirectory(i), slash < 0 ? QString() : want.name.left(slash));
        QCOMPARE(job->Filename(i), want.name.mid(slash + 1));
        QCOMPARE(quint64(job->FileSize(i)), want.size);
        QCOMPARE(quint64(job->FilePackedSize(i)), want.packed);
        QCOMPARE(job->FileCompressionRatio(i), want.factor);
        QCOMPARE(job->FileDate(i).toString(QStringLiteral("yyyy-MM-dd HH:mm")), want.date);
        QCOMPARE(job->FileDate(i).time().second(), 0);
        // The job gives the CRC as a signed int. The cast to unsigned and the zero padding turn it
        // back into the eight hex digits of the tool.
        QCOMPARE(QString::asprintf("%08x", uint(job->FileCRC(i))), want.crc);
        QCOMPARE(job->FileCompressionMethod(i), want.method);
        QCOMPARE(job->FileEncrypted(i), encrypted);
        QCOMPARE(job->FileSelected(i), true);
    }
    QCOMPARE(job->TotalSize(), int(totals[0]));
    QCOMPARE(job->TotalSizeCompressed(), int(totals[1]));
    QCOMPARE(job->CompressionFactor(), int(totals[2]));
    // Compared with the count in the tool's closing line and not with FileCount, which leaves
    // folder entries out.
    QCOMPARE(job->NumMembers(), int(totals[3]));
}

void tst_UnzipJob::directoryTwiceAppends()
{
    auto job = NewJob();
    QVERIFY(job);
    job->SetZipFile(archive(QStringLiteral("infozip.zip")));
    QCOMPARE(job->Directory(), 0);
    const int once = job->FileCount();
    QVERIFY(once > 0);
    const QString first = job->Filename(1);
    QCOMPARE(job->Directory(), 0);
    QCOMPARE(job->FileCount(), 2 * once);
    // The second listing is put behind the first: with 7 entries, number 8 is number 1 again.
    QCOMPARE(job->Filename(once + 1), first);
    // Setting ZipFile, even to the same text, empties the listing.
    job->SetZipFile(archive(QStringLiteral("infozip.zip")));
    QCOMPARE(job->FileCount(), 0);
}

void tst_UnzipJob::testZipKeepsTotals()
{
    auto job = NewJob();
    QVERIFY(job);
    job->SetZipFile(archive(QStringLiteral("infozip.zip")));
    QCOMPARE(job->Directory(), 0);
    // Taken from the first archive, to be compared after a second one has been listed in test
    // mode.
    const int members = job->NumMembers();
    const int size = job->TotalSize();
    job->SetZipFile(archive(QStringLiteral("7z-deflate.zip")));
    // In test mode Directory still lists the entries but leaves the totals alone, so those of
    // infozip.zip remain although ZipFile now names another archive.
    job->SetTestZip(true);
    QCOMPARE(job->Directory(), 0);
    QVERIFY(job->FileCount() > 0);
    QCOMPARE(job->NumMembers(), members);
    QCOMPARE(job->TotalSize(), size);
    // Without test mode the totals are filled in again.
    job->SetTestZip(false);
    job->SetZipFile(archive(QStringLiteral("python.zip")));
    QCOMPARE(job->Directory(), 0);
    QVERIFY(job->TotalSize() != 0);
}

void tst_UnzipJob::indexOutOfRange_data()
{
    QTest::addColumn<bool>("listed");
    // FileCount is not known when the rows are made. -1000 and -2000 are therefore markers, for
    // index 0 and index -1; other values are added to FileCount.
    QTest::addColumn<int>("offset"); // from FileCount
    QTest::newRow("empty listing, 1") << false << 1;
    QTest::newRow("0") << true << -1000;
    QTest::newRow("negative") << true << -2000;
    QTest::newRow("past the end") << true << 1;
}

void tst_UnzipJob::indexOutOfRange()
{
    QFETCH(bool, listed);
    QFETCH(int, offset);
    auto job = NewJob();
    QVERIFY(job);
    if (listed) {
        job->SetZipFile(archive(QStringLiteral("infozip.zip")));
        QCOMPARE(job->Directory(), 0);
    }
    // For the empty listing this gives 0 + 1 = 1, the first index that would be valid if there
    // were an entry.
    const int index = offset == -1000 ? 0 : offset == -2000 ? -1 : job->FileCount() + offset;
    // The getters return plain values, so a refusal shows in LastError alone. Keeping the calls in
    // a table lets the loop read it right after each of them, the setter included.
    const std::function<void()> calls[] = {
        [&] { job->Filename(index); },      [&] { job->FileDirectory(index); },
        [&] { job->FileSize(index); },      [&] { job->FilePackedSize(index); },
        [&] { job->FileCompressionRatio(index); }, [&] { job->FileDate(index); },
        [&] { job->FileCRC(index); },       [&] { job->FileCompressionMethod(index); },
        [&] { job->FileEncrypted(index); }, [&] { job->FileSelected(index); },
        [&] { job->SetFileSelected(index, false); },
    };
    for (const auto& call : calls) {
        call();
        QCOMPARE(job->LastError().number, int(brm::ErrIndexOutOfRange));
        QCOMPARE(job->LastError().source, QStringLiteral("Tarnel.cAsyncUnzip"));
    }
}

void tst_UnzipJob::listingInBulk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("Info-ZIP, one page") << QStringLiteral("infozip.zip") << 1000;
    QTest::newRow("Info-ZIP, pages of 2") << QStringLiteral("infozip.zip") << 2;
    QTest::newRow("7-Zip, encrypted, pages of 1") << QStringLiteral("7z-zipcrypto.zip") << 1;
}

// Entries gives what the indexed properties give, page by page, and refuses
// what they refuse.
void tst_UnzipJob::listingInBulk()
{
    QFETCH(QString, name);
    QFETCH(int, pageSize);
    auto job = NewJob();
    QVERIFY(job);
    tarnel::ListingPage page;
    QCOMPARE(job->Entries(1, 10, page).number, 0); // an empty listing: nothing, no error
    QVERIFY(page.names.isEmpty());
    job->SetZipFile(archive(name));
    QCOMPARE(job->Directory(), 0);
    const int count = job->FileCount();
    QVERIFY(count > 2);
    int index = 1;
    // Runs up to count + 1, a start just past the listing that must give an empty page without an
    // error. With 7 entries, pages of 1 start at 1 to 8 and the last is empty; pages of 2 start at
    // 1, 3, 5 and 7, the last holding one entry.
    for (int first = 1; first <= count + 1; first += pageSize) {
        QCOMPARE(job->Entries(first, pageSize, page).number, 0);
        // What is left from first on, at most a full page: for 7 entries and pages of 2, the page
        // starting at 7 has min(2, 1) = 1.
        const qsizetype n = std::min(pageSize, count - first + 1);
        QCOMPARE(page.names.size(), n);
        QCOMPARE(page.directories.size(), n);
        QCOMPARE(page.sizes.size(), n);
        QCOMPARE(page.dates.size(), n);
        QCOMPARE(page.encrypted.size(), n);
        // index runs on over the pages while i starts again in each, so a page that skips or
        // repeats an entry no longer agrees with the indexed properties.
        for (qsizetype i = 0; i < n; ++i, ++index) {
            QCOMPARE(page.directories[i], job->FileDirectory(index));
            QCOMPARE(page.names[i], job->Filename(index));
            QCOMPARE(page.sizes[i], job->FileSize(index));
            QCOMPARE(page.dates[i], job->FileDate(index).toString(Qt::ISODate));
            QCOMPARE(page.encrypted[i], job->FileEncrypted(index));
        }
    }
    // The listing was covered exactly once, from 1 to count.
    QCOMPARE(index, count + 1);
    // Refused are starts below 1, a start two past the end and a negative number of entries. One
    // past the end was accepted in the loop above.
    for (const auto& [first, pages] : {std::pair{0, 1}, {-1, 1}, {count + 2, 1}, {1, -1}}) {
        QCOMPARE(job->Entries(first, pages, page).number, int(brm::ErrIndexOutOfRange));
        QCOMPARE(job->LastError().source, QStringLiteral("Tarnel.cAsyncUnzip"));
        // A refused call must not leave entries of an earlier page behind for the caller to take
        // as its answer.
        QVERIFY(page.names.isEmpty());
    }
}

// SetFilesSelected chooses what unzip extracts, as SetFileSelected does one
// by one; a range past the listing changes nothing.
void tst_UnzipJob::selectionInBulk()
{
    brmtest::TempTree out;
    Events events;
    auto job = ExtractionJob(events, archive(QStringLiteral("7z-deflate.zip")), out.root());
    QVERIFY(job);
    QCOMPARE(job->Directory(), 0);
    const int count = job->FileCount();
    // With more than 3 entries, the second and the last are different ones and at least two others
    // stay unchosen.
    QVERIFY(count > 3);
    // This list counts from 0 and the job from 1: choice[1] stands for entry 2.
    QList<bool> choice(count, false);
    choice[1] = true;
    choice[count - 1] = true;
    // One flag more than there are entries. The range is refused as a whole, and the loop below
    // checks that not even the part that would fit was applied.
    QCOMPARE(job->SetFilesSelected(1, QList<bool>(count + 1, false)).number, int(brm::ErrIndexOutOfRange));
    QCOMPARE(job->SetFilesSelected(0, {false}).number, int(brm::ErrIndexOutOfRange));
    for (int i = 1; i <= count; ++i)
        QCOMPARE(job->FileSelected(i), true);
    QCOMPARE(job->SetFilesSelected(1, choice).number, 0);
    // A range of one that ends exactly at the last entry is allowed. It repeats a choice already
    // made, so the expected files do not change.
    QCOMPARE(job->SetFilesSelected(count, {true}).number, 0);
    QStringList want;
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(job->FileSelected(i), bool(choice[i - 1]));
        if (choice[i - 1]) {
            const QString dir = job->FileDirectory(i);
            // Builds the archive name from its two parts; an entry at the top has no folder and
            // must not get a leading slash.
            want << (dir.isEmpty() ? job->Filename(i) : dir + u'/' + job->Filename(i));
        }
    }
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{0});
    want.sort();
    QCOMPARE(FilesUnder(out.root()), want);
}

void tst_UnzipJob::listingJob()
{
    auto job = NewJob();
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    job->SetZipFile(archive(QStringLiteral("python.zip")));
    // With this set, unzip runs as a job that lists the archive, and Complete tells when the
    // listing is there.
    job->SetListing(true);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{0});
    const int once = job->FileCount();
    QCOMPARE(once, 7); // the sample tree's files
    // The total may be larger than the listing because an archive can hold folder entries, which
    // are not listed.
    QVERIFY(job->NumMembers() >= once);
    QVERIFY(RunJob(job.get(), events));
    // A listing job appends to what is there, as Directory does.
    QCOMPARE(job->FileCount(), 2 * once);
}

// ---- Jobs ----

void tst_UnzipJob::extractsWholeArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Info-ZIP") << QStringLiteral("infozip.zip");
    QTest::newRow("7-Zip, Deflate64") << QStringLiteral("7z-deflate64.zip");
}

void tst_UnzipJob::extractsWholeArchive()
{
    QFETCH(QString, name);
    brmtest::TempTree out;
    auto job = NewJob();
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    job->SetZipFile(archive(name));
    job->SetUnzipFolder(out.path(QStringLiteral("x")));
    // The folder reads back with a closing slash although it was set without one.
    QCOMPARE(job->UnzipFolder(), out.path(QStringLiteral("x")) + u'/');
    job->SetUseFolderNames(true);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{0});
    // The names are compared for the whole tree, the bytes for one file two folders down.
    QCOMPARE(FilesUnder(out.path(QStringLiteral("x"))), FilesUnder(m_Tree.path(QStringLiteral("src"))));
    QCOMPARE(out.read(QStringLiteral("x/dir/sub/c.txt")), m_Tree.read(QStringLiteral("src/dir/sub/c.txt")));
    // The library's own words, each message ending with one NUL.
    const QString inflating = QStringLiteral("  inflating: ") + out.path(QStringLiteral("x/dir/sub/c.txt"));
    QVERIFY2(std::any_of(events.progress.cbegin(), events.progress.cend(),
                         [&](const QString& m) { return m.startsWith(inflating); }),
             qPrintable(events.progress.join(u'|')));
    // chopped(1) takes off the last character, so a NUL found in the rest would mean that two
    // messages were run together or one was padded.
    for (const QString& message : events.progress)
        QVERIFY(message.endsWith(QChar(u'\0')) && !message.chopped(1).contains(QChar(u'\0')));
    // One Cancel per entry, with its name.
    QVERIFY(events.cancels.contains(QStringLiteral("dir/sub/c.txt")));
}

void tst_UnzipJob::selection_data()
{
    QTest::addColumn<bool>("listFirst");
    QTest::addColumn<QStringList>("deselect"); // archive names; "*" deselects all
    QTest::addColumn<QStringList>("files");
    const QStringList all{QStringLiteral("déjà vu.txt"), QStringLiteral("dir/a.txt"), QStringLiteral("dir/b.bin"),
                          QStringLiteral("dir/sub/c.txt"), QStringLiteral("name with spaces.txt"),
                          QStringLiteral("odd-second.txt"), QStringLiteral("zero")};
    QTest::newRow("never listed: everything") << false << QStringList{} << all;
    QTest::newRow("all selected: everything") << true << QStringList{} << all;
    // Deselecting everything means no choice at all: the job then extracts the whole archive
    // instead of nothing.
    QTest::newRow("none selected: everything") << true << QStringList{QStringLiteral("*")} << all;
    QTest::newRow("some") << true
                          << QStringList{QStringLiteral("dir/a.txt"), QStringLiteral("zero"),
                                         QStringLiteral("déjà vu.txt"), QStringLiteral("name with spaces.txt"),
                                         QStringLiteral("odd-second.txt")}
                          << QStringList{QStringLiteral("dir/b.bin"), QStringLiteral("dir/sub/c.txt")};
}

void tst_UnzipJob::selection()
{
    QFETCH(bool, listFirst);
    QFETCH(QStringList, deselect);
    QFETCH(QStringList, files);
    brmtest::TempTree out;
    Events events;
    auto job = ExtractionJob(events, archive(QStringLiteral("7z-deflate.zip")), out.root());
    QVERIFY(job);
    // Without a listing there are no entries to deselect; this is the way of a client that sets
    // the file and starts at once.
    if (listFirst) {
        QCOMPARE(job->Directory(), 0);
        for (int i = 1; i <= job->FileCount(); ++i) {
            const QString dir = job->FileDirectory(i);
            const QString name = dir.isEmpty() ? job->Filename(i) : dir + u'/' + job->Filename(i);
            if (deselect.contains(QStringLiteral("*")) || deselect.contains(name)) {
                QCOMPARE((job->SetFileSelected(i, false)).number, 0);
                // Read back to see that the choice is held by the job before the extraction
                // depends on it.
                QCOMPARE(job->FileSelected(i), false);
            }
        }
    }
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{0});
    QStringList got = FilesUnder(out.root());
    QStringList want = files;
    want.sort();
    QCOMPARE(got, want);
}

void tst_UnzipJob::selectionPast1023_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("result");
    QTest::newRow("any length") << QStringLiteral("libbrmuz320.so") << 0;
    // A library with only the design's block of 1024 slots is never given
    // more than 1023 names (it would stop the engine): the job says so.
    QTest::newRow("block only") << QStringLiteral("../tests/blocklibs/libbrmuz320.so")
                                << int(tarnel::ResultTooManyFileSpecs);
}

// 1,099 entries chosen out of 1,100: every one of them is extracted.
void tst_UnzipJob::selectionPast1023()
{
    QFETCH(QString, library);
    QFETCH(int, result);
    brmtest::TempTree tree;
    // Each file holds its own number, so that a mixed-up name would show in its content: f1099.txt
    // must read "1099".
    for (int i = 0; i < 1100; ++i)
        QVERIFY(tree.file(QStringLiteral("src/f%1.txt").arg(i), QByteArray::number(i)));
    QCOMPARE(runTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), tree.path("many.zip"),
                                             QStringLiteral("src")},
                     tree.root()),
             0);
    // A program folder of this test's own: tarnel loads the library that lies beside it under a
    // fixed name, so the library under test is linked in under that name.
    QTemporaryDir folder;
    QVERIFY(QFile::copy(brmtest::binDir() + QStringLiteral("/tarnel"), folder.filePath(QStringLiteral("tarnel"))));
    QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("tarnel")),
                                  QFile::permissions(brmtest::binDir() + QStringLiteral("/tarnel"))));
    // The row's path may contain "..", so it is resolved first; a link keeps its text as given and
    // would otherwise depend on where it lies.
    QVERIFY(QFile::link(QFileInfo(brmtest::binDir() + u'/' + library).canonicalFilePath(),
                        folder.filePath(QStringLiteral("libbrmuz320.so"))));
    // A separate bus, because the shared one starts tarnel from the normal program folder.
    brmtest::PrivateBus bus;
    QVERIFY(bus.start(folder.filePath(QStringLiteral("tarnel"))));
    QDBusConnection connection = bus.connect();
    auto job = UnzipJob::Create(connection);
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    job->SetZipFile(tree.path("many.zip"));
    job->SetUnzipFolder(tree.path("out"));
    job->SetUseFolderNames(true);
    QCOMPARE(job->Directory(), 0);
    QCOMPARE(job->FileCount(), 1100);
    // The archive's order is up to zip, so the entry is looked up by name. The loop ends as soon
    // as first is no longer 0, and 0 afterwards means not found.
    int first = 0;
    for (int i = 1; i <= 1100 && !first; ++i)
        first = job->Filename(i) == QStringLiteral("f0.txt") ? i : 0;
    QVERIFY(first > 0);
    // One entry less makes the choice a partial one. With all 1,100 selected, the job would
    // extract the whole archive and need no list of names.
    QCOMPARE(job->SetFileSelected(first, false).number, 0);
    // Waited for in the event loop itself: each entry's Cancel is answered
    // at once, not at the next poll.
    QSignalSpy completed(job.get(), &UnzipJob::Complete);
    QCOMPARE(job->unzip().number, 0);
    QVERIFY(completed.wait(JobWait));
    QCOMPARE(events.completes, QList<int>{result});
    const QStringList got = FilesUnder(tree.path("out"));
    // The refusal comes before extraction starts, so there must be no file at all rather than the
    // first 1023.
    if (result != 0) {
        QVERIFY(got.isEmpty());
        return;
    }
    QCOMPARE(got.size(), 1099);
    QVERIFY(!got.contains(QStringLiteral("src/f0.txt")));
    QCOMPARE(tree.read("out/src/f1099.txt"), QByteArray("1099"));
}

void tst_UnzipJob::overwritePrompt_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("prompts");
    QTest::newRow("unanswered keeps the file") << true << QList<int>{} << QByteArray("mine") << 1;
    QTest::newRow("this file") << true << QList<int>{tarnel::euzOverwriteThisFile} << QByteArray("hello world\nline2\n") << 1;
    QTest::newRow("all") << true << QList<int>{tarnel::euzOverwriteAllFiles} << QByteArray("hello world\nline2\n") << 1;
    QTest::newRow("none") << true << QList<int>{tarnel::euzOverwriteNone} << QByteArray("mine") << 1;
    QTest::newRow("no prompt: never overwrite") << false << QList<int>{} << QByteArray("mine") << 0;
}

void tst_UnzipJob::overwritePrompt()
{
    QFETCH(bool, prompt);
    QFETCH(QList<int>, answers);
    QFETCH(QByteArray, content);
    QFETCH(int, prompts);
    brmtest::TempTree out;
    // The one file that is in the way; the other entries extract without a question, which is why
    // even the "all" row expects a single prompt.
    QVERIFY(out.file(QStringLiteral("dir/a.txt"), "mine"));
    Events events;
    events.overwriteAnswers = answers;
    auto job = ExtractionJob(events, archive(QStringLiteral("infozip.zip")), out.root());
    QVERIFY(job);
    // Without prompting, the file in the way is kept and no event is raised.
    job->SetPromptToOverwrite(prompt);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{0});
    QCOMPARE(events.overwrites.size(), prompts);
    if (prompts)
        QCOMPARE(events.overwrites.first(), out.path(QStringLiteral("dir/a.txt")) + QStringLiteral(" 100"));
    QCOMPARE(out.read(QStringLiteral("dir/a.txt")), content);
    // Whatever the answer for the first file, the rest of the archive must still be extracted.
    QVERIFY(out.exists(QStringLiteral("dir/b.bin")));
}

void tst_UnzipJob::passwords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("extracted");
    for (const char* name : {"7z-zipcrypto.zip", "7z-aes.zip"}) {
        QTest::addRow("%s: right", name) << name << QStringList{QStringLiteral("PW")} << 0 << 1 << true;
        QTest::addRow("%s: spaces trimmed", name) << name << QStringList{QStringLiteral("  PW ")} << 0 << 1 << true;
        // Unanswered, the password stays empty, which counts as a refusal for the whole run: one
        // request in all, although several entries are encrypted.
        QTest::addRow("%s: none asks once", name) << name << QStringList{} << int(BRMUZ_WARN) << 1 << false;
    }
    // Three tries for each of the 7 files make 21 requests. The 30 answers are more than enough;
    // if they ran out, the empty password would end the asking early and spoil the count.
    QTest::newRow("AES: wrong three times per entry")
        << QStringLiteral("7z-aes.zip") << QStringList(30, QStringLiteral("wrong")) << int(BRMUZ_WARN) << 21 << false;
}

void tst_UnzipJob::passwords()
{
    QFETCH(QString, name);
    QFETCH(QStringList, answers);
    QFETCH(int, result);
    QFETCH(int, requests);
    QFETCH(bool, extracted);
    brmtest::TempTree out;
    Events events;
    events.passwords = answers;
    auto job = ExtractionJob(events, archive(name), out.root());
    QVERIFY(job);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{result});
    QCOMPARE(events.passwordFiles.size(), requests);
    // The first entry's name, and an empty password as raised.
    QVERIFY2(events.passwordFiles.first().endsWith(u'|'), qPrintable(events.passwordFiles.first()));
    // With a password refused or wrong, no file may be left under the entry's name.
    QCOMPARE(out.exists(QStringLiteral("dir/sub/c.txt")), extracted);
    if (extracted)
        QCOMPARE(out.read(QStringLiteral("dir/sub/c.txt")), m_Tree.read(QStringLiteral("src/dir/sub/c.txt")));
}

// The %1 in the messages stands for the archive's path, which testJob fills in.
void tst_UnzipJob::testJob_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("good") << archive(QStringLiteral("infozip.zip")) << 0
                          << QStringLiteral("No errors detected in compressed data of %1.\n");
    QTest::newRow("Deflate64") << archive(QStringLiteral("7z-deflate64.zip")) << 0
                               << QStringLiteral("No errors detected in compressed data of %1.\n");
    QTest::newRow("bad CRC") << fixture(QStringLiteral("crc-error.zip")) << int(BRMUZ_ERR)
                             << QStringLiteral("At least one error was detected in %1.\n");
    QTest::newRow("not a zip") << archive(QStringLiteral("src/dir/a.txt")) << int(BRMUZ_NOZIP)
                               << QStringLiteral("  End-of-central-directory signature not found.");
}

void tst_UnzipJob::testJob()
{
    QFETCH(QString, path);
    QFETCH(int, result);
    QFETCH(QString, message);
    auto job = NewJob();
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    job->SetZipFile(path);
    // Test mode reads the entries without writing them, so the job needs no folder.
    job->SetTestZip(true);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{result});
    // The library may spread a sentence over several messages, each closed by a NUL. They are
    // joined and the NULs removed before the text is searched.
    const QString text = events.progress.join(QString()).remove(QChar(u'\0'));
    QVERIFY2(text.contains(QString(message).replace(QStringLiteral("%1"), path)), qPrintable(text));
}

void tst_UnzipJob::sinkRefusesOtherPeers_data()
{
    // Each row names one of the events that expect an answer, with arguments that fit its
    // signature.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("password") << QString::fromLatin1(tarnel::UnzipEventsMethod::PasswordRequest)
                              << QVariantList{QString(), false, QStringLiteral("a.txt")};
    QTest::newRow("overwrite") << QString::fromLatin1(tarnel::UnzipEventsMethod::OverwritePrompt)
                               << QVariantList{QStringLiteral("a.txt"), 100};
    QTest::newRow("cancel") << QString::fromLatin1(tarnel::UnzipEventsMethod::Cancel) << QVariantList{QStringLiteral("a.txt"), false};
}

void tst_UnzipJob::sinkRefusesOtherPeers()
{
    // Another program on the bus must neither get the password nor answer
    // in the engine's place, with the sink on the bus (the client's way
    // without the engine's event channel).
    QFETCH(QString, member);
    QFETCH(QVariantList, args);
    // Switched off just while the job is created and back on before the first check: a failing
    // QVERIFY leaves the function at once, and the setting would otherwise stay off for the tests
    // that follow.
    tarnel::Engine::SetEventChannelAllowed(false);
    auto job = NewJob();
    tarnel::Engine::SetEventChannelAllowed(true);
    QVERIFY(job);
    QVERIFY(!job->EventsOnChannel());
    Events events;
    events.Attach(job.get());
    // An answer lies ready, so a sink that let the call through would hand it out and note the
    // request.
    events.passwords << QStringLiteral("secret");
    // A further connection has a bus name of its own, which is how the sink can tell it from the
    // engine.
    QDBusConnection intruder = m_Bus.connect();
    QDBusMessage call = QDBusMessage::createMethodCall(job->SinkService(), job->SinkPath(),
                                                       QLatin1String(tarnel::UnzipEventsInterface), member);
    call.setArguments(args);
    // This process answers the call itself: keep its loop turning.
    const QDBusMessage reply = intruder.call(call, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // The refusal must come before the handlers run, so not even the name of a file was noted.
    QCOMPARE(events.passwordFiles.size() + events.overwrites.size() + events.cancels.size(), 0);
    m_Bus.disconnect(intruder);
}

void tst_UnzipJob::cancelGives80_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("first entry") << 1;
    QTest::newRow("third entry") << 3;
}

void tst_UnzipJob::cancelGives80()
{
    // The answer is waited for before the entry: nothing asked after it, no
    // file of its own or later entries on disk.
    QFETCH(int, stopAt);
    brmtest::TempTree out;
    Events events;
    events.stopAt = stopAt;
    auto job = ExtractionJob(events, archive(QStringLiteral("infozip.zip")), out.root());
    QVERIFY(job);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{int(BRMUZ_CTRLC)});
    // The stop is the last thing asked: with stopAt 3, exactly three names were raised.
    QCOMPARE(events.cancels.size(), stopAt);
    QStringList before;
    // The names before the stop are the entries that were let through. For stopAt 3 these are the
    // first two, and for 1 there are none.
    for (const QString& name : events.cancels.mid(0, stopAt - 1)) {
        if (!name.endsWith(u'/'))
            before << name;
    }
    before.sort();
    QCOMPARE(FilesUnder(out.root()), before);
}

void tst_UnzipJob::emptyZipFileCompletes13()
{
    auto job = NewJob();
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    // unzip itself accepts the start without a ZipFile; the failure arrives as the result of
    // Complete, with no Progress or Cancel before it.
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{13});
    QVERIFY(events.progress.isEmpty() && events.cancels.isEmpty());
}

void tst_UnzipJob::alreadyRunning()
{
    auto job = NewJob();
    QVERIFY(job);
    Events events;
    events.Attach(job.get());
    brm::Error fromComplete;
    // Tries to start the job again from inside its own Complete, where it still counts as running.
    // Connected after Events, so the result is noted first.
    connect(job.get(), &UnzipJob::Complete, this, [&](int&) { fromComplete = job->unzip(); });
    job->SetZipFile(archive(QStringLiteral("infozip.zip")));
    job->SetTestZip(true);
    QCOMPARE((job->unzip()).number, 0);
    // The first call has returned while its job is still under way, so this one is refused at once
    // and does not disturb it.
    const brm::Error second = job->unzip();
    QCOMPARE(second.number, int(brm::ErrAlreadyRunning));
    QCOMPARE(second.source, QStringLiteral("Tarnel.cAsyncUnzip"));
    QCOMPARE(second.description, QStringLiteral("Already running."));
    QTRY_COMPARE_WITH_TIMEOUT(events.completes.size(), 1, JobWait);
    QCOMPARE(fromComplete.number, int(brm::ErrAlreadyRunning));
    // Once Complete has returned, it runs again.
    QVERIFY(RunJob(job.get(), events));
    // The second run goes through the Complete handler above as well, where the restart is refused
    // again; hence two results and not more. The extra parentheses keep the comma away from the
    // macro.
    QCOMPARE(events.completes, (QList<int>{0, 0}));
}

void tst_UnzipJob::hostileArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("files");
    // The entry that points upwards is not dropped: it lands inside the folder as inside.txt, and
    // the job ends with a warning.
    QTest::newRow("dot-dot") << QStringLiteral("entry-dot-dot.zip") << int(BRMUZ_WARN)
                             << QStringList{QStringLiteral("good.txt"), QStringLiteral("inside.txt")};
    QTest::newRow("absolute") << QStringLiteral("entry-absolute.zip") << int(BRMUZ_WARN)
                              << QStringList{QStringLiteral("good.txt")};
    QTest::newRow("truncated") << QStringLiteral("truncated.zip") << int(BRMUZ_NOZIP) << QStringList{};
    QTest::newRow("overlapping entries") << QStringLiteral("overlapping-entries.zip") << int(BRMUZ_BOMB) << QStringList{};
    QTest::newRow("size lie") << QStringLiteral("size-lie.zip") << int(BRMUZ_ERR) << QStringList{};
}

void tst_UnzipJob::hostileArchives()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QStringList, files);
    brmtest::TempTree out;
    Events events;
    // The target lies three folders below the temporary root, so a file that climbs out by up to
    // three levels still falls inside the tree that is searched below.
    auto job = ExtractionJob(events, fixture(name), out.path(QStringLiteral("a/b/out")));
    QVERIFY(job);
    QVERIFY(RunJob(job.get(), events));
    QCOMPARE(events.completes, QList<int>{result});
    // The whole tree is compared, not just the target folder, so a file beside it fails the test
    // too.
    QCOMPARE(FilesUnder(out.root()), [&] {
        QStringList inside;
        for (const QString& f : files)
            inside << QStringLiteral("a/b/out/") + f;
        return inside;
    }());
    // The absolute entry would have been written here, outside the tree that FilesUnder sees.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/brmuz-entry-absolute.txt")));
}

// ---- Calls into the library within the client's call ----

void tst_UnzipJob::isValidArchive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("archive") << archive(QStringLiteral("infozip.zip")) << 0;
    QTest::newRow("encrypted") << archive(QStringLiteral("7z-aes.zip")) << 0;
    QTest::newRow("not a zip") << archive(QStringLiteral("src/dir/a.txt")) << 9;
    // A file that is missing and a ZipFile that is empty give the same code as a file that is no
    // archive.
    QTest::newRow("missing") << archive(QStringLiteral("missing.zip")) << 9;
    QTest::newRow("empty ZipFile") << QString() << 9;
    QTest::newRow("overlapping entries") << fixture(QStringLiteral("overlapping-entries.zip")) << 12;
}

void tst_UnzipJob::isValidArchive()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    auto job = NewJob();
    QVERIFY(job);
    job->SetZipFile(path);
    QCOMPARE(job->IsValidArchive(), code);
    // A bad archive is an answer and not an error: the code is returned and LastError stays 0.
    QCOMPARE((job->LastError()).number, 0);
}

void tst_UnzipJob::version()
{
    auto job = NewJob();
    QVERIFY(job);
    // Filled beforehand to show that the three are outputs alone: what the caller puts in has no
    // effect.
    QString z = QStringLiteral("ignored"), uz = QStringLiteral("ignored"), date = QStringLiteral("ignored");
    QCOMPARE((job->GetVersion(z, uz, date)).number, 0);
    QCOMPARE(z, QStringLiteral("3.00"));
    QCOMPARE(uz, QStringLiteral("6.00"));
    QCOMPARE(date, QStringLiteral("22 December 2026"));
}

void tst_UnzipJob::refusedWhileALibraryIsBusy_data()
{
    QTest::addColumn<bool>("zipJob"); // the busy job: a zip job, else an unzip job
    QTest::newRow("unzip job in its library call") << false;
    QTest::newRow("zip job in its library call") << true;
}

void tst_UnzipJob::refusedWhileALibraryIsBusy()
{
    QFETCH(bool, zipJob);
    // A second, idle job. Its own state allows the calls, so a refusal can come just from the
    // library being in use by another job.
    auto other = NewJob();
    QVERIFY(other);
    other->SetZipFile(archive(QStringLiteral("infozip.zip")));
    QList<brm::Error> refusals;
    int listed = -1;
    bool checked = false;
    auto tryCalls = [&] {
        // Cancel comes once per entry; one round of calls is enough, and further ones would add to
        // the three refusals counted below.
        if (checked)
            return;
        checked = true;
        listed = other->Directory();
        // Directory and IsValidArchive return numbers, so the error is fetched before the next
        // call replaces it. GetVersion returns its error directly.
        refusals << other->LastError();
        other->IsValidArchive();
        refusals << other->LastError();
        QString z, uz, date;
        refusals << other->GetVersion(z, uz, date);
    };

    brmtest::TempTree out;
    int result = -1;
    // Held outside the branches, as the job must live on until its Complete has arrived.
    std::unique_ptr<tarnel::ZipJob> zip;
    std::unique_ptr<UnzipJob> unzip;
    Events events;
    if (zipJob) {
        zip = tarnel::ZipJob::Create(m_Client);
        QVERIFY(zip);
        zip->SetZipFile(out.path(QStringLiteral("new.zip")));
        zip->SetBasePath(m_Tree.path(QStringLiteral("src")));
        zip->AddFileSpec(QStringLiteral("zero"));
        // Cancel is raised from within the library call and waited for.
        connect(zip.get(), &tarnel::ZipJob::Cancel, this, [&](const QString&, bool&) { tryCalls(); });
        connect(zip.get(), &tarnel::ZipJob::Complete, this, [&](int& lResult) { result = lResult; });
        QCOMPARE((zip->Zip()).number, 0);
    } else {
        unzip = NewJob();
        QVERIFY(unzip);
        events.Attach(unzip.get());
        connect(unzip.get(), &UnzipJob::Cancel, this, [&](const QString&, bool&) { tryCalls(); });
        unzip->SetZipFile(archive(QStringLiteral("infozip.zip")));
        unzip->SetTestZip(true);
        connect(unzip.get(), &UnzipJob::Complete, this, [&](int& lResult) { result = lResult; });
        QCOMPARE((unzip->unzip()).number, 0);
    }
    // result starts at -1, so any value from 0 up shows that Complete has come.
    QTRY_VERIFY_WITH_TIMEOUT(result >= 0, JobWait);
    QCOMPARE(result, 0);
    // Without this, a job that raised no Cancel would pass without a single call having been
    // tried.
    QVERIFY(checked);
    QCOMPARE(refusals.size(), 3);
    for (const brm::Error& refusal : refusals) {
        QVERIFY2(refusal.number == int(tarnel::ErrLibraryBusy), qPrintable(refusal.description + QStringLiteral(" listed ") + QString::number(listed)));
        QCOMPARE(refusal.source, QStringLiteral("Tarnel.cAsyncUnzip"));
        // The text is in French, and just its beginning is compared.
        QVERIFY(refusal.description.startsWith(QStringLiteral("Une tâche est en cours")));
    }
    // The refused Directory must not have listed part of the archive.
    QCOMPARE(other->FileCount(), 0);
    // Once the job is out of the library, the calls work.
    QCOMPARE(other->Directory(), 0);
    QVERIFY(other->FileCount() > 0);
    QCOMPARE(other->IsValidArchive(), 0);
}

void tst_UnzipJob::missingLibrary()
{
    // A program folder with tarnel and the zip library but no unzip library.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString tarnel = folder.path() + QStringLiteral("/tarnel");
    // tarnel is copied by itself, so the folder it runs from holds no library for it to load.
    QVERIFY(QFile::copy(brmtest::binDir() + QStringLiteral("/tarnel"), tarnel));
    QFile::setPermissions(tarnel, QFile::permissions(brmtest::binDir() + QStringLiteral("/tarnel")));
    brmtest::PrivateBus bus;
    // The shared bus would start tarnel from the folder that does have the library.
    QVERIFY(bus.start(tarnel));
    QDBusConnection client = bus.connect();
    brm::Error error;
    auto job = UnzipJob::Create(client, &error);
    QVERIFY2(job, qPrintable(error.description));
    job->SetZipFile(archive(QStringLiteral("infozip.zip")));

    // -1 is the return value for a call that could not reach the library; the reason is in
    // LastError, whose source is the library module and not the job class.
    QCOMPARE(job->Directory(), -1);
    const brm::Error listing = job->LastError();
    QCOMPARE(listing.number, int(tarnel::ErrLibraryNotFound));
    QCOMPARE(listing.source, QStringLiteral("Tarnel.mUnzip"));
    // The message names the full path that was tried, which lies in the folder of the copied
    // program.
    QCOMPARE(listing.description, QStringLiteral("Fichier introuvable : ") + folder.path() + QStringLiteral("/libbrmuz320.so"));
    QCOMPARE(job->IsValidArchive(), -1);
    QCOMPARE(job->LastError().description, listing.description);
    QString z, uz, date;
    QCOMPARE(job->GetVersion(z, uz, date).description, listing.description);

    Events events;
    events.Attach(job.get());
    const brm::Error started = job->unzip();
    // A job is started all the same: the missing library is reported through Complete, since it is
    // met after the call has returned.
    QVERIFY2(!started, qPrintable(started.description));
    QTRY_COMPARE_WITH_TIMEOUT(events.completes, QList<int>{tarnel::ResultLibraryNotLoaded}, JobWait);
    // The job is idle again.
    QVERIFY(RunJob(job.get(), events));
}

void tst_UnzipJob::scriptClient_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("archivePath");
    QTest::addColumn<QString>("password");
    QTest::newRow("list") << QStringLiteral("list") << archive(QStringLiteral("7z-deflate.zip")) << QString();
    QTest::newRow("test") << QStringLiteral("test") << archive(QStringLiteral("python.zip")) << QString();
    QTest::newRow("extract") << QStringLiteral("extract") << archive(QStringLiteral("infozip.zip")) << QString();
    QTest::newRow("extract AES") << QStringLiteral("extract") << archive(QStringLiteral("7z-aes.zip")) << QStringLiteral("PW");
    QTest::newRow("extract dot-dot") << QStringLiteral("extract") << fixture(QStringLiteral("entry-dot-dot.zip")) << QString();
}

void tst_UnzipJob::scriptClient()
{
    QFETCH(QString, mode);
    QFETCH(QString, archivePath);
    QFETCH(QString, password);
    brmtest::TempTree out;
    // The script takes the mode, the archive and the target folder in this order; the target is
    // passed for listing and testing too.
    QStringList args{ScriptClient(), mode, archivePath, out.path(QStringLiteral("x"))};
    if (!password.isEmpty())
        args << QStringLiteral("--password") << password;
    QByteArray output;
    // The script is a process of its own that finds the private bus through its environment,
    // without the client library used by the other tests.
    const int code = brmtest::runProgram(Python(), args, &output, BusEnvironment(m_Bus.address()), JobWait);
    const QString text = QString::fromUtf8(output);
    QVERIFY2(code == 0, output.constData());
    // The number in the path depends on how many jobs the engine has made, so any digits will do.
    // The multiline option lets the anchors match at a line inside the output.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^created /org/brumo/Tarnel/cAsyncUnzip/\\d+$"),
                                              QRegularExpression::MultilineOption)), output.constData());
    if (mode == QLatin1String("list")) {
        // The line gives folder, name and size, in the way the listing divides them.
        QVERIFY2(text.contains(QStringLiteral("\nentry dir/sub c.txt 8893 ")), output.constData());
        QVERIFY2(text.contains(QStringLiteral("\nDirectory 0\n")), output.constData());
    } else if (mode == QLatin1String("test")) {
        QVERIFY2(text.contains(QStringLiteral("OK")), output.constData());
        QVERIFY2(text.endsWith(QStringLiteral("Complete 0\n")), output.constData());
    } else if (archivePath.endsWith(QLatin1String("entry-dot-dot.zip"))) {
        // The same archive as in hostileArchives, with the same outcome: both files inside the
        // target folder and a result that is not 0.
        QVERIFY2(text.endsWith(QStringLiteral("Complete 1\n")), output.constData());
        QCOMPARE(FilesUnder(out.root()), (QStringList{QStringLiteral("x/good.txt"), QStringLiteral("x/inside.txt")}));
    } else {
        QVERIFY2(text.endsWith(QStringLiteral("Complete 0\n")), output.constData());
        QCOMPARE(out.read(QStringLiteral("x/dir/sub/c.txt")), m_Tree.read(QStringLiteral("src/dir/sub/c.txt")));
    }
}

// The generated main runs the test slots of the class through its meta-object, so the members
// defined further down take part as well.
QTEST_GUILESS_MAIN(tst_UnzipJob)
#include "tst_unzipjob.moc"

// ---- The event channel, beside the published contract ----

QString tst_UnzipJob::ManyFiles(int count)
{
    // Kept in the shared tree under a name that holds the count, so the rows that ask for the same
    // size pack it just once.
    const QString zipped = m_Tree.path(QStringLiteral("many-%1.zip").arg(count));
    if (QFileInfo::exists(zipped))
        return zipped;
    brmtest::TempTree source;
    for (int i = 0; i < count; ++i) {
        // File 5 goes to many/d1/f5.txt and holds 265 times the letter f. The sizes differ from
        // file to file, up to 1747 bytes for 120 files.
        if (!source.file(QStringLiteral("many/d%1/f%2.txt").arg(i % 4).arg(i), QByteArray(200 + 13 * i, char('a' + i % 26))))
            return QString();
    }
    // Run from the temporary root so that the stored names begin with "many/". A failure gives an
    // empty string, which callers check.
    if (runTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zipped, QStringLiteral("many")},
                source.root()) != 0)
        return QString();
    return zipped;
}

void tst_UnzipJob::channelAndBusGiveTheSameEvents_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<int>("stopAt");
    QTest::newRow("extraction") << false << 0;
    QTest::newRow("extraction, stopped at the 40th Cancel") << false << 40;
    QTest::newRow("test") << true << 0;
    QTest::newRow("test, stopped at the 3rd Cancel") << true << 3;
}

void tst_UnzipJob::channelAndBusGiveTheSameEvents()
{
    // The job goes on ahead of its answers on the channel, and the client
    // still sees what it sees on the bus: the same events in the same order,
    // none after a stop, and the same files.
    QFETCH(bool, test);
    QFETCH(int, stopAt);
    const QString zipped = ManyFiles(120);
    QVERIFY(!zipped.isEmpty());
    // Index 0 is the run over the bus, index 1 the run over the channel.
    Events seen[2];
    QStringList files[2];
    brmtest::TempTree out;
    // The messages name the folder: the same for both.
    const QString folder = out.path(QStringLiteral("out"));
    for (int onChannel = 0; onChannel < 2; ++onChannel) {
        // The second run must find the folder as the first did, or it would meet files that exist
        // already and raise other events.
        QDir(folder).removeRecursively();
        Events& events = seen[onChannel];
        events.stopAt = stopAt;
        // Put back right after the job is created, before a check can leave the function. The job
        // keeps the way it was created with, as the check on EventsOnChannel shows.
        tarnel::Engine::SetEventChannelAllowed(onChannel == 1);
        auto job = ExtractionJob(events, zipped, folder);
        tarnel::Engine::SetEventChannelAllowed(true);
        QVERIFY(job);
        QCOMPARE(job->EventsOnChannel(), onChannel == 1);
        job->SetMessageLevel(0);
        job->SetTestZip(test);
        QVERIFY(RunJob(job.get(), events));
        files[onChannel] = FilesUnder(folder);
    }
    QCOMPARE(seen[1].progress, seen[0].progress);
    QCOMPARE(seen[1].cancels, seen[0].cancels);
    QCOMPARE(seen[1].completes, seen[0].completes);
    QCOMPARE(files[1], files[0]);
    // 120 files in five folders.
    QCOMPARE(seen[0].cancels.size(), stopAt ? stopAt : 125);
    QCOMPARE(seen[0].completes, QList<int>{stopAt ? int(BRMUZ_CTRLC) : 0});
    // Guards against two equal but nearly empty runs: a full one must have more than 62 messages,
    // one stopped at the 40th Cancel more than 20.
    QVERIFY(seen[0].progress.size() > seen[0].cancels.size() / 2);
    QStringList before;
    // The entry at which the stop was given is not extracted: for 40, the first 39 names count,
    // less those of folders.
    for (const QString& name : seen[0].cancels.mid(0, stopAt ? stopAt - 1 : 125)) {
        if (!name.endsWith(u'/'))
            before << name;
    }
    before.sort();
    // A test writes nothing, so its folder must be empty whether it was stopped or not.
    QCOMPARE(files[0], test ? QStringList() : before);
}

void tst_UnzipJob::clientDiesOnTheChannel()
{
    // tarnelunzip takes its events over the channel; killed in the middle
    // of its job, its answers count as given as raised: the job extracts
    // everything, and the server ends after it.
    const QString zipped = ManyFiles(2000);
    QVERIFY(!zipped.isEmpty());
    brmtest::TempTree out;
    // Waits for a server left by earlier tests to end, so that the one watched below is the one
    // that serves this client.
    QVERIFY(m_Bus.waitTarnelGone(15000));
    QProcess client;
    client.setProcessEnvironment(BusEnvironment(m_Bus.address()));
    client.start(brmtest::binDir() + QLatin1String("/tarnelunzip"), {QStringLiteral("-o"), zipped, out.root()});
    QVERIFY(client.waitForStarted());
    // The first Progress printed shows that the job is under way; killing the client sooner might
    // hit it before it has started one.
    const QByteArray printed = brmtest::readUntil(client, "Progress", JobWait);
    QVERIFY2(printed.contains("Progress"), printed.constData());
    // Read while the client runs, since QProcess gives 0 once it has ended.
    const qint64 pid = client.processId();
    // The server's output must name this client's process as the one on the channel; otherwise the
    // kill would test the way over the bus.
    QTRY_VERIFY2_WITH_TIMEOUT(m_Bus.output().contains(QStringLiteral("connection of pid %1\n").arg(pid)),
                              "tarnelunzip took no event channel", 5000);
    ::kill(pid_t(pid), SIGKILL);
    QVERIFY(client.waitForFinished(5000));
    // The files are counted after the server has gone, because it goes on extracting after the
    // client's death and an earlier count could fall short.
    QVERIFY(m_Bus.waitTarnelGone(JobWait));
    QCOMPARE(FilesUnder(out.root()).size(), 2000);
}
