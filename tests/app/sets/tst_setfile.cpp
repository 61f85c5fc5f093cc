/*
 * Checks set files in both directions: what the writer produces or refuses, and what the reader
 * makes of good and damaged files under the Editor and Run rules. The reading tables start from
 * baseLines, vary it by line number with with and without, and turn it into bytes with crlf. The
 * file is written to a temporary tree and read by ReadSetFile, and describe turns the result into
 * one string to compare. The writing tests pass a BackupSet to EncodeSetFile for the bytes and to
 * WriteSetFile for the file itself. Scrambled passwords are computed with mCrypt's current keys,
 * so the tables hold for whatever keys are in use.
 */
#include "codepage.h"
#include "mcrypt.h"
#include "setfilereader.h"
#include "setfilewriter.h"
#include "temptree.h"
#include "testversion.h"

#include <QtTest>

#include <sys/stat.h>

using Rules = SetFileReader::Rules;
using Status = SetFileReader::Status;

namespace {

// Keeps each report in two parallel lists, so a test can check how many reports came as well as
// what they said.
class RecordingReporter : public VersionConflictReporter
{
public:
    void reportVersionConflict(const QString& message, const QString& found) override
    {
        messages << message;
        versions << found;
    }
    QStringList messages, versions;
};

// A set file from lines given as Windows-1252 bytes, each ended by CR LF.
QByteArray crlf(const QByteArrayList& lines)
{
    // An empty list gives an empty file, and an empty entry gives a bare CR LF, which the reader
    // counts as a line.
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

// The text must have a Windows-1252 form: the result is dereferenced directly.
QByteArray w1252(const QString& text)
{
    return *brm::ToWindows1252(text);
}

QString statusName(Status s)
{
    // No default branch, so a compiler can warn when a Status is added without a name here.
    switch (s) {
    case Status::Ok: return QStringLiteral("ok");
    case Status::CannotOpen: return QStringLiteral("cannot-open");
    case Status::CannotRead: return QStringLiteral("cannot-read");
    case Status::MissingLine: return QStringLiteral("missing");
    case Status::BadHeader: return QStringLiteral("header");
    case Status::OutOfRange: return QStringLiteral("range");
    case Status::HoldsNul: return QStringLiteral("nul");
    case Status::EmptyValue: return QStringLiteral("empty");
    }
    return QString();
}

// What a reader made of a file, in one comparable line.
QString describe(const SetFileReadResult& r)
{
    // A failed read is described only by its status and line, as in "range@5"; the values read
    // before it are not compared.
    if (r.status != Status::Ok)
        return statusName(r.status) + u'@' + QString::number(r.line);
    QStringList lines;
    for (const DataLine& l : r.set.Lines)
        lines << u'[' + l.Type + u']' + l.Path;
    return QStringLiteral("dest=%1 comp=%2 keep=%3 crypt=%4 pwd=%5 empty=%6%7 lines=%8")
        .arg(r.set.Destination)
        .arg(r.set.CompressionIndex)
        .arg(r.set.KeepCount)
        .arg(r.set.Encrypt ? 1 : 0)
        .arg(r.set.Password)
        .arg(r.set.IncludeEmptyFolders)
        .arg(r.line7Present ? QString() : QStringLiteral("(absent)"))
        .arg(lines.join(u'|'));
}

// Spelled out instead of taken from kSetFileHeader, so that a change to the header the reader
// accepts makes these rows fail.
const QByteArray kHeader("Set de sauvegarde Korvane");

// The lines of a valid current-version set, to be varied by the tables.
QByteArrayList baseLines()
{
    // In order: header, version, destination, compression, number of archives to keep, password,
    // empty folders, then the data lines, each a type letter followed by its path. Rows that cut
    // the list with mid() rely on this order.
    return {kHeader, "2.0.0", "/sauve", "1", "5", "0", "1", "X/doc/a.txt", "A/doc/photos/*.*"};
}

// Line numbers start at 1, as in the reader's results: with(base, 5, "12") replaces index 4. The
// list is taken by value, so the caller's base stays as it was.
QByteArrayList with(QByteArrayList lines, int lineNumber, const QByteArray& value)
{
    lines[lineNumber - 1] = value;
    return lines;
}

QByteArrayList without(QByteArrayList lines, int lineNumber)
{
    lines.removeAt(lineNumber - 1);
    return lines;
}

// Converts to Windows-1252 before scrambling, because scrambling works on single-byte codes. The
// leading "1" is the flag that turns encryption on.
QByteArray scrambledLine(const QString& password)
{
    return "1" + mCrypt::ScramblePassword(w1252(password));
}

// Its accents fit Windows-1252, so the writer picks that form; tests that need the UTF-8 form add
// a Greek text. Seven fixed lines and two data lines make the nine.
BackupSet nineLineSet()
{
    BackupSet set;
    set.Destination = QStringLiteral("/media/marie/Sauvegardes");
    set.CompressionIndex = 1;
    set.KeepCount = 5;
    set.Encrypt = false;
    set.IncludeEmptyFolders = 1;
    set.Lines = {{QStringLiteral("X"), QStringLiteral("/home/marie/Été 2023/lettre.odt")},
                 {QStringLiteral("A"), QStringLiteral("/home/marie/Photos/*.*")}};
    return set;
}

// Drops the file type bits and keeps the permission bits. A failed stat gives 0, which equals none
// of the modes expected below.
mode_t fileMode(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// Each test that needs files makes its own TempTree, so none depends on files left by another;
// only the umask set in initTestCase is shared.
class tst_SetFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nineLineExampleBytes();
    void nineLineExampleReadsBack();
    void readAsNumber_data();
    void readAsNumber();
    void editorReader_data();
    void editorReader();
    void runReader_data();
    void runReader();
    void versionConflictReported();
    void versionMessage();
    void stepwiseReadingKeepsWhatPassed();
    void missingFile();
    void oversizedFile();
    void passwordLineEveryCode_data();
    void passwordLineEveryCode();
    void utf8FormWhenWindows1252CannotCarry();
    void writerRefuses_data();
    void writerRefuses();
    void refusedSetLeavesOldFile();
    void permissions();
    void unwritableFolder();
    void exampleSetReads();
};

// Fixes the umask so that permissions() can expect exact modes whatever shell starts the tests:
// 0666 without the bits of 022 is 0644.
void tst_SetFile::initTestCase()
{
    ::umask(022);
}

void tst_SetFile::nineLineExampleBytes()
{
    // The accents appear as single bytes, C9 for É and E9 for é, and the last line also ends with
    // CR LF.
    const QByteArray expected = QByteArray("Set de sauvegarde Korvane\r\n"
                                           "2.0.0\r\n"
                                           "/media/marie/Sauvegardes\r\n"
                                           "1\r\n"
                                           "5\r\n"
                                           "0\r\n"
                                           "1\r\n"
                                           "X/home/marie/\xC9t\xE9 2023/lettre.odt\r\n"
                                           "A/home/marie/Photos/*.*\r\n");
    QByteArray bytes;
    // Starts at the other form, so that the comparison proves EncodeSetFile set it.
    SetFileForm form = SetFileForm::Utf8Bom;
    // The returned brm::Error tests true when something failed, so the negation means success here
    // and in the other writer calls.
    QVERIFY(!EncodeSetFile(nineLineSet(), bytes, &form));
    QCOMPARE(form, SetFileForm::Windows1252);
    QCOMPARE(bytes, expected);

    brmtest::TempTree tree;
    QVERIFY(!WriteSetFile(tree.path(QStringLiteral("Travail.ksv")), nineLineSet()));
    QCOMPARE(tree.read(QStringLiteral("Travail.ksv")), expected);
}

void tst_SetFile::nineLineExampleReadsBack()
{
    brmtest::TempTree tree;
    const QString path = tree.path(QStringLiteral("Travail.ksv"));
    QVERIFY(!WriteSetFile(path, nineLineSet()));
    RecordingReporter reporter;
    const SetFileReadResult editor = ReadSetFile(path, Rules::Editor, &reporter);
    QCOMPARE(editor.status, Status::Ok);
    QVERIFY(editor.versionMatched);
    QCOMPARE(editor.set, nineLineSet());
    const SetFileReadResult run = ReadSetFile(path, Rules::Run, &reporter);
    QCOMPARE(run.status, Status::Ok);
    QCOMPARE(run.set, nineLineSet());
    // One reporter served both reads, so neither rule reported a conflict for the current version.
    QVERIFY(reporter.messages.isEmpty());
}

// Blanks are skipped even between digits, and reading stops at the first character that cannot
// continue the number. What was read until then is rounded to a whole number, a half going to the
// even neighbour: 2.5 gives 2 and 3.5 gives 4. Where no number was read, the result is 0.
void tst_SetFile::readAsNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("plain") << QStringLiteral("7") << 7.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("no number") << QStringLiteral("abc") << 0.0;
    QTest::newRow("leading blanks") << QStringLiteral("  \t3") << 3.0;
    QTest::newRow("blank inside") << QStringLiteral("1 2") << 12.0;
    QTest::newRow("stops at a letter") << QStringLiteral("4x5") << 4.0;
    QTest::newRow("letter first") << QStringLiteral("x5") << 0.0;
    QTest::newRow("negative") << QStringLiteral("-1") << -1.0;
    QTest::newRow("plus") << QStringLiteral("+3") << 3.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("two signs") << QStringLiteral("--1") << 0.0;
    QTest::newRow("sign after digits stops") << QStringLiteral("1-2") << 1.0;
    QTest::newRow("half to even, down") << QStringLiteral("2.5") << 2.0;
    QTest::newRow("half to even, up") << QStringLiteral("3.5") << 4.0;
    QTest::newRow("half of one") << QStringLiteral("0.5") << 0.0;
    QTest::newRow("one and a half") << QStringLiteral("1.5") << 2.0;
    QTest::newRow("negative half") << QStringLiteral("-2.5") << -2.0;
    QTest::newRow("minus a half is zero") << QStringLiteral("-0.5") << 0.0;
    QTest::newRow("above a half") << QStringLiteral("2.51") << 3.0;
    QTest::newRow("leading point") << QStringLiteral(".7") << 1.0;
    // Reads 1.2, stops at the second point and rounds to 1.
    QTest::newRow("second point stops") << QStringLiteral("1.2.9") << 1.0;
    // A decimal comma ends the number, so 2,9 gives 2 and is not rounded up to 3.
    QTest::newRow("comma stops") << QStringLiteral("2,9") << 2.0;
    // Beyond the range of a 64-bit integer, so the result has to stay a double.
    QTest::newRow("huge") << QStringLiteral("100000000000000000000") << 1e20;
}

void tst_SetFile::readAsNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(ReadAsNumber(text), expected);
}

void tst_SetFile::editorReader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    const QByteArrayList base = baseLines();
    const QString baseLinesText = QStringLiteral("[X]/doc/a.txt|[A]/doc/photos/*.*");
    auto ok = [&](const QString& dest, int comp, int keep, int crypt, const QString& pwd,
                  const QString& empty, const QString& lines) {
        return QStringLiteral("dest=%1 comp=%2 keep=%3 crypt=%4 pwd=%5 empty=%6 lines=%7")
            .arg(dest).arg(comp).arg(keep).arg(crypt).arg(pwd, empty, lines);
    };
    const QString baseOk = ok("/sauve", 1, 5, 0, "", "1", baseLinesText);

    QTest::newRow("current version") << crlf(base) << baseOk;
    QTest::newRow("LF line ends") << base.join('\n') + '\n' << baseOk;
    // A lone CR also ends a line. Here, as in the next row, the last line has no end and still
    // counts.
    QTest::newRow("CR line ends") << base.join('\r') << baseOk;
    QTest::newRow("last line without end") << base.join("\r\n") << baseOk;
    QTest::newRow("empty file") << QByteArray() << "missing@1";
    // The header comparison respects case, and the next row shows that a trailing blank is not
    // ignored either.
    QTest::newRow("header differs") << crlf(with(base, 1, "Set de sauvegarde korvane")) << "header@1";
    QTest::newRow("header with a blank") << crlf(with(base, 1, kHeader + ' ')) << "header@1";
    QTest::newRow("header only") << crlf({kHeader}) << "missing@2";
    QTest::newRow("destination kept as it stands")
        << crlf(with(base, 3, "  /a b/ ")) << ok("  /a b/ ", 1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("destination empty") << crlf(with(base, 3, "")) << ok("", 1, 5, 0, "", "1", baseLinesText);
    // The editor accepts compression from -1 to 3.
    QTest::newRow("compression -1") << crlf(with(base, 4, "-1")) << ok("/sauve", -1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 3") << crlf(with(base, 4, "3")) << ok("/sauve", 3, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression blank 2") << crlf(with(base, 4, " 2")) << ok("/sauve", 2, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 2.5 rounds to 2") << crlf(with(base, 4, "2.5")) << ok("/sauve", 2, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression empty reads 0") << crlf(with(base, 4, "")) << ok("/sauve", 0, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 4") << crlf(with(base, 4, "4")) << "range@4";
    // The range is checked after rounding: 2.5 becomes 2 and passes, while 3.5 becomes 4 and is
    // refused.
    QTest::newRow("compression 3.5 rounds to 4") << crlf(with(base, 4, "3.5")) << "range@4";
    QTest::newRow("compression -2") << crlf(with(base, 4, "-2")) << "range@4";
    QTest::newRow("keep 9") << crlf(with(base, 5, "9")) << ok("/sauve", 1, 9, 0, "", "1", baseLinesText);
    QTest::newRow("keep 1.5 rounds to 2") << crlf(with(base, 5, "1.5")) << ok("/sauve", 1, 2, 0, "", "1", baseLinesText);
    // The editor keeps at most 9 archives and at least 1. An empty line reads as 0 and 0.5 rounds
    // to 0, so both are refused below.
    QTest::newRow("keep 12") << crlf(with(base, 5, "12")) << "range@5";
    QTest::newRow("keep empty") << crlf(with(base, 5, "")) << "range@5";
    QTest::newRow("keep 0.5 rounds to 0") << crlf(with(base, 5, "0.5")) << "range@5";
    QTest::newRow("ends after keep") << crlf(base.mid(0, 5)) << "missing@6";
    QTest::newRow("password line 1 alone") << crlf(with(base, 6, "1")) << ok("/sauve", 1, 5, 1, "", "1", baseLinesText);
    // Only a leading 0 turns encryption off. An empty line therefore means encrypted with an empty
    // password, and in "0xyz" the text after the flag is ignored.
    QTest::newRow("password line empty") << crlf(with(base, 6, "")) << ok("/sauve", 1, 5, 1, "", "1", baseLinesText);
    QTest::newRow("password line 0 and more") << crlf(with(base, 6, "0xyz")) << baseOk;
    QTest::newRow("password") << crlf(with(base, 6, scrambledLine(QStringLiteral("Sécurité"))))
                              << ok("/sauve", 1, 5, 1, "Sécurité", "1", baseLinesText);
    // A flag other than 0 works like 1; the password starts at the second character in either
    // case.
    QTest::newRow("password behind another flag character")
        << crlf(with(base, 6, "7" + mCrypt::ScramblePassword("abc"))) << ok("/sauve", 1, 5, 1, "abc", "1", baseLinesText);
    QTest::newRow("empty folders 0") << crlf(with(base, 7, "0")) << ok("/sauve", 1, 5, 0, "", "0", baseLinesText);
    // The editor keeps 2 as a third state, whereas the run's rules turn it into 1.
    QTest::newRow("empty folders 2, undetermined") << crlf(with(base, 7, "2")) << ok("/sauve", 1, 5, 0, "", "2", baseLinesText);
    QTest::newRow("empty folders empty reads 0") << crlf(with(base, 7, "")) << ok("/sauve", 1, 5, 0, "", "0", baseLinesText);
    QTest::newRow("empty folders 3") << crlf(with(base, 7, "3")) << "range@7";
    QTest::newRow("empty folders -1") << crlf(with(base, 7, "-1")) << "range@7";
    QTest::newRow("ends after password") << crlf(base.mid(0, 6)) << "missing@7";
    QTest::newRow("no data line") << crlf(base.mid(0, 7)) << ok("/sauve", 1, 5, 0, "", "1", "");
    // X and A are kept as types and another first character becomes B. That character is still
    // removed from the path, so "a/lower" gives [B]/lower, and an empty line gives B with an empty
    // path.
    QTest::newRow("data line types")
        << crlf(base.mid(0, 7) << "a/lower" << " /blank" << "" << "B/b/*.txt" << "C/c" << "X" << "Ax")
        << ok("/sauve", 1, 5, 0, "", "1", "[B]/lower|[B]/blank|[B]|[B]/b/*.txt|[B]/c|[X]|[A]x");
    QTest::newRow("data line never trimmed")
        << crlf(base.mid(0, 7) << "X /a b " << "A\t/t/*.*")
        << ok("/sauve", 1, 5, 0, "", "1", "[X] /a b |[A]\t/t/*.*");
    QTest::newRow("earlier version without line 7")
        << crlf(without(with(base, 2, "1.0.0"), 7)) << ok("/sauve", 1, 5, 0, "", "0(absent)", baseLinesText);
    QTest::newRow("earlier version with a line 7")
        << crlf(with(base, 2, "1.0.0")) << ok("/sauve", 1, 5, 0, "", "0(absent)", "[B]|" + baseLinesText);
    // The trailing blank makes this another version, so the values are read as for an earlier one.
    QTest::newRow("version compared exactly")
        << crlf(without(with(base, 2, "2.0.0 "), 7)) << ok("/sauve", 1, 5, 0, "", "0(absent)", baseLinesText);
    // The e after \xE9 is written \x65 because a plain e would be read as one more hex digit of
    // the escape. Byte 80 is the euro sign, and 81, which Windows-1252 leaves undefined, comes
    // back as U+0081.
    QTest::newRow("Windows-1252 texts")
        << crlf(with(with(base, 3, "/Donn\xE9\x65s \x80"), 8, "X/\x9C\x75vre/\x81.txt"))
        << ok("/Données €", 1, 5, 0, "", "1", "[X]/œuvre/\u0081.txt|[A]/doc/photos/*.*");
    QTest::newRow("UTF-8 form")
        << "\xEF\xBB\xBF" + crlf(with(base, 3, QStringLiteral("/Ωmega/été").toUtf8()))
        << ok("/Ωmega/été", 1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("UTF-8 form, header checked after the mark")
        << "\xEF\xBB\xBF\xEF\xBB\xBF" + crlf(base.mid(1)) << "header@1";
    QTest::newRow("UTF-8 form, invalid bytes")
        << "\xEF\xBB\xBF" + crlf(with(base, 3, "/caf\xE9")) << "cannot-read@3";
    // In this form each scrambled code is a character from U+0000 to U+00FF, so Ω (U+03A9) cannot
    // stand for one.
    QTest::newRow("UTF-8 form, password above U+00FF")
        << "\xEF\xBB\xBF" + crlf(with(base, 6, QStringLiteral("1abΩ").toUtf8())) << "cannot-read@6";
}

// Without a reporter a version conflict passes silently; versionConflictReported covers the
// reports.
void tst_SetFile::editorReader()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("s.ksv"), file));
    const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("s.ksv")), Rules::Editor, nullptr);
    QCOMPARE(describe(r), expected);
}

void tst_SetFile::runReader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    const QByteArrayList base = baseLines();
    const QString baseLinesText = QStringLiteral("[X]/doc/a.txt|[A]/doc/photos/*.*");
    auto ok = [&](int comp, int keep, int crypt, const QString& pwd, const QString& empty,
                  const QString& lines) {
        return QStringLiteral("dest=/sauve comp=%1 keep=%2 crypt=%3 pwd=%4 empty=%5 lines=%6")
            .arg(comp).arg(keep).arg(crypt).arg(pwd, empty, lines);
    };
    const QString baseOk = ok(1, 5, 0, "", "1", baseLinesText);

    QTest::newRow("current version") << crlf(base) << baseOk;
    QTest::newRow("header differs") << crlf(with(base, 1, "Set de sauvegarde")) << "header@1";
    QTest::newRow("empty file") << QByteArray() << "missing@1";
    QTest::newRow("compression 0") << crlf(with(base, 4, "0")) << ok(0, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 3") << crlf(with(base, 4, "3")) << ok(3, 5, 0, "", "1", baseLinesText);
    // The run does not read this line as a number, so " 1" and "1.0" give -1 where the editor's
    // reading would give 1. An unusable compression is not an error here.
    QTest::newRow("compression blank 1") << crlf(with(base, 4, " 1")) << ok(-1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 1.0") << crlf(with(base, 4, "1.0")) << ok(-1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression -1") << crlf(with(base, 4, "-1")) << ok(-1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression 7") << crlf(with(base, 4, "7")) << ok(-1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("compression empty") << crlf(with(base, 4, "")) << ok(-1, 5, 0, "", "1", baseLinesText);
    // The run keeps up to 99 archives, so it accepts the 12 that the editor refuses.
    QTest::newRow("keep 12") << crlf(with(base, 5, "12")) << ok(1, 12, 0, "", "1", baseLinesText);
    QTest::newRow("keep 99") << crlf(with(base, 5, "99")) << ok(1, 99, 0, "", "1", baseLinesText);
    QTest::newRow("keep with blanks and a leading zero")
        << crlf(with(base, 5, " \t07 ")) << ok(1, 7, 0, "", "1", baseLinesText);
    // The run deletes archives by this number: anything but a plain whole
    // number from 1 to 99 is refused, the same way for all.
    for (const char* keep : {"", "0", "-3", "+3", "100", "32767", "32768", "-32769", "2.5", "1e9", "5x", "x5",
                             "1 2", "4294967297"})
        QTest::addRow("keep \"%s\" refused", keep) << crlf(with(base, 5, keep)) << "range@5";
    // The editor accepts an empty destination; the run does not.
    QTest::newRow("empty destination refused") << crlf(with(base, 3, "")) << "empty@3";
    // The length is given because a QByteArray built from a plain C string ends at the first NUL:
    // 4 + 1 + 2 = 7 bytes.
    QTest::newRow("NUL in the destination") << crlf(with(base, 3, QByteArray("/sau\0ve", 7))) << "nul@3";
    QTest::newRow("NUL in a folder line")
        << crlf(with(base, 9, QByteArray("A/doc\0/photos/*.*", 17))) << "nul@9";
    QTest::newRow("NUL in the compression line") << crlf(with(base, 4, QByteArray("1\0", 2))) << "nul@4";
    // Reported as a NUL and not as a version conflict, so this check comes before the version's
    // mismatch can matter.
    QTest::newRow("NUL in the version line") << crlf(with(base, 2, QByteArray("2.0.0\0", 6))) << "nul@2";
    // The header is compared as a whole, so a NUL in it counts as a wrong header and not as a NUL.
    QTest::newRow("NUL in the header") << crlf(with(base, 1, QByteArray(kSetFileHeader) + '\0')) << "header@1";
    QTest::newRow("NUL in the UTF-8 form")
        << "\xEF\xBB\xBF" + crlf(with(base, 8, QByteArray("X/doc/\0a.txt", 12))) << "nul@8";
    {
        // Line 6 holds codes, 0 among them: a password whose scrambled form
        // holds a zero byte is read as any other.
        const QByteArray keyA = mCrypt::KeyA();
        // One character takes KeyA, and its code is chosen so that the sum is 256, which wraps to
        // 0. With a key code of 65 it is 191.
        const QByteArray clear(1, char(256 - uchar(keyA.at(0))));
        const QByteArray scrambled = mCrypt::ScramblePassword(clear);
        const QString password = brm::FromWindows1252(clear);
        QTest::newRow("NUL among the password's codes")
            << crlf(with(base, 6, "1" + scrambled)) << ok(1, 5, 1, password, "1", baseLinesText);
    }
    QTest::newRow("password line empty") << crlf(with(base, 6, "")) << ok(1, 5, 1, "", "1", baseLinesText);
    QTest::newRow("password") << crlf(with(base, 6, scrambledLine(QStringLiteral("mot2passe"))))
                              << ok(1, 5, 1, "mot2passe", "1", baseLinesText);
    // The run reduces this line to on or off: a number other than 0 is on, even 7, which the
    // editor's range would refuse, and a text without a number is off.
    QTest::newRow("empty folders 2 is on") << crlf(with(base, 7, "2")) << ok(1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("empty folders 7 is on") << crlf(with(base, 7, "7")) << ok(1, 5, 0, "", "1", baseLinesText);
    QTest::newRow("empty folders 0 is off") << crlf(with(base, 7, "0")) << ok(1, 5, 0, "", "0", baseLinesText);
    QTest::newRow("empty folders text is off") << crlf(with(base, 7, "non")) << ok(1, 5, 0, "", "0", baseLinesText);
    // The run keeps the first character as the type even when it is none of X, A and B; an empty
    // line gives an empty type and an empty path.
    QTest::newRow("data lines kept as they stand")
        << crlf(base.mid(0, 7) << "a/lower" << " /blank" << "" << "B/b/*.txt" << "C/c")
        << ok(1, 5, 0, "", "1", "[a]/lower|[ ]/blank|[]|[B]/b/*.txt|[C]/c");
    QTest::newRow("earlier version with a line 7")
        << crlf(with(base, 2, "1.0.0")) << ok(1, 5, 0, "", "0(absent)", "[1]|" + baseLinesText);
}

void tst_SetFile::runReader()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("s.ksv"), file));
    const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("s.ksv")), Rules::Run, nullptr);
    QCOMPARE(describe(r), expected);
}

void tst_SetFile::versionConflictReported()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("old.ksv"), crlf(without(with(baseLines(), 2, "1.0.0"), 7))));
    for (const Rules rules : {Rules::Editor, Rules::Run}) {
        RecordingReporter reporter;
        const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("old.ksv")), rules, &reporter);
        // A conflict is a warning: the file is still read to its end, with versionMatched as the
        // only trace in the result.
        QCOMPARE(r.status, Status::Ok);
        QVERIFY(!r.versionMatched);
        // Comparing whole lists also proves that each read reports exactly once.
        QCOMPARE(reporter.versions, QStringList{QStringLiteral("1.0.0")});
        QCOMPARE(reporter.messages, QStringList{VersionConflictMessage(QStringLiteral("1.0.0"))});
    }
    RecordingReporter none;
    QVERIFY(TestVersion(QStringLiteral("2.0.0"), &none));
    // The whole text must match; a version that merely starts with 2.0.0 is a conflict.
    QVERIFY(!TestVersion(QStringLiteral("2.0.0.0"), &none));
    QVERIFY(TestVersion(QStringLiteral("2.0.0"), nullptr));
    QVERIFY(!TestVersion(QStringLiteral("1.0.0"), nullptr));
    QCOMPARE(none.messages.size(), 1);
}

void tst_SetFile::versionMessage()
{
    // The version number is also written out in baseLines, nineLineExampleBytes and
    // utf8FormWhenWindows1252CannotCarry, so a new version has to be changed in those places as
    // well.
    QCOMPARE(VersionText(), QStringLiteral("2.0.0"));
    QCOMPARE(VersionConflictMessage(QStringLiteral("1.0.0")),
             QStringLiteral("Conflit de VERSION.\r\n"
                            "Version attendue: 2.0.0\r\n"
                            "Version constatée: 1.0.0\r\n"
                            "Le chargement va se poursuivre, mais des erreurs sont possibles.\r\n"
                            "\r\n"
                            "Enregistrer le fichier dans le nouveau format."));
}

// The editor applies each value as it comes: what passed stays, the failing
// line's output is left untouched.
void tst_SetFile::stepwiseReadingKeepsWhatPassed()
{
    brmtest::TempTree tree;
    // 12 archives is the value on which the rules differ: the editor refuses this line and the run
    // accepts it.
    QVERIFY(tree.file(QStringLiteral("s.ksv"), crlf(with(baseLines(), 5, "12"))));
    // Each read call takes the next line, so the calls have to follow the file's order from the
    // header on.
    SetFileReader reader(Rules::Editor);
    QCOMPARE(reader.open(tree.path(QStringLiteral("s.ksv"))), Status::Ok);
    QCOMPARE(reader.readHeader(), Status::Ok);
    bool matched = false;
    QCOMPARE(reader.readVersion(matched, nullptr), Status::Ok);
    QVERIFY(matched);
    QString dest;
    QCOMPARE(reader.readDestination(dest), Status::Ok);
    QCOMPARE(dest, QStringLiteral("/sauve"));
    int comp = 0;
    QCOMPARE(reader.readCompression(comp), Status::Ok);
    QCOMPARE(comp, 1);
    // Starts at a value the file does not hold, so an output written despite the failure would
    // show.
    int keep = 3;
    QCOMPARE(reader.readKeepCount(keep), Status::OutOfRange);
    QCOMPARE(keep, 3);
    // After a failure the number is that of the line refused.
    QCOMPARE(reader.lineNumber(), 5);

    // The run's rules take the same line, and a caller may act between lines.
    SetFileReader run(Rules::Run);
    QCOMPARE(run.open(tree.path(QStringLiteral("s.ksv"))), Status::Ok);
    QCOMPARE(run.readHeader(), Status::Ok);
    QCOMPARE(run.readVersion(matched, nullptr), Status::Ok);
    QCOMPARE(run.readDestination(dest), Status::Ok);
    QCOMPARE(run.readCompression(comp), Status::Ok);
    QCOMPARE(run.readKeepCount(keep), Status::Ok);
    QCOMPARE(keep, 12);
    QVERIFY(tree.file(QStringLiteral("s.ksv"), QByteArray())); // the file is no longer needed
    bool encrypt = true;
    QString password = QStringLiteral("x");
    QCOMPARE(run.readPassword(encrypt, password), Status::Ok);
    QVERIFY(!encrypt);
    QVERIFY(password.isEmpty());
    int empty = 0;
    bool present = false;
    QCOMPARE(run.readIncludeEmptyFolders(empty, present), Status::Ok);
    QVERIFY(present);
    QCOMPARE(empty, 1);
    DataLine line;
    QVERIFY(!run.atEnd());
    QCOMPARE(run.readDataLine(line), Status::Ok);
    // The second call replaces the first data line, so the comparison below sees the A line.
    QCOMPARE(run.readDataLine(line), Status::Ok);
    QCOMPARE(line, (DataLine{QStringLiteral("A"), QStringLiteral("/doc/photos/*.*")}));
    QVERIFY(run.atEnd());
    // Reading past the last line gives an error and not the previous line again; callers test
    // atEnd first.
    QCOMPARE(run.readDataLine(line), Status::MissingLine);
}

void tst_SetFile::missingFile()
{
    brmtest::TempTree tree;
    const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("nothing.ksv")), Rules::Editor, nullptr);
    QCOMPARE(describe(r), QStringLiteral("cannot-open@0"));
    QVERIFY(tree.folder(QStringLiteral("folder.ksv")));
    QCOMPARE(ReadSetFile(tree.path(QStringLiteral("folder.ksv")), Rules::Run, nullptr).status,
             Status::CannotOpen);
}

void tst_SetFile::oversizedFile()
{
    brmtest::TempTree tree;
    const QString path = tree.path(QStringLiteral("big.ksv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(65 * 1024 * 1024)); // sparse: cheap
    f.close();
    QCOMPARE(ReadSetFile(path, Rules::Run, nullptr).status, Status::CannotRead);
}

void tst_SetFile::passwordLineEveryCode_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("Windows-1252 form") << false;
    QTest::newRow("UTF-8 form") << true;
}

// Line 6 carries every scrambled code but CR and LF, the five codes that
// Windows-1252 leaves undefined included, and gives the password back.
void tst_SetFile::passwordLineEveryCode()
{
    QFETCH(bool, utf8);
    brmtest::TempTree tree;
    const QString path = tree.path(QStringLiteral("p.ksv"));
    QByteArray wanted;
    for (int c = 0; c < 256; ++c)
        if (c != '\r' && c != '\n')
            wanted.append(char(c));
    int written = 0;
    // Steps of 10 give 25 slices of ten codes and one of four, 254 in all. These lengths are even,
    // so KeyB is the key used throughout.
    for (qsizetype at = 0; at < wanted.size(); at += 10) {
        const QByteArray scrambled = wanted.mid(at, 10);
        const QString password = brm::FromWindows1252(mCrypt::UnscramblePassword(scrambled));
        BackupSet set = nineLineSet();
        // One Greek letter in the destination is enough to put the whole file, password line
        // included, into the UTF-8 form.
        if (utf8)
            set.Destination = QStringLiteral("/Ωmega");
        set.Encrypt = true;
        set.Password = password;
        QVERIFY(!WriteSetFile(path, set));
        const QByteArray bytes = tree.read(QStringLiteral("p.ksv"));
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), utf8);
        const QList<QByteArray> lines = bytes.split('\n');
        // Splitting at LF leaves the CR at the end of each line, and chopped(1) removes it. The
        // split cannot cut the password, as LF is not among the codes written.
        const QByteArray line6 = lines[5].chopped(1);
        // In the UTF-8 form a code becomes the character of the same number, as in Latin-1. Code
        // 80 is U+0080, written C2 80, and not the euro sign that Windows-1252 has there.
        const QByteArray expected = "1" + (utf8 ? QString::fromLatin1(scrambled).toUtf8() : scrambled);
        QCOMPARE(line6, expected);
        for (const Rules rules : {Rules::Editor, Rules::Run}) {
            const SetFileReadResult r = ReadSetFile(path, rules, nullptr);
            QCOMPARE(r.status, Status::Ok);
            QVERIFY(r.set.Encrypt);
            QCOMPARE(r.set.Password, password);
        }
        written += scrambled.size();
    }
    // 256 codes less CR and LF, so no slice was left out.
    QCOMPARE(written, 254);
}

void tst_SetFile::utf8FormWhenWindows1252CannotCarry()
{
    BackupSet set = nineLineSet();
    set.Lines.append({QStringLiteral("B"), QStringLiteral("/home/marie/Ελληνικά/*.txt")});
    QByteArray bytes;
    SetFileForm form = SetFileForm::Windows1252;
    QVERIFY(!EncodeSetFile(set, bytes, &form));
    QCOMPARE(form, SetFileForm::Utf8Bom);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Set de sauvegarde Korvane\r\n2.0.0\r\n"));
    QVERIFY(bytes.endsWith(QStringLiteral("B/home/marie/Ελληνικά/*.txt\r\n").toUtf8()));
    // The form applies to the whole file: a path that would fit Windows-1252 is written in UTF-8
    // too.
    QVERIFY(bytes.contains(QStringLiteral("X/home/marie/Été 2023/lettre.odt\r\n").toUtf8()));

    brmtest::TempTree tree;
    QVERIFY(!WriteSetFile(tree.path(QStringLiteral("g.ksv")), set));
    QCOMPARE(tree.read(QStringLiteral("g.ksv")), bytes);
    const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("g.ksv")), Rules::Editor, nullptr);
    QCOMPARE(r.status, Status::Ok);
    QCOMPARE(r.set, set);
}

void tst_SetFile::writerRefuses_data()
{
    QTest::addColumn<BackupSet>("set");
    // Each row copies this valid set and spoils a single value, so the refusal can only come from
    // that value.
    BackupSet s = nineLineSet();
    auto row = [](const char* name, BackupSet set) { QTest::newRow(name) << set; };
    { BackupSet x = s; x.Destination += "\n"; row("LF in destination", x); }
    { BackupSet x = s; x.Lines[0].Path += "\r"; row("CR in a path", x); }
    { BackupSet x = s; x.Lines[1].Type = "a"; row("lower-case type", x); }
    { BackupSet x = s; x.Lines[1].Type = ""; row("no type", x); }
    { BackupSet x = s; x.Lines[1].Type = "AB"; row("two-letter type", x); }
    { BackupSet x = s; x.CompressionIndex = 4; row("compression 4", x); }
    { BackupSet x = s; x.CompressionIndex = -2; row("compression -2", x); }
    { BackupSet x = s; x.KeepCount = 0; row("keep 0", x); }
    { BackupSet x = s; x.KeepCount = 10; row("keep 10", x); }
    { BackupSet x = s; x.IncludeEmptyFolders = 3; row("empty folders 3", x); }
    { BackupSet x = s; x.Encrypt = true; x.Password = "Ω"; row("password outside Windows-1252", x); }
    {
        // A first character that scrambles to LF.
        BackupSet x = s;
        x.Encrypt = true;
        const int c = (10 - static_cast<unsigned char>(mCrypt::KeyA()[0]) + 256) % 256;
        x.Password = QString(brm::Windows1252Char(c));
        row("password scrambled to LF", x);
    }
}

void tst_SetFile::writerRefuses()
{
    QFETCH(BackupSet, set);
    // Filled beforehand to show that a refusal leaves the caller's bytes alone.
    QByteArray bytes("untouched");
    const brm::Error e = EncodeSetFile(set, bytes);
    QCOMPARE(e.number, int(ErrSetFileUnstorable));
    QVERIFY(!e.description.isEmpty());
    QCOMPARE(bytes, QByteArray("untouched"));
    brmtest::TempTree tree;
    QCOMPARE(WriteSetFile(tree.path(QStringLiteral("r.ksv")), set).number, int(ErrSetFileUnstorable));
    // The refusal comes before the file is created, so not even an empty one is left.
    QVERIFY(!tree.exists(QStringLiteral("r.ksv")));
}

void tst_SetFile::refusedSetLeavesOldFile()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("old.ksv"), "old content"));
    BackupSet set = nineLineSet();
    set.KeepCount = 0;
    // No negation here: the call has to return an error.
    QVERIFY(WriteSetFile(tree.path(QStringLiteral("old.ksv")), set));
    QCOMPARE(tree.read(QStringLiteral("old.ksv")), QByteArray("old content"));
    // The old file is the only entry, so no temporary file stays behind either.
    QCOMPARE(tree.entries(), QStringList{QStringLiteral("old.ksv")});
}

void tst_SetFile::permissions()
{
    brmtest::TempTree tree;
    const QString path = tree.path(QStringLiteral("p.ksv"));
    BackupSet set = nineLineSet();
    QVERIFY(!WriteSetFile(path, set));
    QCOMPARE(fileMode(path), mode_t(0644));
    set.Encrypt = true;
    set.Password = QStringLiteral("secret");
    QVERIFY(!WriteSetFile(path, set));
    // The same path is written again, so the mode follows the set being saved and not the file
    // already there. Taking the password out below brings 0644 back.
    QCOMPARE(fileMode(path), mode_t(0600));
    set.Encrypt = false;
    set.Password.clear();
    QVERIFY(!WriteSetFile(path, set));
    QCOMPARE(fileMode(path), mode_t(0644));
    // A new file with a password, never readable by others.
    set.Encrypt = true;
    set.Password = QStringLiteral("secret");
    QVERIFY(!WriteSetFile(tree.path(QStringLiteral("new.ksv")), set));
    QCOMPARE(fileMode(tree.path(QStringLiteral("new.ksv"))), mode_t(0600));
    // Lists the whole folder, so a temporary file left by one of the saves would show.
    QCOMPARE(tree.entries(), (QStringList{QStringLiteral("new.ksv"), QStringLiteral("p.ksv")}));
}

void tst_SetFile::unwritableFolder()
{
    brmtest::TempTree tree;
    // The writer does not create missing parent folders; it returns an access error whose
    // description names the path.
    const brm::Error e = WriteSetFile(tree.path(QStringLiteral("no/such/folder/s.ksv")), nineLineSet());
    QCOMPARE(e.number, int(ErrSetFileAccess));
    QVERIFY(e.description.contains(QStringLiteral("no/such/folder/s.ksv")));
}

// The bundled example, its placeholders filled in as scripts/example.sh does.
void tst_SetFile::exampleSetReads()
{
    QFile in(brmtest::sourceDir() + QStringLiteral("/examples/Exemple.ksv.in"));
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(in.fileName()));
    QByteArray bytes = in.readAll();
    bytes.replace("@EXAMPLES@", "/src/examples").replace("@DESTINATION@", "/tmp/dest");
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("Exemple.ksv"), bytes));
    // The example has to give the same set under both rules, so its values must stay within what
    // each accepts, such as 1 to 9 archives to keep.
    for (const Rules rules : {Rules::Editor, Rules::Run}) {
        const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("Exemple.ksv")), rules, nullptr);
        QCOMPARE(describe(r), QStringLiteral("dest=/tmp/dest comp=1 keep=3 crypt=0 pwd= empty=1 lines="
                                             "[X]/src/examples/exemple/Lisez-moi.txt|"
                                             "[A]/src/examples/exemple/Documents/*.*|"
                                             "[B]/src/examples/exemple/Photos/*.txt"));
    }
    // Written back, it is the same file.
    QByteArray again;
    // The comparison is byte for byte, so the example must be kept exactly as the writer writes:
    // the current version, CR LF after each line, and no UTF-8 mark unless a text needs it.
    QVERIFY(!EncodeSetFile(ReadSetFile(tree.path(QStringLiteral("Exemple.ksv")), Rules::Editor, nullptr).set, again));
    QCOMPARE(again, bytes);
}

QTEST_GUILESS_MAIN(tst_SetFile)
#include "tst_setfile.moc"
