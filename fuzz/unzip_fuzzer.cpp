// Feeds any bytes, as an archive file, to the unzip library: validation and
// listing (KORVANE_FUZZ_EXTRACT unset), or listing, test and extraction into a
// fresh folder (KORVANE_FUZZ_EXTRACT set). Besides the sanitizers' checks, it
// holds the library to its interface: known result codes, callbacks given
// NUL-terminated UTF-8 texts of the length they say, a password buffer as large as
// announced, and after an extraction nothing outside the folder, no temporary
// file left, no link pointing out and no more bytes than the entries declare.
// A test is made twice, the second time with a service callback as slow as a
// caller across the bus (the library then reads entries ahead on a thread):
// both must give the same code and the same messages.
#include "fuzzinput.h"

#include "brmuz320.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

#ifdef KORVANE_FUZZ_EXTRACT
constexpr bool kExtract = true;
#else
constexpr bool kExtract = false;
#endif

const char kPassword[] = "motdepasse";

bool knownResult(int32_t r)
{
    switch (r) {
    case BRMUZ_OK: case BRMUZ_WARN: case BRMUZ_ERR: case BRMUZ_BADERR: case BRMUZ_MEM:
    case BRMUZ_NOZIP: case BRMUZ_FIND: case BRMUZ_BOMB: case BRMUZ_DISK: case BRMUZ_EOF:
    case BRMUZ_CTRLC: case BRMUZ_UNSUP: case BRMUZ_BADPWD:
        return true;
    }
    return false;
}

// What the callbacks saw during one call.
struct Seen
{
    int messages = 0;
    uint64_t declared = 0;   // sum of the listed sizes
    bool sizeUnknown = false; // a size was clamped to 32 bits
    int passwordAsks = 0;
    int asksForThisEntry = 0; // since the last service call, which starts each entry
    uint32_t replaceAnswer = BRMUZ_OVERWRITE_ALL;
    bool slowService = false;
    std::string printed;
} g_seen;

// Every text must be real UTF-8; KORVANE_FUZZ_STRICT_UTF8=0 lets other
// faults be looked for while that one is being mended.
const bool g_strictUtf8 = qEnvironmentVariable("KORVANE_FUZZ_STRICT_UTF8") != QLatin1String("0");
// KORVANE_FUZZ_VERBOSE=1 shows the library's messages, to see what an input does.
const bool g_verbose = qEnvironmentVariableIntValue("KORVANE_FUZZ_VERBOSE") != 0;

// A text handed to a callback: NUL-terminated, and when length is given, that
// many bytes readable before the NUL (an archive comment may hold NULs).
void checkText(const char* text, const char* what, qsizetype length = -1)
{
    FUZZ_EXPECT(text != nullptr, QString::fromLatin1(what));
    const size_t n = std::strlen(text);
    if (length >= 0) {
        FUZZ_EXPECT(n <= size_t(length) && text[length] == '\0', QString::fromLatin1(what));
        volatile char sum = 0;
        for (qsizetype i = 0; i < length; ++i)
            sum = char(sum + text[i]);
    }
    if (!g_strictUtf8)
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(QByteArrayView(text, qsizetype(n)));
    FUZZ_EXPECT(!utf8.hasError(), QString::fromLatin1(what) + QStringLiteral(": ") + decoded);
}

int32_t onPrint(const char* text, uint32_t count)
{
    checkText(text, "print", qsizetype(count));
    g_seen.printed.append(text, count);
    if (g_verbose)
        std::fwrite(text, 1, count, stderr);
    return int32_t(count);
}

void onSound() {}

int32_t onReplace(const char* name)
{
    checkText(name, "replace");
    return int32_t(g_seen.replaceAnswer);
}

int32_t onPassword(char* buffer, int32_t size, const char* prompt, const char* name)
{
    checkText(prompt, "password prompt");
    checkText(name, "password name");
    FUZZ_EXPECT(buffer && size > int32_t(sizeof kPassword), QString::number(size));
    ++g_seen.passwordAsks;
    FUZZ_EXPECT(++g_seen.asksForThisEntry <= 3, QString::fromUtf8(name));
    // The whole buffer must be ours to write.
    std::memset(buffer, 'x', size_t(size));
    std::memcpy(buffer, kPassword, sizeof kPassword);
    return 0;
}

void onMessage(uint32_t packedSize, uint32_t size, int16_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t, char flag, const char* name, const char* method, uint32_t, char encryption)
{
    checkText(name, "message name");
    if (g_verbose)
        std::fprintf(stderr, "%u %u %s %s\n", packedSize, size, method, name);
    checkText(method, "message method");
    FUZZ_EXPECT(flag == 't' || flag == 'b', QString(QChar::fromLatin1(flag)));
    FUZZ_EXPECT(encryption == 'E' || encryption == ' ', QString(QChar::fromLatin1(encryption)));
    ++g_seen.messages;
    if (size == 0xFFFFFFFF)
        g_seen.sizeUnknown = true;
    g_seen.declared += size;
}

int32_t onService(const char* text, uint32_t number)
{
    checkText(text, "service", qsizetype(number));
    g_seen.asksForThisEntry = 0;
    if (g_seen.slowService)
        std::this_thread::sleep_for(std::chrono::microseconds(80));
    return 0;
}

BrmUnzipCallbacks callbacks()
{
    BrmUnzipCallbacks c {};
    c.print = onPrint;
    c.sound = onSound;
    c.replace = onReplace;
    c.password = onPassword;
    c.message = onMessage;
    c.service = onService;
    return c;
}

int32_t unzip(BrmUnzipOptions& o, BrmUnzipCallbacks& c)
{
    const int32_t r = Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &o, &c);
    FUZZ_EXPECT(knownResult(r), QString::number(r));
    return r;
}

// FNV-1a: the options of an extraction follow from the input, so that a
// crash replays with the same ones.
uint32_t hashOf(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// Whether the link target, relative to the link's folder (itself relative
// to the extraction folder), stays inside the extraction folder.
bool targetStaysInside(const QString& linkFolder, const QString& target)
{
    if (target.startsWith(u'/'))
        return false;
    int depth = 0;
    const QString joined = linkFolder + u'/' + target;
    for (const QString& part : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (--depth < 0)
                return false;
        } else if (part != u".") {
            ++depth;
        }
    }
    return true;
}

// Checks what an extraction left in the work folder.
void checkExtraction(const QString& work, const QString& folder, bool checkSizes, uint64_t declared)
{
    QSet<QString> top;
    for (const QString& name : QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        top.insert(name);
    top.remove(QStringLiteral("input"));
    top.remove(QStringLiteral("config"));
    top.remove(QStringLiteral("out"));
    FUZZ_EXPECT(top.isEmpty(), QStringList(top.values()).join(u' '));

    uint64_t written = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        FUZZ_EXPECT(!info.fileName().startsWith(QStringLiteral(".brmuz-")), relative);
        if (info.isSymLink()) {
            char raw[4096];
            const ssize_t n = ::readlink(QFile::encodeName(info.filePath()).constData(), raw, sizeof raw);
            FUZZ_EXPECT(n >= 0, relative);
            const QString text = QFile::decodeName(QByteArray(raw, n));
            FUZZ_EXPECT(targetStaysInside(QFileInfo(relative).path(), text), relative + QStringLiteral(" -> ") + text);
            written += uint64_t(n);
        } else if (info.isFile()) {
            written += uint64_t(info.size());
        }
    }
    if (checkSizes)
        FUZZ_EXPECT(written <= declared, QStringLiteral("%1 bytes written, %2 declared").arg(written).arg(declared));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::WorkFolder();
    // Listings show local times; make them the same everywhere.
    ::setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::WriteInput(data, size);
    const QByteArray nativePath = QFile::encodeName(path);

    if (!kExtract) {
        const int32_t all = Wiz_Validate(nativePath.constData(), 1);
        FUZZ_EXPECT(all == 0 || all == 1 || all == 3 || all == 9 || all == 12 || all == BRMUZ_MEM,
                    QString::number(all));
        const int32_t simple = Wiz_Validate(nativePath.constData(), 0);
        FUZZ_EXPECT(simple == ((all == 0 || all == 1) ? 0 : 9), QString::number(simple));
    }

    // The listing, through the message callback, then as printed text.
    BrmUnzipOptions o {};
    o.list = 1;
    o.archivePath = nativePath.constData();
    o.extractFolder = "";
    g_seen = Seen();
    BrmUnzipCallbacks c = callbacks();
    const int32_t listed = unzip(o, c);
    if (listed == BRMUZ_OK)
        FUZZ_EXPECT(c.numMembers == uint32_t(g_seen.messages),
                    QStringLiteral("%1 members, %2 messages").arg(c.numMembers).arg(g_seen.messages));
    const uint64_t declared = g_seen.declared;
    const bool sizeUnknown = g_seen.sizeUnknown;

    if (!kExtract) {
        BrmUnzipCallbacks printed = callbacks();
        printed.message = nullptr;
        unzip(o, printed);
        return 0;
    }

    const uint32_t h = hashOf(data, size);
    BrmUnzipOptions t {};
    t.test = 1;
    t.quietLevel = int32_t(h % 3);
    t.archivePath = nativePath.constData();
    t.extractFolder = "";
    g_seen = Seen();
    BrmUnzipCallbacks tc = callbacks();
    const int32_t tested = unzip(t, tc);
    const std::string testPrinted = g_seen.printed;
    g_seen = Seen();
    g_seen.slowService = true;
    BrmUnzipCallbacks slow = callbacks();
    FUZZ_EXPECT(unzip(t, slow) == tested, QStringLiteral("slow caller: another code than %1").arg(tested));
    FUZZ_EXPECT(g_seen.printed == testPrinted,
                QStringLiteral("slow caller: other messages\n--- fast caller\n%1--- slow caller\n%2")
                    .arg(QString::fromStdString(testPrinted), QString::fromStdString(g_seen.printed)));

    const QString work = fuzz::WorkFolder();
    const QString folder = work + QStringLiteral("/out");
    QDir(folder).removeRecursively();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    BrmUnzipOptions x {};
    x.useFolderNames = (h >> 2) & 1 ? 0 : 1;
    x.overwrite = 1;
    x.crToCrlf = (h >> 3) & 1;
    x.spacesToUnderscores = (h >> 4) & 1;
    x.caseSensitive = (h >> 5) & 1;
    x.archivePath = nativePath.constData();
    x.extractFolder = nativeFolder.constData();
    BrmUnzipCallbacks xc = callbacks();
    g_seen = Seen();
    g_seen.slowService = (h >> 9) & 1;
    unzip(x, xc);
    checkExtraction(work, folder, !x.crToCrlf && !sizeUnknown && listed == BRMUZ_OK, declared);

    // Once more over what is there, asking before each file is replaced.
    if ((h >> 6) & 1) {
        x.overwrite = 0;
        x.promptToOverwrite = 1;
        const uint32_t answers[] = {BRMUZ_DO_NOT_OVERWRITE, BRMUZ_OVERWRITE_THIS, BRMUZ_OVERWRITE_ALL,
                                    BRMUZ_OVERWRITE_NONE};
        g_seen = Seen();
        g_seen.replaceAnswer = answers[(h >> 7) & 3];
        BrmUnzipCallbacks again = callbacks();
        unzip(x, again);
        checkExtraction(work, folder, false, 0);
    }
    return 0;
}
