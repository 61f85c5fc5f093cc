// Extraction by the unzip library: the files, times, modes and messages
// against Info-ZIP unzip on the same archives, and each extraction option.
#include "fixtures.h"
#include "unziplib.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace unziptest;

namespace {

// What one entry on disk looks like, in a form two trees can be compared by. Type, mode and
// content share one string, so a failed comparison shows which part differs. The time stands apart
// because extractionMatchesUnzip picks which tree to take it from.
struct Item
{
    QString kind;   // type, permission bits and content
    qint64 time = 0;
};

// Everything under root.
QMap<QString, Item> snapshot(const QString& root)
{
    // A QMap keeps its keys sorted, so the keys() of two snapshots can be compared directly,
    // whatever order the folders were read in.
    QMap<QString, Item> items;
    // Hidden and System bring in dot files and broken links, which would otherwise be missed
    // without a sign. Links to folders are not followed, so each shows up as a link and its target
    // is not walked.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link itself; stat would report its target, and the link branch below
        // could not be reached.
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Item item;
        // Whole seconds: the fraction is dropped, so two files written within the same second
        // count as equal in time.
        item.time = st.st_mtim.tv_sec;
        if (S_ISLNK(st.st_mode)) {
            item.kind = "link -> " + QFile::symLinkTarget(path);
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = QString::asprintf("folder %o", unsigned(st.st_mode & 07777));
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // Gives for example "file 644 " followed by the MD5 in hex. The mask 07777 keeps the
            // setuid, setgid and sticky bits beside the permissions, and filesIn relies on the
            // leading word "file".
            item.kind = QString::asprintf("file %o ", unsigned(st.st_mode & 07777))
                        + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
        }
        // Cuts the root and the slash after it: with root "/tmp/x", the path "/tmp/x/dir/a.txt"
        // becomes "dir/a.txt". The root must therefore come without a trailing slash.
        items.insert(path.mid(root.size() + 1), item);
    }
    return items;
}

// Names relative to root, without folders and links. They come out in the sorted order of the
// snapshot's map, so lists they are compared with must be sorted too.
QStringList filesIn(const QString& root)
{
    QStringList files;
    const auto items = snapshot(root);
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (it.value().kind.startsWith("file"))
            files << it.key();
    }
    return files;
}

// Full paths of entries whose name starts with ".brmuz-", at any depth. The tests expect an empty
// list after stopped and failed runs as well as after good ones. The Hidden flag matters here,
// since these names start with a dot.
QStringList temporaryLeftovers(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(".brmuz-"))
            found << path;
    }
    return found;
}

} // namespace

// Each slot extracts into a TempTree of its own, so the tests do not depend on one another. They
// share the archives in m_tree, which initTestCase makes once and the other slots just read. A
// slot with a _data partner runs once for each row that partner adds.
class TestUnzipExtract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void extractionMatchesUnzip_data();
    void extractionMatchesUnzip();
    void quietLevels_data();
    void quietLevels();
    void overwrite_data();
    void overwrite();
    void newerAndFreshen_data();
    void newerAndFreshen();
    void selection_data();
    void selection();
    void junkFolderNames();
    void spacesToUnderscores();
    void lineEndsOfTextEntries();
    void lineEndTagsMatchUnzip();
    void modesAndTimes();
    void ownersAsRoot();
    void stopThroughService();
    void goAheadShowsNothingBeforeItsAnswer_data();
    void goAheadShowsNothingBeforeItsAnswer();
    void diskFullLeavesExistingFile();
    void folderInTheWay();
    void extractionFolderIsCreated();
    void serviceGetsEachName();

private:
    QString archive(const QString& name) const { return m_tree.path(name); }
    brmtest::TempTree m_tree;
};

// Qt Test runs this first and skips the other tests if it fails, so they can take the library and
// the archives for granted. The sample tree has to exist before makeArchives is called on it.
void TestUnzipExtract::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
    QVERIFY(makeSampleTree(m_tree));
    QVERIFY(makeArchives(m_tree, {"infozip.zip", "infozip-zip64.zip", "7z-deflate.zip", "7z-bzip2.zip", "7z-deflate64.zip", "bsdtar.zip", "python.zip"}));
    // Three small entries with a fixed date. Their content, such as "archive a.txt", cannot be
    // confused with the "mine" that tests put on disk beforehand, so reading a file tells which
    // side won.
    QVERIFY(pythonZip(archive("three.zip"), m_tree.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w', zipfile.ZIP_DEFLATED)
for name in ('a.txt', 'b.txt', 'c.txt'):
    z.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 12, 34, 56)), 'archive ' + name)
z.close()
)"));
}

void TestUnzipExtract::extractionMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("preciseTimes"); // 7-Zip's NTFS times, which unzip does not use
    QTest::newRow("infozip.zip") << "infozip.zip" << false;
    QTest::newRow("infozip-zip64.zip") << "infozip-zip64.zip" << false;
    QTest::newRow("7z-deflate.zip") << "7z-deflate.zip" << true;
    QTest::newRow("7z-bzip2.zip") << "7z-bzip2.zip" << true;
    QTest::newRow("7z-deflate64.zip") << "7z-deflate64.zip" << true;
    QTest::newRow("bsdtar.zip") << "bsdtar.zip" << false;
    QTest::newRow("python.zip") << "python.zip" << false;
}

// Extracts one archive with unzip and with the library into sibling folders, then compares the
// printed text, the set of names, and each entry's type, mode, content and time.
void TestUnzipExtract::extractionMatchesUnzip()
{
    QFETCH(QString, name);
    QFETCH(bool, preciseTimes);
    brmtest::TempTree out;
    QString expected;
    QCOMPARE(runInTerminal("unzip", {archive(name), "-d", out.path("theirs")}, expected), 0);
    UnzipRun run;
    QCOMPARE(run.extract(archive(name), out.path("ours")), 0);

    // The two target folders differ and appear in the messages, so both are replaced by the same
    // word before comparing.
    QCOMPARE(run.printed.replace(out.path("ours"), "OUT"), expected.replace(out.path("theirs"), "OUT"));
    const auto ours = snapshot(out.path("ours"));
    const auto theirs = snapshot(out.path("theirs"));
    const auto source = snapshot(m_tree.path("src"));
    // Compared before the loop, so a missing or extra entry fails here. Past this point each key
    // exists in both maps.
    QCOMPARE(ours.keys(), theirs.keys());
    for (const QString& key : ours.keys()) {
        // The key goes on both sides so that a failure names the entry it is about.
        QCOMPARE(key + ": " + ours[key].kind, key + ": " + theirs[key].kind);
        // For the 7-Zip archives the library is held to the times of the source files; for the
        // others, to what unzip restored.
        const qint64 time = preciseTimes ? source[key].time : theirs[key].time;
        QCOMPARE(key + ": " + QString::number(ours[key].time), key + ": " + QString::number(time));
    }
    // Looks through the whole output tree, so both extraction folders are covered.
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

// Level 2 has no option to compare with: its empty string makes quietLevels skip the run of unzip.
void TestUnzipExtract::quietLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("option");
    QTest::newRow("fewer") << 1 << "-q";
    QTest::newRow("none") << 2 << "";
}

void TestUnzipExtract::quietLevels()
{
    QFETCH(int, level);
    QFETCH(QString, option);
    brmtest::TempTree out;
    UnzipRun run;
    run.options.quietLevel = level;
    QCOMPARE(run.extract(archive("infozip.zip"), out.path("ours")), 0);
    QCOMPARE(run.prints, QStringList());
    // A deep file must be there, or a run that extracted nothing would pass as a quiet one.
    QVERIFY(out.exists("ours/dir/sub/c.txt"));
    if (!option.isEmpty()) {
        QString expected;
        QCOMPARE(runInTerminal("unzip", {option, archive("infozip.zip"), "-d", out.path("theirs")}, expected), 0);
        QCOMPARE(expected, QString());
    }
}

// Answers are used up in order, one per question. The rows show 100 keeping the file, 102
// replacing it, 103 replacing it and all later ones, and 104 keeping it and all later ones. The
// prompts column counts the questions, which tells a lasting answer from one given again and
// again.
void TestUnzipExtract::overwrite_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("replaced"); // which of a, b, c end up from the archive

    QTest::newRow("neither: never overwrite") << false << false << QList<int>{} << 0 << "";
    QTest::newRow("overwrite without asking") << false << true << QList<int>{} << 0 << "abc";
    // With no answers at hand each of the three files is still asked about, so a missing answer
    // counts as "no" for one file and not for the rest.
    QTest::newRow("prompt unanswered keeps files") << true << false << QList<int>{} << 3 << "";
    QTest::newRow("prompt: this file, then no") << true << false << QList<int>{102, 100, 100} << 3 << "a";
    QTest::newRow("prompt: no, then this file") << true << false << QList<int>{100, 102, 100} << 3 << "b";
    QTest::newRow("prompt: all") << true << false << QList<int>{103} << 1 << "abc";
    QTest::newRow("prompt: this, then all") << true << false << QList<int>{102, 103} << 2 << "abc";
    QTest::newRow("prompt: none") << true << false << QList<int>{104} << 1 << "";
    // a.txt is replaced on 102; 104 given for b.txt keeps it and also settles c.txt without a
    // third question.
    QTest::newRow("prompt: this, then none") << true << false << QList<int>{102, 104} << 2 << "a";
    // The 7 keeps a.txt but does not last: b.txt and c.txt are still asked about and replaced,
    // hence three questions and "bc".
    QTest::newRow("prompt: an unknown answer keeps the file") << true << false << QList<int>{7, 102, 102} << 3 << "bc";
    QTest::newRow("overwrite wins over prompt") << true << true << QList<int>{} << 0 << "abc";
}

// Puts three files reading "mine" where the entries go, runs with the row's options, and reads
// back which ones changed. The result is 0 in each row: keeping a file is no error.
void TestUnzipExtract::overwrite()
{
    QFETCH(bool, prompt);
    QFETCH(bool, overwrite);
    QFETCH(QList<int>, answers);
    QFETCH(int, prompts);
    QFETCH(QString, replaced);
    brmtest::TempTree out;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(out.file(name, "mine"));
    UnzipRun run;
    run.options.promptToOverwrite = prompt;
    run.options.overwrite = overwrite;
    run.replaceAnswers = answers;
    QCOMPARE(run.extract(archive("three.zip"), out.root()), 0);
    QCOMPARE(run.replaceAsked.size(), prompts);
    // The question carries the full path on disk, not the name in the archive.
    if (prompts)
        QCOMPARE(run.replaceAsked.first(), out.path("a.txt"));
    for (const QString letter : {"a", "b", "c"}) {
        const QString name = letter + ".txt";
        QCOMPARE(out.read(name), replaced.contains(letter) ? ("archive " + name).toUtf8() : QByteArray("mine"));
    }
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

// The third field of the expected text tells the two options apart: freshen leaves a missing file
// missing, while extracting only newer entries creates it.
void TestUnzipExtract::newerAndFreshen_data()
{
    QTest::addColumn<bool>("onlyNewer");
    QTest::addColumn<bool>("freshen");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("expected"); // contents of a (older on disk), b (newer on disk), c (missing)
    QTest::newRow("extract only newer") << true << false << true << "archive|mine|archive";
    QTest::newRow("freshen") << false << true << true << "archive|mine|";
    // a.txt is older than its entry and would be refreshed, but without overwrite it stays. c.txt
    // is not created either, so the field after the last bar is empty.
    QTest::newRow("freshen, never overwrite") << false << true << false << "mine|mine|";
    // The ban on overwriting touches existing files: c.txt is not there yet and still comes out.
    QTest::newRow("only newer, never overwrite") << true << false << false << "mine|mine|archive";
    QTest::newRow("plain overwrite") << false << false << true << "archive|archive|archive";
}

void TestUnzipExtract::newerAndFreshen()
{
    QFETCH(bool, onlyNewer);
    QFETCH(bool, freshen);
    QFETCH(bool, overwrite);
    QFETCH(QString, expected);
    brmtest::TempTree out;
    // The date three.zip gives its entries, taken as local time because a ZIP date holds no time
    // zone. A day either way, 3 March for a.txt and 5 March for b.txt, is far beyond the
    // two-second steps of such dates.
    const QDateTime archived(QDate(2021, 3, 4), QTime(12, 34, 56));
    QVERIFY(out.file("a.txt", "mine", archived.addDays(-1)));
    QVERIFY(out.file("b.txt", "mine", archived.addDays(1)));
    UnzipRun run;
    run.options.extractOnlyNewer = onlyNewer;
    run.options.freshen = freshen;
    run.options.overwrite = overwrite;
    QCOMPARE(run.extract(archive("three.zip"), out.root()), 0);
    QStringList got;
    // Keeps the first word of each content: "archive a.txt" gives "archive", "mine" stays, and the
    // missing c.txt gives an empty field.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        got << QString::fromUtf8(out.read(name)).section(u' ', 0, 0);
    QCOMPARE(got.join(u'|'), expected);
    // promptToOverwrite was not set, so files that exist are settled by the other options without
    // a question.
    QVERIFY(run.replaceAsked.isEmpty());
}

// The files column must be in sorted order, as filesIn returns them. The message holds everything
// printed, so an empty one also says that no caution was given.
void TestUnzipExtract::selection_data()
{
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<QStringList>("exclude");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");

    QTest::newRow("exact names") << QStringList{"dir/a.txt", "zero"} << QStringList{} << false << 0
                                 << QStringList{"dir/a.txt", "zero"} << "";
    QTest::newRow("wildcards across folders") << QStringList{"dir/*.txt"} << QStringList{} << false << 0
                                              << QStringList{"dir/a.txt", "dir/sub/c.txt"} << "";
    // The question mark stands for one character and a dot must follow it, so dir/sub/c.txt does
    // not match: after "dir/s" comes a "u".
    QTest::newRow("question mark") << QStringList{"dir/?.*"} << QStringList{} << false << 0
                                   << QStringList{"dir/a.txt", "dir/b.bin"} << "";
    QTest::newRow("case ignored") << QStringList{"DIR/A.TXT"} << QStringList{} << false << 0
                                  << QStringList{"dir/a.txt"} << "";
    // One name that matches nothing does not hold back the others: dir/b.bin is extracted, and the
    // result still reports the miss.
    QTest::newRow("case respected") << QStringList{"DIR/A.TXT", "dir/b.bin"} << QStringList{} << true
                                    << int(BRMUZ_FIND) << QStringList{"dir/b.bin"}
                                    << "caution: filename not matched:  DIR/A.TXT\n";
    QTest::newRow("unmatched name") << QStringList{"zero", "missing.txt"} << QStringList{} << false
                                    << int(BRMUZ_FIND) << QStringList{"zero"}
                                    << "caution: filename not matched:  missing.txt\n";
    QTest::newRow("nothing matched") << QStringList{"missing.txt"} << QStringList{} << false << int(BRMUZ_FIND)
                                     << QStringList{} << "caution: filename not matched:  missing.txt\n";
    QTest::newRow("exclusion") << QStringList{"dir/*"} << QStringList{"*.bin", "dir/sub/*"} << false << 0
                               << QStringList{"dir/a.txt"} << "";
}

void TestUnzipExtract::selection()
{
    QFETCH(QStringList, include);
    QFETCH(QStringList, exclude);
    QFETCH(bool, caseSensitive);
    QFETCH(int, result);
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    brmtest::TempTree out;
    UnzipRun run;
    run.include = include;
    run.exclude = exclude;
    run.options.caseSensitive = caseSensitive;
    // Silences the line for each extracted file, so that the printed text is just the caution
    // about unmatched names.
    run.options.quietLevel = 1;
    QCOMPARE(run.extract(archive("infozip.zip"), out.root()), result);
    QCOMPARE(filesIn(out.root()), files);
    QCOMPARE(run.printed, message);
}

void TestUnzipExtract::junkFolderNames()
{
    brmtest::TempTree out;
    UnzipRun run;
    // Drops the folder part of names: dir/sub/c.txt is written as c.txt straight into the target
    // folder.
    run.options.useFolderNames = 0;
    QCOMPARE(run.extract(archive("infozip.zip"), out.root()), 0);
    // The escapes are the UTF-8 bytes of the accented letters, so the expected name does not
    // depend on the encoding of the source.
    QCOMPARE(out.entries(), (QStringList{"a.txt", "b.bin", "c.txt", QString::fromUtf8("d\xc3\xa9j\xc3\xa0 vu.txt"),
                                         "name with spaces.txt", "odd-second.txt", "zero"}));
    QVERIFY(run.printed.contains(" extracting: " + out.path("a.txt")));
    // With folder names dropped there is no folder to make, and so none to announce.
    QVERIFY(!run.printed.contains("creating"));
}

void TestUnzipExtract::spacesToUnderscores()
{
    brmtest::TempTree out;
    UnzipRun run;
    run.options.spacesToUnderscores = 1;
    // The include list is matched against the name in the archive, with its spaces; the
    // underscores appear in the name on disk.
    run.include = QStringList{"name with spaces.txt"};
    QCOMPARE(run.extract(archive("infozip.zip"), out.root()), 0);
    QCOMPARE(out.entries(), QStringList{"name_with_spaces.txt"});
    QCOMPARE(out.read("name_with_spaces.txt"), QByteArray("spaces\n"));
}

// Bit 0 of internal_attr marks an entry as text. With crToCrlf set, entries with that mark get
// their line ends rewritten and the others keep their bytes.
void TestUnzipExtract::lineEndsOfTextEntries()
{
    brmtest::TempTree out;
    QVERIFY(pythonZip(out.path("text.zip"), out.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w', zipfile.ZIP_DEFLATED)
for name, data, text in (('mixed.txt', b'lf\ncr\rcrlf\r\nend', 1), ('binary.dat', b'lf\ncr\r', 0),
                         ('split.txt', b'a\r' * 9000 + b'\n', 1)):
    zi = zipfile.ZipInfo(name, (2021, 3, 4, 12, 34, 56))
    zi.internal_attr = text
    zi.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(zi, data)
z.close()
)"));
    UnzipRun run;
    run.options.crToCrlf = 1;
    QCOMPARE(run.extract(out.path("text.zip"), out.path("x")), 0);
    // A lone LF, a lone CR and a CRLF each become one CRLF. The "end" after the last one has no
    // line end and gets none.
    QCOMPARE(out.read("x/mixed.txt"), QByteArray("lf\r\ncr\r\ncrlf\r\nend"));
    QCOMPARE(out.read("x/binary.dat"), QByteArray("lf\ncr\r"));
    // The input is 18001 bytes: 9000 times "a" and CR, then one LF. That LF belongs to the last
    // CR, so the result is exactly 9000 lines. A converter working by blocks has to remember a CR
    // at the end of a block to get this right.
    QCOMPARE(out.read("x/split.txt"), QByteArray("a\r\n").repeated(9000));
}

// Compares the messages with those of unzip -a, which tags entries as text or binary. The contents
// are not compared with unzip's but checked against fixed bytes, since crToCrlf writes CRLF.
void TestUnzipExtract::lineEndTagsMatchUnzip()
{
    brmtest::TempTree out;
    QString expected;
    QCOMPARE(runInTerminal("unzip", {"-a", archive("infozip.zip"), "-d", out.path("theirs")}, expected), 0);
    UnzipRun run;
    run.options.crToCrlf = 1;
    QCOMPARE(run.extract(archive("infozip.zip"), out.path("ours")), 0);
    QCOMPARE(run.printed.replace(out.path("ours"), "OUT"), expected.replace(out.path("theirs"), "OUT"));
    QCOMPARE(out.read("ours/dir/a.txt"), QByteArray("hello world\r\nline2\r\n"));
    // A binary entry must come out byte for byte as it was in the sample tree.
    QCOMPARE(out.read("ours/dir/b.bin"), m_tree.read("src/dir/b.bin"));
}

void TestUnzipExtract::modesAndTimes()
{
    brmtest::TempTree out;
    // With create_system 3 (Unix), the upper 16 bits of external_attr are the file mode, hence the
    // shift. With 0 (DOS) there is no mode, just attribute bits such as 0x01 for read-only.
    QVERIFY(pythonZip(out.path("modes.zip"), out.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w')
for name, mode in (('script.sh', 0o100755), ('secret.txt', 0o100600), ('setuid', 0o104755)):
    zi = zipfile.ZipInfo(name, (2021, 3, 4, 12, 34, 56))
    zi.create_system = 3
    zi.external_attr = mode << 16
    z.writestr(zi, name)
zi = zipfile.ZipInfo('nomode', (2021, 3, 4, 12, 34, 56))
zi.create_system = 0
zi.external_attr = 0x20
z.writestr(zi, 'n')
zi = zipfile.ZipInfo('readonly.txt', (2021, 3, 4, 12, 34, 56))
zi.create_system = 0
zi.external_attr = 0x01
z.writestr(zi, 'ro')
# A Unix time field (local and central): 2021-03-04 12:34:59 UTC, an odd second.
zi = zipfile.ZipInfo('utime.txt', (2021, 3, 4, 12, 35, 0))
zi.extra = struct.pack('<HHBI', 0x5455, 5, 1, 1614861299)
z.writestr(zi, 'u')
z.close()
)"));
    UnzipRun run;
    QCOMPARE(run.extract(out.path("modes.zip"), out.path("x")), 0);
    auto mode = [&](const QString& name) {
        struct stat st {};
        lstat(QFile::encodeName(out.path("x/" + name)).constData(), &st);
        return int(st.st_mode & 07777);
    };
    // umask can be read only by setting it, so it is set to 0 and put back at once. No file may be
    // created between the two calls.
    const mode_t mask = umask(0);
    umask(mask);
    QCOMPARE(mode("script.sh"), 0755);
    QCOMPARE(mode("secret.txt"), 0600);
    // The entry asks for 04755: the permissions are restored but the setuid bit is dropped.
    QCOMPARE(mode("setuid"), 0755);
    // Without a Unix mode the file gets the usual default cut by the umask: with 022, 0666 becomes
    // 0644. A read-only entry starts from 0444 instead.
    QCOMPARE(mode("nomode"), int(0666 & ~mask));
    QCOMPARE(mode("readonly.txt"), int(0444 & ~mask));
    QCOMPARE(out.mtime("x/script.sh"), QDateTime(QDate(2021, 3, 4), QTime(12, 34, 56)));
    // The entry's DOS date says 12:35:00, so this odd second can come only from the Unix time
    // field. That field is in UTC, so the check is made in epoch seconds and does not depend on
    // the local time zone.
    QCOMPARE(out.mtime("x/utime.txt").toSecsSinceEpoch(), 1614861299);
}

// Only root can give files away: then files and folders get the owner of
// their Unix UID/GID field, as unzip -X does; an entry without one, or with
// a field that cannot be read, stays root's. Run by another user, every file
// is that user's.
void TestUnzipExtract::ownersAsRoot()
{
    brmtest::TempTree out;
    QVERIFY(out.file("t/sub/owned.txt", "à qui ?\n"));
    QVERIFY(out.file("t/mine.txt", "moi\n"));
    const bool root = ::geteuid() == 0;
    // The owners must change before zip runs, because zip records the owner it finds. mine.txt is
    // left alone to show that other entries are not affected.
    if (root) {
        for (const QString& rel : {QStringLiteral("t/sub"), QStringLiteral("t/sub/owned.txt")})
            QCOMPARE(::chown(QFile::encodeName(out.path(rel)).constData(), 4321, 5432), 0);
    }
    QCOMPARE(runTool("zip", {"-q", "-r", out.path("owners.zip"), "sub", "mine.txt"}, out.path("t")), 0);
    // Each field is an id, a length, a version, then the size and value of the UID and of the GID.
    // "one-byte" is valid: 5 bytes with UID 7 and GID 8. "version-2" is well formed but of another
    // version, and "wide" holds a UID of 2^40, which does not fit in 32 bits.
    QVERIFY(pythonZip(out.path("odd.zip"), out.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w')
for name, extra in (('one-byte', struct.pack('<HHBBBBB', 0x7875, 5, 1, 1, 7, 1, 8)),
                    ('version-2', struct.pack('<HHBBIBI', 0x7875, 11, 2, 4, 77, 4, 88)),
                    ('wide', struct.pack('<HHBBQBI', 0x7875, 15, 1, 8, 1 << 40, 4, 88)),
                    ('none', b'')):
    zi = zipfile.ZipInfo(name, (2021, 3, 4, 12, 34, 56))
    zi.create_system = 3
    zi.external_attr = 0o100644 << 16
    zi.extra = extra
    z.writestr(zi, name)
z.close()
)"));
    UnzipRun run;
    QCOMPARE(run.extract(out.path("owners.zip"), out.path("x")), 0);
    UnzipRun odd;
    QCOMPARE(odd.extract(out.path("odd.zip"), out.path("y")), 0);
    auto owner = [&](const QString& rel) {
        struct stat st {};
        lstat(QFile::encodeName(out.path(rel)).constData(), &st);
        return QStringLiteral("%1:%2").arg(st.st_uid).arg(st.st_gid);
    };
    // What a file gets when no owner is applied: the effective user and group of this process.
    const QString self = QStringLiteral("%1:%2").arg(::geteuid()).arg(::getegid());
    QCOMPARE(owner("x/sub"), root ? QStringLiteral("4321:5432") : self);
    QCOMPARE(owner("x/sub/owned.txt"), root ? QStringLiteral("4321:5432") : self);
    QCOMPARE(owner("x/mine.txt"), self);
    QCOMPARE(owner("y/one-byte"), root ? QStringLiteral("7:8") : self);
    QCOMPARE(owner("y/version-2"), self);
    QCOMPARE(owner("y/wide"), self);
    QCOMPARE(owner("y/none"), self);
    // Giving files to other owners needs root, so the comparison with unzip -X is made just then.
    if (root) {
        // The same owners as Info-ZIP's unzip -X gives.
        QCOMPARE(runTool("unzip", {"-q", "-X", out.path("owners.zip"), "-d", out.path("theirs")}), 0);
        for (const QString& rel : {QStringLiteral("sub"), QStringLiteral("sub/owned.txt"), QStringLiteral("mine.txt")})
            QCOMPARE(owner("x/" + rel), owner("theirs/" + rel));
    }
}

void TestUnzipExtract::stopThroughService()
{
    brmtest::TempTree out;
    QVERIFY(out.file("b.txt", "mine"));
    UnzipRun run;
    // With overwriting allowed, b.txt can keep "mine" only because of the stop, not because files
    // are left alone by default.
    run.options.overwrite = 1;
    run.stopAtService = 1; // before the second entry
    QCOMPARE(run.extract(archive("three.zip"), out.root()), int(BRMUZ_CTRLC));
    QCOMPARE(out.read("a.txt"), QByteArray("archive a.txt"));
    QCOMPARE(out.read("b.txt"), QByteArray("mine"));
    QVERIFY(!out.exists("c.txt"));
    // The call that answers stop is recorded too, so b.txt is listed though it was not extracted.
    // c.txt was not reached.
    QCOMPARE(run.serviceNames, (QStringList{"a.txt", "b.txt"}));
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

void TestUnzipExtract::goAheadShowsNothingBeforeItsAnswer_data()
{
    // 30 files, then a folder and its 10 files (in the order zip adds them).
    QTest::addColumn<int>("stopAnswerAt");
    // A stopAnswerAt of -1 means no stop. The other values are indexes of service calls counted
    // from 0: 30 files, one folder and 10 files make 41 calls, so 40 is the last.
    QTest::addColumn<bool>("existing");
    QTest::newRow("all answered go on") << -1 << false;
    QTest::newRow("stop answered to the first") << 0 << false;
    QTest::newRow("stop answered in the middle") << 17 << false;
    QTest::newRow("stop answered to the last") << 40 << false;
    QTest::newRow("a file there already, asked about") << -1 << true;
}

void TestUnzipExtract::goAheadShowsNothingBeforeItsAnswer()
{
    // With a confirm, the library extracts ahead of the service calls'
    // answers, and nothing of an entry shows before its answer: a stop
    // answered late leaves exactly the entries before it.
    QFETCH(int, stopAnswerAt);
    QFETCH(bool, existing);
    brmtest::TempTree source;
    // Sizes grow from 100 to 1550 bytes, and neighbouring files have different letters, so f10.txt
    // is 600 times "k".
    for (int i = 0; i < 30; ++i)
        QVERIFY(source.file(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')), QByteArray(100 + 50 * i, char('a' + i % 26))));
    for (int i = 0; i < 10; ++i)
        QVERIFY(source.file(QStringLiteral("sub/s%1.txt").arg(i), QByteArray(300, char('k' + i))));
    const QString zipped = source.path(QStringLiteral("ahead.zip"));
    QCOMPARE(runTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zipped, QStringLiteral("f00.txt"),
                                             QStringLiteral(".")},
                     source.root()),
             0);
    brmtest::TempTree out;
    if (existing)
        QVERIFY(out.file(QStringLiteral("f10.txt"), "mine"));
    UnzipRun run;
    run.goAhead = true;
    run.stopAnswerAt = stopAnswerAt;
    // Set for each row, but a question arises just where f10.txt exists already, so one answer is
    // enough.
    run.options.promptToOverwrite = 1;
    run.replaceAnswers = {BRMUZ_OVERWRITE_THIS};
    QStringList shownTooSoon;
    // Runs at each confirm, in the middle of the extraction. Names from index confirmedCalls
    // onward have been announced but not answered, and are collected if they are already visible
    // on disk.
    run.atConfirm = [&] {
        // What is still to be answered has left nothing yet.
        for (const QString& name : run.serviceNames.mid(run.confirmedCalls)) {
            // An f10.txt put there beforehand is visible from the start and says nothing about the
            // extraction.
            if (name != QLatin1String("f10.txt") || !existing) {
                if (QFileInfo::exists(out.root() + u'/' + name))
                    shownTooSoon << name;
            }
        }
    };
    const int result = run.extract(zipped, out.root());
    QCOMPARE(result, stopAnswerAt < 0 ? int(BRMUZ_OK) : int(BRMUZ_CTRLC));
    QCOMPARE(shownTooSoon, QStringList());
    // It did go ahead, a few entries at a time.
    QVERIFY2(*std::max_element(run.unconfirmedAtConfirm.begin(), run.unconfirmedAtConfirm.end()) > 1,
             qPrintable(QString::number(run.confirms.size())));
    // With the stop at index 17, calls 0 to 16 were answered with go on, so those 17 entries are
    // expected. With the stop at 0, nothing is.
    const QStringList answered = stopAnswerAt < 0 ? run.serviceNames : run.serviceNames.mid(0, stopAnswerAt);
    QStringList expected;
    // Folder entries end with a slash and are left out, because filesIn lists files alone.
    for (const QString& name : answered) {
        if (!name.endsWith(u'/') && !name.startsWith(QLatin1String("ahead")))
            expected << name;
    }
    expected.sort();
    QStringList files = filesIn(out.root());
    files.removeAll(QStringLiteral("ahead.zip"));
    QCOMPARE(files, expected);
    // The call that gets the stop must have been made, so there are more names than its index.
    if (stopAnswerAt > 0)
        QCOMPARE(run.serviceNames.size() > stopAnswerAt, true);
    if (existing) {
        QCOMPARE(run.replaceAsked.size(), 1);
        QCOMPARE(out.read(QStringLiteral("f10.txt")), QByteArray(600, char('a' + 10)));
    }
    // A question is asked only when every answer before it is in.
    QCOMPARE(run.unconfirmedAtPrompt, QList<int>(run.unconfirmedAtPrompt.size(), 0));
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

void TestUnzipExtract::diskFullLeavesExistingFile()
{
    // A file-size limit stands in for a full disk: writes fail with EFBIG.
    brmtest::TempTree out;
    // The 3 MiB of equal bytes deflate to very little, so the archive itself is small; the
    // extracted file is what goes over the limit.
    QVERIFY(pythonZip(out.path("big.zip"), out.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w', zipfile.ZIP_DEFLATED)
z.writestr('small.txt', 'small')
z.writestr('big.bin', b'\x01' * (3 << 20))
z.writestr('after.txt', 'after')
z.close()
)"));
    QVERIFY(out.file("x/big.bin", "mine"));
    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // library can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Lowers the soft limit to 1 MiB and leaves the hard one, so that the old value can be
    // restored without privileges. small.txt fits and the 3 MiB big.bin does not.
    limit.rlim_cur = 1 << 20;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    UnzipRun run;
    run.options.overwrite = 1;
    const int result = run.extract(out.path("big.zip"), out.path("x"));
    // Restored before the checks below: a failed QCOMPARE returns at once and would leave the
    // limit and the signal setting in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, int(BRMUZ_DISK));
    QCOMPARE(out.read("x/small.txt"), QByteArray("small"));
    // The old file keeps its content, although overwriting was allowed and the extraction of its
    // replacement had begun.
    QCOMPARE(out.read("x/big.bin"), QByteArray("mine"));
    // A write error ends the run, unlike the blocked name in folderInTheWay, after which later
    // entries are still extracted.
    QVERIFY(!out.exists("x/after.txt"));
    QVERIFY2(run.printed.contains("write error (disk full?).\n"), qPrintable(run.printed));
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

void TestUnzipExtract::folderInTheWay()
{
    brmtest::TempTree out;
    QVERIFY(out.folder("b.txt"));
    UnzipRun run;
    // Overwriting applies to files: a folder with the entry's name is not removed to make room.
    run.options.overwrite = 1;
    // The result reports the one failure, yet a.txt before it and c.txt after it are extracted.
    QCOMPARE(run.extract(archive("three.zip"), out.root()), int(BRMUZ_ERR));
    QVERIFY2(run.printed.contains("error:  cannot create " + out.path("b.txt") + "\n        Is a directory\n"),
             qPrintable(run.printed));
    QCOMPARE(out.read("a.txt"), QByteArray("archive a.txt"));
    QCOMPARE(out.read("c.txt"), QByteArray("archive c.txt"));
    QVERIFY(QFileInfo(out.path("b.txt")).isDir());
    QVERIFY(temporaryLeftovers(out.root()).isEmpty());
}

void TestUnzipExtract::extractionFolderIsCreated()
{
    brmtest::TempTree out;
    UnzipRun run;
    // None of the three levels exists yet, so the missing parents have to be created as well.
    QCOMPARE(run.extract(archive("three.zip"), out.path("new/deeper/folder")), 0);
    QCOMPARE(out.read("new/deeper/folder/c.txt"), QByteArray("archive c.txt"));

    // A file where the folder should be.
    QVERIFY(out.file("plain", "x"));
    UnzipRun blocked;
    QCOMPARE(blocked.extract(archive("three.zip"), out.path("plain/folder")), int(BRMUZ_ERR));
    // Compares the whole text, so the run has to end after this message, with no line about an
    // entry.
    QCOMPARE(blocked.printed, "Archive:  " + archive("three.zip") + "\ncheckdir:  cannot create extraction directory: "
                                  + out.path("plain/folder") + "\n           Not a directory\n");
}

void TestUnzipExtract::serviceGetsEachName()
{
    brmtest::TempTree out;
    UnzipRun run;
    QCOMPARE(run.extract(archive("three.zip"), out.root()), 0);
    // One call per entry, in archive order; a number comes with each name and is recorded at the
    // same index.
    QCOMPARE(run.serviceNames, (QStringList{"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(run.serviceNumbers, (QList<uint32_t>{5, 5, 5}));
}

QTEST_GUILESS_MAIN(TestUnzipExtract)
#include "tst_unzipextract.moc"
