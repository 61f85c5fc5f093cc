#pragma once

#include "backupset.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

class VersionConflictReporter;

/// "Read as a number": the decimal number at the start of the text, blanks
/// (spaces and tabs) ignored wherever they are, reading stopping at the first
/// character that cannot continue it (an optional sign, digits, one decimal
/// point and more digits). A text without a number reads as 0. A fraction is
/// rounded to the nearest integer, halves to the even one, so the result is
/// always a whole number (possibly beyond any integer type: check its range).
double ReadAsNumber(QStringView text);

/// Set file line 1.
inline constexpr char kSetFileHeader[] = "Set de sauvegarde Korvane";

/// The largest keep count a run takes: generation numbers have two digits.
inline constexpr int kMaxRunKeepCount = 99;

/// Reads a backup set file one line at a time, applying the rules of one of its
/// two readers. The caller calls the read functions in the file's order:
///
///   open, readHeader (1), readVersion (2), readDestination (3),
///   readCompression (4), readKeepCount (5), readPassword (6),
///   readIncludeEmptyFolders (7), then readDataLine until atEnd (8 to end).
///
/// Each call consumes the next line, so the caller can act between lines and
/// keep what it applied when a later line fails: the editor puts each value
/// into its controls as it comes; the run sets the compression level before the
/// rotation, rotates between lines 5 and 6, and reads lines 6 and 7 after.
///
/// The file is read whole and closed by open(); both forms are accepted:
/// Windows-1252, and UTF-8 behind a byte-order mark. Lines end with CR LF, LF
/// or CR. Line 6 is taken as codes, never through a conversion that could
/// change one. A value is only given out when its line passed; on failure the
/// output arguments are left untouched.
class SetFileReader
{
public:
    enum class Rules {
        Editor, ///< the editor's: numbers checked against the controls' ranges,
                ///< data lines made "X", "A" or "B"
        Run     ///< the run's: compression compared as text, keep count a whole
                ///< number from 1 to 99, data lines kept as they stand; no NUL
                ///< in any line but 6, no empty destination
    };

    enum class Status {
        Ok,
        CannotOpen,  ///< the file cannot be opened
        CannotRead,  ///< it cannot be read, is too big, or its text is not valid in its form
        MissingLine, ///< the file ends before a line that must be there
        BadHeader,   ///< line 1 is not kSetFileHeader
        OutOfRange,  ///< a number outside what the rules accept
        HoldsNul,    ///< the run's rules: a line other than 6 holds a NUL character
        EmptyValue   ///< the run's rules: the destination line is empty
    };

    explicit SetFileReader(Rules rules);

    Rules rules() const { return m_rules; }

    /// Reads the whole file (at most 64 MiB) and closes it.
    Status open(const QString& path);

    /// Line 1: must be exactly kSetFileHeader, else BadHeader.
    Status readHeader();

    /// Line 2: passed to TestVersion (the conflict goes to reporter, which may
    /// be null). versionMatched tells whether line 7 exists.
    Status readVersion(bool& versionMatched, VersionConflictReporter* reporter);

    /// Line 3, unchanged. Run: an empty line is EmptyValue.
    Status readDestination(QString& destination);

    /// Line 4. Editor: read as a number, -1 to 3 accepted, else OutOfRange.
    /// Run: "0", "1", "2" or "3" exactly give that index, any other text -1.
    Status readCompression(int& index);

    /// Line 5. Editor: read as a number, 1 to 9, else OutOfRange.
    /// Run: decimal digits alone (blanks around them allowed) of a whole
    /// number from 1 to kMaxRunKeepCount, else OutOfRange: an empty line, a
    /// sign, a fraction or an exponent is no keep count.
    Status readKeepCount(int& keep);

    /// Line 6: a first character "0" means no encryption (password emptied);
    /// any other first character, or an empty line, means encryption with the
    /// unscrambled text from the second character. CannotRead when the UTF-8
    /// form holds a character above U+00FF there.
    Status readPassword(bool& encrypt, QString& password);

    /// Line 7, only when readVersion matched; otherwise no line is consumed,
    /// present is false and value 0. Read as a number. Editor: 0, 1 or 2
    /// (undetermined), else OutOfRange. Run: 1 for any non-zero number, else 0.
    Status readIncludeEmptyFolders(int& value, bool& present);

    /// True when every line has been read.
    bool atEnd() const { return m_next >= m_lines.size(); }

    /// One data line: the first character is the type, the rest the path.
    /// Editor: "X" and "A" kept, any other first character (or none) gives
    /// "B". Run: the type is the first character as it stands (empty for an
    /// empty line).
    Status readDataLine(DataLine& line);

    /// The number (from 1) of the line read or looked for last; 0 before any.
    int lineNumber() const { return m_lineNumber; }
    /// The text of that line as read (empty before any, and for line 6,
    /// which holds a secret): what a message about a refused line shows.
    QString lineText() const { return m_lineText; }
    /// True when the file is in the UTF-8 form.
    bool isUtf8() const { return m_utf8; }

private:
    Status nextLine(QString& text);
    Status nextRaw(QByteArray& raw);
    bool decode(const QByteArray& raw, QString& text) const;

    Rules m_rules;
    bool m_utf8 = false;
    bool m_versionMatched = false;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
    int m_lineNumber = 0;
    QString m_lineText;
};

/// What ReadSetFile gives back.
struct SetFileReadResult
{
    SetFileReader::Status status = SetFileReader::Status::CannotOpen;
    /// The line that failed (0 when the file could not be opened), and its text.
    int line = 0;
    QString lineText;
    bool versionMatched = false;
    bool line7Present = false;
    /// The values of the lines read before the failure, or all of them.
    BackupSet set;
};

/// Reads a whole set file with one reader's rules, in the file's order.
SetFileReadResult ReadSetFile(const QString& path, SetFileReader::Rules rules,
                              VersionConflictReporter* reporter);
