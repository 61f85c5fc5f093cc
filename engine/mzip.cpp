/*
 * Runs one zip job through a C library whose callbacks carry no job argument, so the job being
 * served is kept in file-wide state. RunZip opens a JobScope, binds the entry points, hands over
 * callbacks and options, and then makes the archive call. During that call the library calls back
 * into the On functions, which raise events on the current job and turn its answers into return
 * codes or buffer contents. Callbacks and options must be set before the archive call.
 */
#include "mzip.h"

#include "casynczip.h"
#include "sharedlibrary.h"
#include "tarnellog.h"

#include <tarnelcontract.h>

#include <brmz320.h>

#include <QDir>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mZip {
namespace {

// Set and cleared by JobScope alone; the callbacks read it to find their job, and InLibraryCall
// tests it.
cAsyncZip* CurrentZipJob = nullptr;
// Once a password request is refused, later requests of the same job are refused without asking
// again.
bool ZipPasswordRefused = false;

struct ZipEntryPoints
{
    decltype(&ZpInit) Init;
    decltype(&ZpSetOptions) SetOptions;
    decltype(&ZpGetOptions) GetOptions;
    decltype(&ZpArchive) Archive;
    decltype(&ZpSetFinalCheck) SetFinalCheck; // null when the library has none
    decltype(&ZpArchiveList) ArchiveList;     // null when the library has only the block
};

SharedLibrary& ZipLibrary()
{
    static SharedLibrary library("libbrmz320.so");
    return library;
}

// Runs for every job, but the library stays loaded after a success, so later calls only look the
// symbols up again.
bool BindZipLibrary(ZipEntryPoints* entries, QString* why)
{
    static const char* const symbols[] = {"ZpInit", "ZpSetOptions", "ZpGetOptions", "ZpArchive", nullptr};
    void* found[4];
    if (!ZipLibrary().Bind(symbols, found, why))
        return false;
    // The indexes follow the order of the symbols list; changing one without the other would cast
    // an entry point to the wrong signature.
    entries->Init = reinterpret_cast<decltype(&ZpInit)>(found[0]);
    entries->SetOptions = reinterpret_cast<decltype(&ZpSetOptions)>(found[1]);
    entries->GetOptions = reinterpret_cast<decltype(&ZpGetOptions)>(found[2]);
    entries->Archive = reinterpret_cast<decltype(&ZpArchive)>(found[3]);
    // Find needs the handle that Bind opened, so the optional entry points come after it, and
    // their absence is no failure.
    entries->SetFinalCheck = reinterpret_cast<decltype(&ZpSetFinalCheck)>(ZipLibrary().Find("ZpSetFinalCheck"));
    entries->ArchiveList = reinterpret_cast<decltype(&ZpArchiveList)>(ZipLibrary().Find("ZpArchiveList"));
    return true;
}

// Texts shorter than 2 bytes or of 32000 bytes and more are dropped whole, not cut.
int32_t OnPrint(const char* text, uint32_t count)
{
    if (!CurrentZipJob || !text || count < 2 || count >= 32000)
        return 0;
    // The message ends with one NUL character: the run window counts on it.
    QString message = QString::fromUtf8(text, qsizetype(count)) + QChar(u'\0');
    CurrentZipJob->RaiseProgress(SlashesToBackslashes(message));
    return 0;
}

int32_t OnService(const char* text, uint32_t number)
{
    // The sum is made in 64 bits so that the largest 32-bit number does not wrap to 0. A number of
    // 10 allows 11 bytes, and 5000 allows 4097.
    if (!CurrentZipJob)
        return 0;
    // Up to the first zero byte, at most number + 1 bytes and at most 4,097.
    const qsizetype limit = qsizetype(std::min<quint64>(quint64(number) + 1, 4097));
    qsizetype length = 0;
    if (text) {
        while (length < limit && text[length] != '\0')
            ++length;
    }
    const QString message = QString::fromUtf8(text, length);
    // The number is the size of the file about to be added.
    return CurrentZipJob->RaiseCancel(message, number) ? 1 : 0;
}

int32_t OnFinalCheck()
{
    // Every Cancel answer is in before the archive takes its place: a stop
    // answered to the last files' events still stops the job.
    return CurrentZipJob && CurrentZipJob->WaitForStop() ? 1 : 0;
}

// Returns 0 with the password in the buffer, or 1 for none. A password of spaces only counts as a
// refusal.
int32_t OnPassword(char* buffer, int32_t size, const char* /*prompt*/, const char* /*name*/)
{
    if (!CurrentZipJob || ZipPasswordRefused)
        return 1;
    QString password;
    bool cancel = false;
    CurrentZipJob->RaisePasswordRequest(password, cancel);
    password = TrimSpaces(password);
    if (password.isEmpty() || cancel) {
        ZipPasswordRefused = true;
        return 1;
    }
    return WritePassword(buffer, size, password) ? 0 : 1;
}

// The answer travels in the buffer, as the return value is 1 on every path. Clear wins over cancel
// and over any text; an empty or cancelled answer leaves the buffer as the library filled it.
int32_t OnComment(char* buffer)
{
    if (!CurrentZipJob || !buffer)
        return 1;
    QString comment;
    bool cancel = false;
    bool clear = false;
    CurrentZipJob->RaiseCommentRequest(comment, cancel, clear);
    comment = TrimSpaces(comment);
    if (clear) {
        std::memset(buffer, 0, BRMZ_COMMENT_BUFFER);
    } else if (!comment.isEmpty() && !cancel) {
        std::memset(buffer, 0, BRMZ_COMMENT_BUFFER);
        // One byte less than the buffer, so the zero fill above leaves a terminator.
        const QByteArray bytes = FitUtf8(comment, BRMZ_COMMENT_BUFFER - 1);
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    }
    return 1;
}

} // namespace

QByteArray FitUtf8(const QString& text, qsizetype limit)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = std::max<qsizetype>(limit, 0);
    // The byte at end is the first one dropped. While it is a continuation byte, the cut lies
    // inside a character and moves back. With "aé" (61 C3 A9) and limit 2, end goes from 2 to 1
    // and "a" remains.
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

QString TrimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// With size 10 at most 9 bytes are written, and with 256 or more at most 255. A size of 1 leaves
// room for the terminator alone and still returns true.
bool WritePassword(char* buffer, int32_t size, const QString& password)
{
    if (!buffer || size < 1)
        return false;
    std::memset(buffer, 0, size_t(std::min(size, 256)));
    QByteArray bytes = FitUtf8(password, std::min(255, size - 1));
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
    // Overwrites this function's UTF-8 copy of the password before its memory is released.
    bytes.fill('\0');
    return true;
}

// The job is made current before BeginEvents runs.
JobScope::JobScope(cAsyncZip* job)
{
    CurrentZipJob = job;
    ZipPasswordRefused = false;
    if (job)
        job->BeginEvents();
}

JobScope::~JobScope()
{
    CurrentZipJob = nullptr;
}

bool InLibraryCall()
{
    return CurrentZipJob != nullptr;
}

BrmZipCallbacks Callbacks()
{
    return BrmZipCallbacks{&OnPrint, &OnComment, &OnPassword, &OnService};
}

BrmZipFinalCheck FinalCheck()
{
    return &OnFinalCheck;
}

QString SlashesToBackslashes(const QString& text)
{
    return QDir::toNativeSeparators(text);
}

int RunZip(cAsyncZip* job)
{
    // Opened first, so every return below, early ones included, clears the current job.
    JobScope scope(job);

    const QString basePath = job->BasePath();
    const bool hasBasePath = !TrimSpaces(basePath).isEmpty();
    if (hasBasePath && !QDir::setCurrent(basePath)) {
        qCDebug(lcTarnel) << "BasePath cannot be made current:" << basePath;
        return tarnel::ResultBasePathNotFound;
    }

    ZipEntryPoints zip{};
    QString why;
    if (!BindZipLibrary(&zip, &why)) {
        qCDebug(lcTarnel) << "zip library not loaded:" << why;
        return tarnel::ResultLibraryNotLoaded;
    }
    // A copy of the list shares its names: a client changing the job's list
    // while the call runs changes nothing the library reads.
    const QList<QByteArray> specs = job->FileSpecNames();
    // Must precede the filling of the list: the block form has a fixed number of slots, and the
    // loop does not check them.
    if (specs.size() > (zip.ArchiveList ? tarnel::MaxFileSpecs : tarnel::MaxBlockFileSpecs))
        return tarnel::ResultTooManyFileSpecs;

    const BrmZipCallbacks callbacks = Callbacks();
    zip.Init(&callbacks);
    if (zip.SetFinalCheck)
        zip.SetFinalCheck(FinalCheck());

    BrmZipOptions options = job->Options();
    // A named local, because options keeps only a pointer into it; it has to live until the
    // archive call returns.
    const QByteArray rootFolder = hasBasePath ? basePath.toUtf8() : QByteArray();
    options.date = "";
    options.rootFolder = rootFolder.constData();
    options.tempFolder = "";
    zip.SetOptions(&options);

    // The names, then one empty text; the block form has 1024 slots. The
    // library only reads them.
    static char emptyName[] = "";
    const size_t count = size_t(specs.size());
    // Every slot starts as the empty text, so the end mark is in place before the names go in.
    // Three names take 4 slots in the list form; the block form gets its full size however few
    // there are.
    std::vector<char*> list(zip.ArchiveList ? count + 1 : size_t(BRMZ_MAX_NAMES) + 1, emptyName);
    for (size_t i = 0; i < count; ++i)
        list[i] = const_cast<char*>(specs[qsizetype(i)].constData());

    const QByteArray archive = job->ZipFile().toUtf8();
    // Both entry points take the same arguments, so only the choice of function and the length of
    // the list differ.
    const auto call = zip.ArchiveList ? zip.ArchiveList : zip.Archive;
    const int result = call(int32_t(count), archive.constData(), list.data());
    qCDebug(lcTarnel) << "archive call ended with" << result;
    return result;
}

} // namespace mZip
