// Hand-made hostile archives, extracted by the unzip library in-process and
// by Tarnel's unzip job on a private bus: names twice over, local headers that
// say otherwise than the central directory, declared sizes far above the data,
// links that point out; and a zip bomb extracted onto a small tmpfs. Nothing
// is ever written outside the extraction folder, no half file is left, no
// existing file is replaced by a broken one, and memory stays small.
#include "faultsupport.h"
#include "fixtures.h"
#include "privatebus.h"
#include "temptree.h"
#include "unziplib.h"

#include "engine.h"
#include "unzipjob.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace faults;

namespace {

enum class Way { Library, Job };

/// The files, folders and links below root: "name" for a file, "name/" for a
/// folder, "name -> target" for a link (its target as stored); with each
/// file's content.
QMap<QString, QByteArray> Contents(const QString& root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size() + 1);
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            found.insert(rel + QStringLiteral(" -> ") + QString::fromUtf8(target, n > 0 ? int(n) : 0), {});
        } else if (info.isDir()) {
            found.insert(rel + u'/', {});
        } else {
            QFile f(path);
            found.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
    }
    return found;
}

long MaxRssKib()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long VmHwmKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Way)

class tst_FaultHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileArchives_data();
    void hostileArchives();
    void zipBombOntoSmallDisk_data();
    void zipBombOntoSmallDisk();

private:
    /// Extracts archive into folder (overwriting) the given way; the result
    /// code and every message printed.
    int extract(Way way, const QString& archive, const QString& folder, QString* printed);

    brmtest::PrivateBus m_bus;
};

void tst_FaultHostile::initTestCase()
{
    QVERIFY(m_bus.start());
    tarnel::Engine::SetBusAddress(m_bus.address());
    tarnel::Engine::SetServerFolder(brmtest::binDir());
    QVERIFY2(unziptest::Library::get().unzip, qPrintable(unziptest::Library::get().error));
}

int tst_FaultHostile::extract(Way way, const QString& archive, const QString& folder, QString* printed)
{
    if (way == Way::Library) {
        unziptest::UnzipRun run;
        run.options.overwrite = 1;
        const long before = MaxRssKib();
        const int result = run.extract(archive, folder);
        *printed = run.printed;
        // Nothing in proportion to what the archive declares.
        if (MaxRssKib() - before > 64 * 1024)
            qWarning("the library's run took %ld KiB", MaxRssKib() - before);
        return MaxRssKib() - before > 64 * 1024 ? -2 : result;
    }
    brm::Error error;
    QString detail;
    std::unique_ptr<tarnel::UnzipJob> job = tarnel::UnzipJob::Create(&error, &detail);
    if (!job) {
        qWarning("no unzip job: %s", qPrintable(detail));
        return -1;
    }
    QList<int> completes;
    QString messages;
    QObject::connect(job.get(), &tarnel::UnzipJob::Progress, [&](const QString& sMsg) { messages += sMsg.chopped(1); });
    QObject::connect(job.get(), &tarnel::UnzipJob::Complete, [&](int& lResult) { completes << lResult; });
    job->SetZipFile(archive);
    job->SetUnzipFolder(folder);
    job->SetUseFolderNames(true);
    job->SetOverwriteExisting(true);
    const qint64 tarnel = m_bus.pidOf(m_bus.tarnelOwner());
    if (job->unzip())
        return -1;
    if (!QTest::qWaitFor([&] { return !completes.isEmpty(); }, 30000))
        return -1;
    *printed = messages;
    const long peak = VmHwmKib(tarnel);
    if (peak > 128 * 1024) {
        qWarning("Tarnel peaked at %ld KiB", peak);
        return -2;
    }
    return completes.first();
}

void tst_FaultHostile::hostileArchives_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("said");
    using Files = QStringList;
    for (Way way : {Way::Library, Way::Job}) {
        const char* w = way == Way::Library ? "library" : "unzip job";
        // The later entry of a name replaces the earlier one; a name that is
        // a file cannot be a folder too.
        QTest::addRow("%s: duplicate names", w)
            << way << "duplicate-names.zip" << 2 << Files{"dup=a file\n", "same.txt=second\n"}
            << "dup exists but is not directory";
        // The central directory is what counts: its names (never the local
        // "../evil.txt"), methods and sizes, checked by the CRC.
        QTest::addRow("%s: local headers disagree", w)
            << way << "header-disagrees.zip" << 0
            << Files{"good.txt=good\n", "method.txt=stored, said deflated in its local header\n", "safe/",
                     "safe/ok.txt=named otherwise in its local header\n",
                     "sizes.txt=sizes that differ in its local header\n"}
            << "";
        // 1 KiB of data declared as 4 GiB, and as 2^50 bytes: refused as
        // damaged, nothing written, nothing allocated for it.
        QTest::addRow("%s: declared 4 GiB", w) << way << "declared-huge.zip" << 2 << Files{}
                                               << "invalid compressed data to inflate";
        QTest::addRow("%s: declared 2^50 bytes (Zip64)", w) << way << "declared-huge-zip64.zip" << 2 << Files{}
                                                            << "invalid compressed data to inflate";
        // Links that lead out are never made; what would go through them
        // stays inside.
        QTest::addRow("%s: symbolic links pointing out", w)
            << way << "symlink-out.zip" << 1
            << Files{"d/", "d/e/", "d/e/back -> ../../good.txt", "d/e/f.txt=deep\n", "d/e/s -> ../..",
                     "good.txt=good\n", "inside -> good.txt", "link-out/", "link-out/brmuz-escaped.txt=evil\n"}
            << "symbolic link leads outside the extraction folder";
        // Names with ".." and absolute names are refused one by one.
        QTest::addRow("%s: dot-dot and absolute names", w)
            << way << "entry-dot-dot.zip" << 1 << Files{"good.txt=good\n", "inside.txt=inside\n"}
            << "name leads outside the extraction folder";
    }
}

void tst_FaultHostile::hostileArchives()
{
    QFETCH(Way, way);
    QFETCH(QString, fixture);
    QFETCH(int, result);
    QFETCH(QStringList, files);
    QFETCH(QString, said);
    brmtest::TempTree tree;
    QVERIFY(tree.folder("a/b/out"));
    QString printed;
    QCOMPARE(extract(way, unziptest::fixture(fixture), tree.path("a/b/out"), &printed), result);
    if (!said.isEmpty())
        QVERIFY2(printed.contains(said), qPrintable(printed));

    QMap<QString, QByteArray> expected;
    for (const QString& f : files) {
        const qsizetype eq = f.indexOf(u'=');
        expected.insert("a/b/out/" + (eq < 0 ? f : f.left(eq)), eq < 0 ? QByteArray() : f.mid(eq + 1).toUtf8());
    }
    expected.insert("a/", {});
    expected.insert("a/b/", {});
    expected.insert("a/b/out/", {});
    QCOMPARE(Contents(tree.root()), expected);
    for (const char* outside : {"/tmp/brmuz-escaped.txt", "/tmp/brmuz-entry-absolute.txt", "/tmp/evil.txt"})
        QVERIFY2(!QFileInfo::exists(QString::fromLatin1(outside)), outside);
}

void tst_FaultHostile::zipBombOntoSmallDisk_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("library") << Way::Library;
    QTest::newRow("unzip job") << Way::Job;
}

// 256 MiB of zeros in 256 KiB of archive, extracted onto 8 MiB: the run stops
// with the disk-full code and says so; no half file stays, and the file of the
// same name that was there keeps its bytes.
void tst_FaultHostile::zipBombOntoSmallDisk()
{
    QFETCH(Way, way);
    Tmpfs fs;
    QString why;
    if (!fs.mount("size=8m,nr_inodes=64", &why))
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (needs root): %1").arg(why)));
    brmtest::TempTree tree;
    QVERIFY(tree.file("src/a.txt", "avant"));
    QVERIFY(tree.file("src/bomb.bin"));
    {
        QFile bomb(tree.path("src/bomb.bin"));
        QVERIFY(bomb.resize(qint64(256) << 20));
    }
    QVERIFY(tree.file("src/z.txt", "après"));
    QByteArray output;
    QProcess zip;
    zip.setWorkingDirectory(tree.path("src"));
    zip.start("zip", {"-q", "-9", tree.path("bomb.zip"), "a.txt", "bomb.bin", "z.txt"});
    QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
    QVERIFY(QFile::remove(tree.path("src/bomb.bin")));
    QFile existing(fs.path() + "/bomb.bin");
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("mine") == 4);
    existing.close();

    QString printed;
    QCOMPARE(extract(way, tree.path("bomb.zip"), fs.path(), &printed), 50);
    QVERIFY2(printed.contains("write error (disk full?)."), qPrintable(printed));
    const QStringList left = Entries(fs.path());
    QVERIFY2(left == (QStringList{"a.txt", "bomb.bin"}), qPrintable(left.join(u'|')));
    QFile kept(fs.path() + "/bomb.bin");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("mine"));
}

QTEST_MAIN(tst_FaultHostile)
#include "tst_faulthostile.moc"
