// Feeds any bytes to a set-file reader (the editor's or the run's rules, chosen
// at build time by KORVANE_FUZZ_RULES) and checks what comes out: no crash, a
// known status, values within what those rules promise, and for the editor a
// set that the writer takes and that reads back the same.
#include "fuzzinput.h"

#include "setfilereader.h"
#include "setfilewriter.h"
#include "testversion.h"

#include <QStringList>

namespace {

using Rules = SetFileReader::Rules;
using Status = SetFileReader::Status;

constexpr Rules kRules = Rules::KORVANE_FUZZ_RULES;

class CountingReporter : public VersionConflictReporter
{
public:
    void reportVersionConflict(const QString& message, const QString& found) override
    {
        ++calls;
        FUZZ_EXPECT(message.contains(found), found);
    }
    int calls = 0;
};

// Control characters shown as \u{N}, so that the text survives a terminal.
QString shown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out;
}

QString describe(const SetFileReadResult& r)
{
    QStringList lines;
    for (const DataLine& l : r.set.Lines)
        lines << u'[' + shown(l.Type) + u']' + shown(l.Path);
    return QStringLiteral("status=%1 line=%2 dest=%3 comp=%4 keep=%5 crypt=%6 pwd=%7 empty=%8 lines=%9")
        .arg(int(r.status))
        .arg(r.line)
        .arg(shown(r.set.Destination))
        .arg(r.set.CompressionIndex)
        .arg(r.set.KeepCount)
        .arg(r.set.Encrypt ? 1 : 0)
        .arg(shown(r.set.Password))
        .arg(r.set.IncludeEmptyFolders)
        .arg(lines.join(u'|'));
}

bool knownStatus(Status s)
{
    switch (s) {
    case Status::Ok:
    case Status::CannotOpen:
    case Status::CannotRead:
    case Status::MissingLine:
    case Status::BadHeader:
    case Status::OutOfRange:
    case Status::HoldsNul:
    case Status::EmptyValue:
        return true;
    }
    return false;
}

SetFileReadResult read(const QString& path, Rules rules, int* conflicts = nullptr)
{
    CountingReporter reporter;
    SetFileReadResult r = ReadSetFile(path, rules, &reporter);
    FUZZ_EXPECT(knownStatus(r.status), describe(r));
    // The conflict is shown once, and only when the version line was read and differs.
    FUZZ_EXPECT(reporter.calls <= 1, describe(r));
    if (r.versionMatched)
        FUZZ_EXPECT(reporter.calls == 0, describe(r));
    if (conflicts)
        *conflicts = reporter.calls;
    return r;
}

void checkEditor(const SetFileReadResult& r)
{
    const BackupSet& s = r.set;
    if (r.status == Status::HoldsNul || r.status == Status::EmptyValue)
        fuzz::Fail("the editor's rules take any text", describe(r));
    if (r.status != Status::Ok)
        return;
    FUZZ_EXPECT(s.CompressionIndex >= -1 && s.CompressionIndex <= 3, describe(r));
    FUZZ_EXPECT(s.KeepCount >= 1 && s.KeepCount <= 9, describe(r));
    FUZZ_EXPECT(s.IncludeEmptyFolders >= 0 && s.IncludeEmptyFolders <= 2, describe(r));
    FUZZ_EXPECT(r.line7Present == r.versionMatched, describe(r));
    FUZZ_EXPECT(s.Encrypt || s.Password.isEmpty(), describe(r));
    for (const DataLine& l : s.Lines)
        FUZZ_EXPECT(l.Type == u"X" || l.Type == u"A" || l.Type == u"B", describe(r));

    // Whatever the editor accepted, it can save, and the saved file reads back
    // as the same set.
    QByteArray bytes;
    const brm::Error e = EncodeSetFile(s, bytes);
    FUZZ_EXPECT(!e, describe(r) + QStringLiteral(" refused: ") + e.description);
    const QString again = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           size_t(bytes.size()), "saved");
    int conflicts = -1;
    const SetFileReadResult back = read(again, Rules::Editor, &conflicts);
    FUZZ_EXPECT(back.status == Status::Ok && back.versionMatched && conflicts == 0,
                describe(back));
    FUZZ_EXPECT(back.set == s, describe(r) + QStringLiteral(" / ") + describe(back));
}

void checkRun(const SetFileReadResult& r, const QString& path)
{
    const BackupSet& s = r.set;
    // The run's only range is the keep count's.
    if (r.status == Status::OutOfRange)
        FUZZ_EXPECT(r.line == 5, describe(r));
    if (r.status == Status::EmptyValue)
        FUZZ_EXPECT(r.line == 3, describe(r));
    if (r.status == Status::HoldsNul)
        FUZZ_EXPECT(r.line != 6 && r.line != 1 && r.lineText.contains(QChar(0)), describe(r));
    if (r.status != Status::Ok)
        return;
    FUZZ_EXPECT(s.CompressionIndex >= -1 && s.CompressionIndex <= 3, describe(r));
    FUZZ_EXPECT(s.KeepCount >= 1 && s.KeepCount <= kMaxRunKeepCount, describe(r));
    FUZZ_EXPECT(!s.Destination.isEmpty() && !s.Destination.contains(QChar(0)), describe(r));
    for (const DataLine& l : s.Lines)
        FUZZ_EXPECT(!l.Type.contains(QChar(0)) && !l.Path.contains(QChar(0)), describe(r));
    FUZZ_EXPECT(s.IncludeEmptyFolders == 0 || s.IncludeEmptyFolders == 1, describe(r));
    FUZZ_EXPECT(r.line7Present == r.versionMatched, describe(r));
    FUZZ_EXPECT(s.Encrypt || s.Password.isEmpty(), describe(r));
    // The type is one character (a surrogate pair is one), or none.
    for (const DataLine& l : s.Lines)
        FUZZ_EXPECT(l.Type.size() <= 1 || (l.Type.size() == 2 && l.Type[0].isHighSurrogate()
                                           && l.Type[1].isLowSurrogate()),
                    describe(r));

    // Where the editor accepts the same file, both read the same texts (the
    // run's refusals aside).
    const SetFileReadResult e = read(path, Rules::Editor);
    if (e.status != Status::Ok)
        return;
    FUZZ_EXPECT(e.set.Destination == s.Destination && e.set.Encrypt == s.Encrypt
                    && e.set.Password == s.Password && e.set.Lines.size() == s.Lines.size(),
                describe(r) + QStringLiteral(" / ") + describe(e));
    for (qsizetype i = 0; i < s.Lines.size(); ++i)
        FUZZ_EXPECT(e.set.Lines[i].Path == s.Lines[i].Path, describe(r) + QStringLiteral(" / ") + describe(e));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WorkFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(data, size);
    const SetFileReadResult r = read(path, kRules);
    FUZZ_EXPECT(r.line >= 1, describe(r));
    if (kRules == Rules::Editor)
        checkEditor(r);
    else
        checkRun(r, path);
    return 0;
}
