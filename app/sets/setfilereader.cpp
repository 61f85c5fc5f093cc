/*
 * Turns the bytes of a set file into typed values, under either the editor's rules or the run's.
 * open() loads and splits everything; after that every typed read takes its line from nextRaw(),
 * and all but the password's go through nextLine(), which also decodes the line and keeps its text
 * for messages. The position, the line number and the version flag carry over from call to call,
 * so a call out of order would take one line for another. ReadSetFile() runs the whole sequence
 * and stops at the first status other than Ok.
 */
#include "setfilereader.h"

#include "codepage.h"
#include "mcrypt.h"
#include "testversion.h"

#include <QFile>
#include <QStringDecoder>

#include <cmath>
#include <cstdlib>

namespace {

// A file of exactly this size, 67,108,864 bytes, still passes: both tests in open() refuse only
// what is larger.
constexpr qint64 kMaxSetFileSize = 64 * 1024 * 1024;
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Splits bytes, before any decoding: in UTF-8 the bytes of CR and LF never occur inside a longer
// character. A break ends a line and does not open one, so "a\r\nb\r\n" gives two lines, while
// "a\n\nb" gives three, the middle one empty.
QList<QByteArray> splitLines(const QByteArray& data, qsizetype from)
{
    QList<QByteArray> lines;
    qsizetype start = from;
    const qsizetype n = data.size();
    for (qsizetype i = from; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(data.mid(start, i - start));
        // CR LF is one break. Without this skip the LF would add an empty line and shift the
        // meaning of all that follow.
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(data.mid(start));
    return lines;
}

} // namespace

// Copies the characters that count into a plain number, then converts it. " 1 2.5x" becomes "12.5"
// and gives 12, the even neighbour; "-0.4" gives 0. A very long run of digits may give infinity,
// so callers test the range before they cast.
double ReadAsNumber(QStringView text)
{
    QByteArray number;
    bool digits = false, point = false;
    for (const QChar c : text) {
        if (isBlank(c))
            continue;
        // A sign counts only before anything else has been kept: "1-2" stops at the minus and
        // reads as 1.
        if ((c == u'-' || c == u'+') && number.isEmpty()) {
            number.append(char(c.unicode()));
        } else if (c >= u'0' && c <= u'9') {
            number.append(char(c.unicode()));
            digits = true;
        } else if (c == u'.' && !point) {
            number.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    // strtod is locale-bound; the text only holds "C" characters, and the
    // decimal point of the set file is always ".".
    double value = std::strtod(number.constData(), nullptr);
    value = std::nearbyint(value); // the default rounding mode: halves to even
    return value == 0 ? 0 : value; // no "-0"
}

SetFileReader::SetFileReader(Rules rules)
    : m_rules(rules)
{
}

// The state is reset first, so the object can be used again, and a failed open leaves no lines of
// an earlier file behind.
SetFileReader::Status SetFileReader::open(const QString& path)
{
    m_lines.clear();
    m_next = 0;
    m_lineNumber = 0;
    m_lineText.clear();
    m_utf8 = false;
    m_versionMatched = false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::CannotOpen;
    // Refuses a big file before reading any of it. The loop below tests again, for a file that
    // grows meanwhile or does not report its real size.
    if (file.size() > kMaxSetFileSize)
        return Status::CannotRead;
    // In pieces: read(kMaxSetFileSize + 1) would take the whole 64 MiB for any
    // file, however small.
    QByteArray data;
    char piece[16 * 1024];
    qint64 n;
    while ((n = file.read(piece, sizeof piece)) > 0) {
        if (data.size() + n > kMaxSetFileSize)
            return Status::CannotRead;
        data.append(piece, n);
    }
    // A read that broke off must not pass for a shorter but complete set.
    if (n < 0 || file.error() != QFileDevice::NoError)
        return Status::CannotRead;
    file.close();

    m_utf8 = data.startsWith(kUtf8Bom);
    m_lines = splitLines(data, m_utf8 ? kUtf8Bom.size() : 0);
    return Status::Ok;
}

bool SetFileReader::decode(const QByteArray& raw, QString& text) const
{
    if (!m_utf8) {
        text = brm::FromWindows1252(raw);
        return true;
    }
    // Stateless because each line is decoded on its own: a sequence cut short at the end of a line
    // is an error, not something to be continued by the next one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8(raw);
    return !utf8.hasError();
}

// The line number is set before the end is tested, so MissingLine names the line that was looked
// for: after three lines in a three-line file, it is 4. Clearing the text keeps a message from
// showing the previous line.
SetFileReader::Status SetFileReader::nextRaw(QByteArray& raw)
{
    m_lineNumber = int(m_next) + 1;
    m_lineText.clear();
    if (atEnd())
        return Status::MissingLine;
    raw = m_lines[m_next++];
    return Status::Ok;
}

SetFileReader::Status SetFileReader::nextLine(QString& text)
{
    QByteArray raw;
    if (const Status s = nextRaw(raw); s != Status::Ok)
        return s;
    if (!decode(raw, text))
        return Status::CannotRead;
    // Stored before the NUL test, so a line refused for its NUL can still be shown. A line that
    // does not decode leaves the text empty.
    m_lineText = text;
    // No path or number holds a NUL: the system would end the text there and
    // take another folder than the one written (line 6 holds codes, where 0
    // is one like any other, and never goes through here).
    if (m_rules == Rules::Run && text.contains(QChar(0)))
        return Status::HoldsNul;
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readHeader()
{
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s == Status::HoldsNul ? Status::BadHeader : s;
    return line == QLatin1String(kSetFileHeader) ? Status::Ok : Status::BadHeader;
}

SetFileReader::Status SetFileReader::readVersion(bool& versionMatched,
                                                 VersionConflictReporter* reporter)
{
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s;
    // Kept in the object because readIncludeEmptyFolders() decides by it whether there is a line
    // to consume. A mismatch is not a failure: the status stays Ok.
    m_versionMatched = TestVersion(line, reporter);
    versionMatched = m_versionMatched;
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readDestination(QString& destination)
{
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s;
    // An empty destination would put the archives at the root of the system.
    if (m_rules == Rules::Run && line.isEmpty())
        return Status::EmptyValue;
    destination = line;
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readCompression(int& index)
{
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s;
    // Compared as text, so "01" or " 1" gives -1 here, though the editor's rules read both as 1.
    if (m_rules == Rules::Run) {
        index = -1;
        for (int i = 0; i <= 3; ++i)
            if (line == QString::number(i))
                index = i;
        return Status::Ok;
    }
    const double n = ReadAsNumber(line);
    // The test sees the rounded value: "2.6" passes as 3, "3.5" becomes 4 and is refused, and an
    // empty line passes as 0.
    if (n < -1 || n > 3)
        return Status::OutOfRange;
    index = int(n);
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readKeepCount(int& keep)
{
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s;
    if (m_rules == Rules::Editor) {
        const double n = ReadAsNumber(line);
        if (n < 1 || n > 9)
            return Status::OutOfRange;
        keep = int(n);
        return Status::Ok;
    }
    // The run deletes archives by this number: only a plain whole number
    // counts, never what a reading as a number would make of "1e9" or "".
    QStringView digits(line);
    while (!digits.isEmpty() && isBlank(digits.front()))
        digits = digits.mid(1);
    while (!digits.isEmpty() && isBlank(digits.back()))
        digits.chop(1);
    // At most nine digits keep n below 1,000,000,000, so the sum below cannot overflow an int.
    // Leading zeros use up places but are accepted: "007" gives 7.
    if (digits.isEmpty() || digits.size() > 9)
        return Status::OutOfRange;
    int n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return Status::OutOfRange;
        n = n * 10 + (c.unicode() - u'0');
    }
    if (n < 1 || n > kMaxRunKeepCount)
        return Status::OutOfRange;
    keep = n;
    return Status::Ok;
}

// Takes the raw line from nextRaw(), not nextLine(), so the password's line never reaches
// m_lineText or the NUL test. Both forms are brought down to the same run of codes before
// unscrambling.
SetFileReader::Status SetFileReader::readPassword(bool& encrypt, QString& password)
{
    QByteArray raw;
    if (const Status s = nextRaw(raw); s != Status::Ok)
        return s;
    QByteArray codes;
    bool off = false;
    if (m_utf8) {
        QString text;
        if (!decode(raw, text))
            return Status::CannotRead;
        off = text.startsWith(u'0');
        // The UTF-8 form writes each scrambled code as the character of that
        // number, U+0000 to U+00FF.
        for (qsizetype i = 1; i < text.size(); ++i) {
            // Tested even when the first character turns encryption off, so such a line fails as a
            // whole in either case.
            if (text[i].unicode() > 0xFF)
                return Status::CannotRead;
            codes.append(char(text[i].unicode()));
        }
    } else {
        off = raw.startsWith('0');
        codes = raw.mid(1);
    }
    // The outputs are assigned only from here on, once nothing can fail any more.
    if (off) {
        encrypt = false;
        password.clear();
    } else {
        encrypt = true;
        password = brm::FromWindows1252(mCrypt::UnscramblePassword(codes));
    }
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readIncludeEmptyFolders(int& value, bool& present)
{
    // Nothing is consumed, so the next line read is taken as the first data line; reading it here
    // would swallow that one.
    if (!m_versionMatched) {
        present = false;
        value = 0;
        return Status::Ok;
    }
    QString line;
    if (const Status s = nextLine(line); s != Status::Ok)
        return s;
    const double n = ReadAsNumber(line);
    if (m_rules == Rules::Editor) {
        if (n < 0 || n > 2)
            return Status::OutOfRange;
        value = int(n);
    } else {
        // Any value that rounds to something other than 0 counts as 1: "-1" gives 1, "0.4" gives
        // 0.
        value = n != 0 ? 1 : 0;
    }
    present = true;
    return Status::Ok;
}

SetFileReader::Status SetFileReader::readDataLine(DataLine& line)
{
    QString text;
    if (const Status s = nextLine(text); s != Status::Ok)
        return s;
    // The first character, not the first UTF-16 unit: a path that starts with a
    // character beyond U+FFFF must not be cut inside its surrogate pair.
    const qsizetype typeLength =
        text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    QString type = text.left(typeLength);
    // Only the type is replaced; the character it came from is gone from the path all the same.
    // "Z/home" gives type "B" and path "/home", and a lowercase "x" becomes "B" too.
    if (m_rules == Rules::Editor && type != u"X" && type != u"A")
        type = QStringLiteral("B");
    line.Type = type;
    line.Path = text.mid(typeLength);
    return Status::Ok;
}

SetFileReadResult ReadSetFile(const QString& path, SetFileReader::Rules rules,
                              VersionConflictReporter* reporter)
{
    using Status = SetFileReader::Status;
    SetFileReadResult r;
    SetFileReader reader(rules);
    BackupSet& set = r.set;
    // Records the outcome of a step and returns true when reading must stop.
    auto done = [&](Status s) {
        r.status = s;
        r.line = reader.lineNumber();
        r.lineText = reader.lineText();
        return s != Status::Ok;
    };
    // The operands run from left to right and stop at the first true one, so their order is the
    // file's order. The readers write straight into r.set, which is why the values before a
    // failure survive in the result.
    if (done(reader.open(path)) || done(reader.readHeader())
        || done(reader.readVersion(r.versionMatched, reporter))
        || done(reader.readDestination(set.Destination))
        || done(reader.readCompression(set.CompressionIndex))
        || done(reader.readKeepCount(set.KeepCount))
        || done(reader.readPassword(set.Encrypt, set.Password))
        || done(reader.readIncludeEmptyFolders(set.IncludeEmptyFolders, r.line7Present)))
        return r;
    set.Lines.clear();
    while (!reader.atEnd()) {
        DataLine line;
        if (done(reader.readDataLine(line)))
            return r;
        set.Lines.append(line);
    }
    r.status = Status::Ok;
    r.line = reader.lineNumber();
    return r;
}
