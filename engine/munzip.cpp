/*
 * Runs the unzip library for a job and turns the library's C callbacks into calls on that job.
 * RunUnzip binds the library's functions, makes the job current through JobScope, then hands over
 * the names, the options and the callback table. While that call lasts the callbacks find the job
 * through CurrentUnzipJob, because their signatures carry no context. Validate and Version bind in
 * the same way but need no current job. All three report a library that cannot be bound through
 * error.
 */
#include "munzip.h"

#include "casyncunzip.h"
#include "mzip.h"
#include "sharedlibrary.h"
#include "tarnellog.h"

#include <tarnelcontract.h>

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mUnzip {
namespace {

const QString Source = QStringLiteral("Tarnel.mUnzip");

cAsyncUnzip* CurrentUnzipJob = nullptr;
// Set once a password request of the current scope is cancelled or answered with nothing;
// OnPassword then refuses without asking again.
bool UnzipPasswordRefused = false;
// A count rather than a flag, so that a library call made while another is under way does not
// clear the state when it ends.
int LibraryCalls = 0;

// Entry names as long as a zip name can be (the design's 256 bytes would cut
// longer names, and such entries could not be chosen for extraction).
constexpr qsizetype MaxNameBytes = 65535;
// Bounds the entry name shown in a password request and the method text of a listed entry; listed
// and overwrite names use MaxNameBytes instead.
constexpr qsizetype MaxFileBytes = 256;
constexpr qsizetype MaxServiceBytes = 32801;

// The types come from the contract's declarations through decltype, so a changed signature there
// changes the calls here too.
struct UnzipEntryPoints
{
    decltype(&Wiz_SingleEntryUnzip) SingleEntryUnzip;
    decltype(&Wiz_SingleEntryUnzipList) SingleEntryUnzipList; // null when the library has only the block
    decltype(&Wiz_Validate) Validate;
    decltype(&UzpVersion2) Version;
    decltype(&Wiz_SetConfirm) SetConfirm; // null when the library has none
};

SharedLibrary& UnzipLibrary()
{
    static SharedLibrary library("libbrmuz320.so");
    return library;
}

bool BindUnzipLibrary(UnzipEntryPoints* entries, brm::Error* error)
{
    // Bind gets a list ended by nullptr, and found is read in this same order: a new required
    // symbol needs its place in both, and a larger found.
    static const char* const symbols[] = {"Wiz_SingleEntryUnzip", "Wiz_Validate", "UzpVersion2", nullptr};
    void* found[3];
    QString why;
    if (UnzipLibrary().Bind(symbols, found, &why)) {
        entries->SingleEntryUnzip = reinterpret_cast<decltype(&Wiz_SingleEntryUnzip)>(found[0]);
        entries->Validate = reinterpret_cast<decltype(&Wiz_Validate)>(found[1]);
        entries->Version = reinterpret_cast<decltype(&UzpVersion2)>(found[2]);
        // These two are looked up apart from the required symbols, so their absence leaves a null
        // pointer instead of failing the bind; RunUnzip tests both before use.
        entries->SetConfirm = reinterpret_cast<decltype(&Wiz_SetConfirm)>(UnzipLibrary().Find("Wiz_SetConfirm"));
        entries->SingleEntryUnzipList =
            reinterpret_cast<decltype(&Wiz_SingleEntryUnzipList)>(UnzipLibrary().Find("Wiz_SingleEntryUnzipList"));
        return true;
    }
    qCDebug(lcTarnel) << "unzip library not loaded:" << why;
    const QString file = UnzipLibrary().FilePath();
    // Binding an empty symbol list tells the last two failures apart: if it succeeds the library
    // itself loads, so the first Bind failed on a symbol; if not, loading is what failed. Either
    // way the text comes from the first Bind's why.
    static const char* const none[] = {nullptr};
    if (!QFileInfo::exists(file)) {
        *error = {tarnel::ErrLibraryNotFound, Source, QStringLiteral("Fichier introuvable : %1").arg(file)};
    } else if (UnzipLibrary().Bind(none, nullptr, nullptr)) {
        *error = {tarnel::ErrEntryPointNotFound, Source,
                  QStringLiteral("Point d'entrée introuvable dans la bibliothèque : %1").arg(why)};
    } else {
        *error = {tarnel::ErrLibraryLoad, Source,
                  QStringLiteral("Impossible de charger la bibliothèque : %1").arg(why)};
    }
    return false;
}

// The text's bytes up to the first zero byte and at most limit, as UTF-8
// (a sequence cut by the limit is dropped).
QString TextUpTo(const char* text, qsizetype limit)
{
    if (!text)
        return QString();
    qsizetype length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    // Only a text that reached the limit can have been cut. The loop steps back over continuation
    // bytes to the lead byte, whose value gives the sequence's length. With limit 4, "abcé" is 61
    // 62 63 C3 A9: the lead C3 at index 3 needs 2 bytes, 3 + 2 > 4, so length becomes 3 and "abc"
    // is returned. "abé" fills exactly 4 bytes and stays whole.
    if (length == limit) {
        qsizetype lead = length;
        while (lead > 0 && (uchar(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const uchar first = uchar(text[lead - 1]);
            const qsizetype sequence = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (lead - 1 + sequence > length)
                length = lead - 1;
        }
    }
    return QString::fromUtf8(text, length);
}

// The date of the listing: a year below 100 by the two-digit-year rule
// (00-29 in the 2000s, 30-99 in the 1900s).
void ListedDate(uint32_t day, uint32_t month, uint32_t year, uint32_t hour, uint32_t minute, ArchiveEntry& entry)
{
    int fullYear = int(year);
    if (fullYear < 100)
        fullYear += fullYear < 30 ? 2000 : 1900;
    // Values that form no real date or time, such as month 0, give an invalid QDate or QTime
    // rather than an error.
    entry.FileDay = QDate(fullYear, int(month), int(day));
    entry.FileTime = QTime(int(hour), int(minute), 0);
}

int32_t OnPrint(const char* text, uint32_t count)
{
    // Texts of 2 to 31999 bytes pass; others are dropped without an event. The result is 0 in
    // every case, so printing cannot stop the library.
    if (!CurrentUnzipJob || !text || count < 2 || count >= 32000)
        return 0;
    // The message ends with one NUL character, as the zip job's do.
    const QString message = QString::fromUtf8(text, qsizetype(count)) + QChar(u'\0');
    CurrentUnzipJob->RaiseProgress(mZip::SlashesToBackslashes(message));
    return 0;
}

int32_t OnService(const char* text, uint32_t number)
{
    if (!CurrentUnzipJob)
        return 0;
    // The library's number serves as the length of the text, capped at MaxServiceBytes; a zero
    // byte before that ends it sooner.
    const QString message = TextUpTo(text, qsizetype(std::min<quint64>(number, MaxServiceBytes)));
    return CurrentUnzipJob->RaiseCancel(message) ? 1 : 0;
}

int32_t OnPassword(char* buffer, int32_t size, const char* /*prompt*/, const char* name)
{
    if (!CurrentUnzipJob || UnzipPasswordRefused)
        return 1;
    QString password;
    bool cancel = false;
    CurrentUnzipJob->RaisePasswordRequest(password, cancel, TextUpTo(name, MaxFileBytes));
    password = mZip::TrimSpaces(password);
    // An answer of spaces alone is empty after trimming and counts as a refusal, like cancel.
    if (password.isEmpty() || cancel) {
        UnzipPasswordRefused = true;
        return 1;
    }
    // A password that WritePassword turns down also answers 1, but leaves UnzipPasswordRefused
    // clear, so the next request asks the job again.
    return mZip::WritePassword(buffer, size, password) ? 0 : 1;
}

int32_t OnConfirm(uint32_t pending)
{
    if (!CurrentUnzipJob)
        return int32_t(pending);
    return CurrentUnzipJob->Confirm(int(pending));
}

int32_t OnReplace(const char* name)
{
    // Without a job nobody can be asked, so the existing file is kept; the same value is handed to
    // the job's prompt below.
    if (!CurrentUnzipJob)
        return tarnel::euzDoNotOverwrite;
    const QString file = mZip::SlashesToBackslashes(TextUpTo(name, MaxNameBytes));
    return CurrentUnzipJob->RaiseOverwritePrompt(file, tarnel::euzDoNotOverwrite);
}

void OnMessage(uint32_t packedSize, uint32_t size, int16_t factor, uint32_t day, uint32_t month, uint32_t year,
               uint32_t hour, uint32_t minute, char /*flag*/, const char* name, const char* method, uint32_t crc,
               char encryption)
{
    if (!CurrentUnzipJob)
        return;
    ArchiveEntry entry;
    SplitEntryName(TextUpTo(name, MaxNameBytes), &entry.FileDirectory, &entry.Filename);
    if (entry.Filename.isEmpty())
        return; // a folder entry
    entry.FileSize = int(size);
    entry.FilePackedSize = int(packedSize);
    entry.FileCompressionRatio = factor;
    ListedDate(day, month, year, hour, minute, entry);
    // The conversion keeps the 32 bits but makes them signed: a CRC of 0xFFFFFFFF is stored as -1.
    entry.FileCRC = int(crc);
    entry.FileCompressionMethod = TextUpTo(method, MaxFileBytes);
    entry.FileEncrypted = (uchar(encryption) & 0x40) != 0;
    entry.FileSelected = true;
    CurrentUnzipJob->AddListedEntry(entry);
}

// Counts the library call for InLibraryCall, however it ends.
class LibraryCall
{
public:
    LibraryCall() { ++LibraryCalls; }
    ~LibraryCall() { --LibraryCalls; }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

} // namespace

// The previous job and refusal are saved before the body replaces them, so scopes can nest,
// provided they end in the reverse order of their opening. A null job is allowed: the callbacks
// then give their answers for no job.
JobScope::JobScope(cAsyncUnzip* job) : m_Previous(CurrentUnzipJob), m_PreviousRefused(UnzipPasswordRefused)
{
    CurrentUnzipJob = job;
    UnzipPasswordRefused = false;
    if (job)
        job->BeginEvents();
}

JobScope::~JobScope()
{
    CurrentUnzipJob = m_Previous;
    UnzipPasswordRefused = m_PreviousRefused;
}

BrmUnzipCallbacks Callbacks()
{
    // The braces zero the whole record, so members not assigned here start at zero.
    BrmUnzipCallbacks callbacks{};
    callbacks.print = &OnPrint;
    callbacks.sound = nullptr;
    callbacks.replace = &OnReplace;
    callbacks.password = &OnPassword;
    callbacks.message = &OnMessage;
    callbacks.service = &OnService;
    return callbacks;
}

void SplitEntryName(const QString& entryName, QString* fileDirectory, QString* fileName)
{
    const QString name = mZip::SlashesToBackslashes(entryName);
    const qsizetype at = name.lastIndexOf(u'/');
    *fileDirectory = at < 0 ? QString() : name.left(at);
    *fileName = at < 0 ? name : name.mid(at + 1);
}

bool InLibraryCall()
{
    return LibraryCalls > 0;
}

int RunUnzip(cAsyncUnzip* job, const BrmUnzipOptions& options, const QStringList& include, const QString& folder,
             brm::Error* error)
{
    UnzipEntryPoints unzip{};
    // A result of 0 with error filled means the library was never called; the caller has to look
    // at error to know.
    if (!BindUnzipLibrary(&unzip, error))
        return 0;
    const bool anyLength = unzip.SingleEntryUnzipList != nullptr;
    // Too many names end the run here, before the job becomes current and without touching error.
    // The limit depends on which entry point the library offers.
    if (include.size() > (anyLength ? tarnel::MaxFileSpecs : tarnel::MaxBlockFileSpecs))
        return tarnel::ResultTooManyFileSpecs;
    JobScope scope(job);

    // Owns the bytes that includeList points into, so it must stay unchanged until the library
    // call has returned.
    std::vector<QByteArray> names;
    names.reserve(size_t(include.size()));
    for (const QString& name : include)
        names.push_back(name.toUtf8());
    // The names, then one empty text; the block form has 1024 slots.
    static char emptyName[] = "";
    // With the list form, 3 names give 4 slots, the last still pointing at emptyName. The block
    // form has a fixed size whatever the number of names, and its unused slots all point there.
    std::vector<char*> includeList(anyLength ? names.size() + 1 : size_t(BRMUZ_MAX_NAMES) + 1, emptyName);
    std::vector<char*> excludeList(anyLength ? 1 : size_t(BRMUZ_MAX_NAMES) + 1, emptyName);
    for (size_t i = 0; i < names.size(); ++i)
        includeList[i] = names[i].data();

    // These two byte arrays are named locals because record keeps bare pointers to their data
    // during the call. A listing gets no folder.
    const QByteArray archive = job->ZipFile().toUtf8();
    const QByteArray extractFolder = options.list ? QByteArray() : folder.toUtf8();
    // A copy, so the caller's options keep their own values for the fields overwritten below.
    BrmUnzipOptions record = options;
    record.toStdout = 0;
    record.archiveInfo = 0;
    record.privileges = 0;
    record.archivePath = archive.constData();
    record.extractFolder = extractFolder.constData();
    BrmUnzipCallbacks callbacks = Callbacks();
    // Where a stop answer ends what the sink is given, the library goes on
    // before each answer with what shows nothing, and confirms later.
    const bool ahead = unzip.SetConfirm && job->StartGoingAhead();
    // Set on every run, not only when going ahead: passing nullptr removes an OnConfirm left in
    // the library by an earlier run.
    if (unzip.SetConfirm)
        unzip.SetConfirm(ahead ? &OnConfirm : nullptr);
    int result;
    {
        // The inner block ends the count as soon as the library returns, so InLibraryCall no
        // longer includes this call while the job finishes below.
        LibraryCall call;
        const auto unzipCall = anyLength ? unzip.SingleEntryUnzipList : unzip.SingleEntryUnzip;
        result = unzipCall(int32_t(names.size()), includeList.data(), 0, excludeList.data(), &record, &callbacks);
    }
    if (ahead)
        job->StopGoingAhead();
    // Only a plain listing has totals to take. The library was given this callbacks record by
    // address, so it is read after the call.
    if (record.list == 1 && record.test == 0)
        job->SetTotals(callbacks);
    qCDebug(lcTarnel) << "unzip call ended with" << result;
    return result;
}

int Validate(const QString& archive, brm::Error* error)
{
    UnzipEntryPoints unzip{};
    if (!BindUnzipLibrary(&unzip, error))
        return 0;
    const QByteArray path = archive.toUtf8();
    LibraryCall call;
    return unzip.Validate(path.constData(), -1);
}

bool Version(BrmUnzipVersion* version, brm::Error* error)
{
    // When binding fails, version is left untouched.
    UnzipEntryPoints unzip{};
    if (!BindUnzipLibrary(&unzip, error))
        return false;
    LibraryCall call;
    unzip.Version(version);
    return true;
}

} // namespace mUnzip
