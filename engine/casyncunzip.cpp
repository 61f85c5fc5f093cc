#include "casyncunzip.h"

#include "connectionpointadaptor.h"
#include "eventchanneladaptor.h"
#include "mstart.h"
#include "munzip.h"
#include "mzip.h"
#include "objectadaptor.h"
#include "unzipadaptor.h"
#include "unziplistingadaptor.h"

#include <tarnelcontract.h>
#include <tarnelevents.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const QString Source = QStringLiteral("Tarnel.cAsyncUnzip");

// The result of a job whose ZipFile is empty.
constexpr int ResultNoArchive = 13;

// A version byte in upper-case hexadecimal without leading zeros.
QString Hex(uint8_t value)
{
    return QString::number(value, 16).toUpper();
}

QString VersionText(const BrmVersionBytes& bytes)
{
    return Hex(bytes.major) + u'.' + Hex(bytes.minor) + Hex(bytes.patchLevel);
}

} // namespace

QString ArchiveEntry::FileDateText() const
{
    if (!FileDay.isValid() || !FileTime.isValid())
        return QString();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", FileDay.year(), FileDay.month(), FileDay.day(),
                  FileTime.hour(), FileTime.minute(), FileTime.second());
    return QString::fromLatin1(text);
}

cAsyncUnzip::cAsyncUnzip(const QDBusConnection& bus, const QString& path) : JobObject(bus, path)
{
    new cAsyncUnzipAdaptor(this);
    new UnzipListingAdaptor(this);
    new ObjectAdaptor(this);
    new ConnectionPointAdaptor(this);
    new EventChannelAdaptor(this);
}

JobObject* cAsyncUnzip::CreateInstance(const QDBusConnection& bus, const QString& path)
{
    return new cAsyncUnzip(bus, path);
}

void cAsyncUnzip::unzip()
{
    // A Complete answered on the event channel just before this call came
    // over the bus has ended the job.
    TakeInChannelAnswers();
    if (m_Running) {
        RaiseError({brm::ErrAlreadyRunning, Source, QStringLiteral("Already running.")});
        return;
    }
    m_Running = true;
    mStart::QueueStart(this);
}

void cAsyncUnzip::SetExtractOnlyNewer(bool value)
{
    m_Options.extractOnlyNewer = value ? 1 : 0;
    m_Options.freshen = 0;
}

void cAsyncUnzip::SetExtractOnlyExistingNewer(bool value)
{
    m_Options.freshen = value ? 1 : 0;
    if (value)
        m_Options.extractOnlyNewer = 1;
}

void cAsyncUnzip::SetZipFile(const QString& value)
{
    m_ZipFile = value;
    m_Entries.clear();
}

void cAsyncUnzip::SetUnzipFolder(const QString& value)
{
    m_UnzipFolder = value.endsWith(u'/') ? value : value + u'/';
}

QStringList cAsyncUnzip::Entries(int lFirst, int lCount, QStringList& sNames, QList<int>& lSizes,
                                 QStringList& sDates, QList<bool>& bEncrypted)
{
    if (lFirst < 1 || lFirst > m_Entries.size() + 1 || lCount < 0) {
        RaiseError({brm::ErrIndexOutOfRange, Source, QStringLiteral("Subscript out of range")});
        return {};
    }
    const qsizetype first = lFirst - 1;
    const qsizetype count = std::min<qsizetype>(lCount, m_Entries.size() - first);
    QStringList directories;
    directories.reserve(count);
    sNames.reserve(count);
    lSizes.reserve(count);
    sDates.reserve(count);
    bEncrypted.reserve(count);
    for (qsizetype i = first; i < first + count; ++i) {
        const ArchiveEntry& entry = m_Entries[i];
        directories << entry.FileDirectory;
        sNames << entry.Filename;
        lSizes << entry.FileSize;
        sDates << entry.FileDateText();
        bEncrypted << entry.FileEncrypted;
    }
    return directories;
}

void cAsyncUnzip::SetFilesSelected(int lFirst, const QList<bool>& bSelected)
{
    if (lFirst < 1 || lFirst - 1 + bSelected.size() > m_Entries.size()) {
        RaiseError({brm::ErrIndexOutOfRange, Source, QStringLiteral("Subscript out of range")});
        return;
    }
    for (qsizetype i = 0; i < bSelected.size(); ++i)
        m_Entries[lFirst - 1 + i].FileSelected = bSelected[i];
}

ArchiveEntry* cAsyncUnzip::At(int lIndex)
{
    if (lIndex < 1 || lIndex > m_Entries.size()) {
        RaiseError({brm::ErrIndexOutOfRange, Source, QStringLiteral("Subscript out of range")});
        return nullptr;
    }
    return &m_Entries[lIndex - 1];
}

QString cAsyncUnzip::Filename(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->Filename : QString();
}

QString cAsyncUnzip::FileDirectory(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileDirectory : QString();
}

int cAsyncUnzip::FileSize(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileSize : 0;
}

int cAsyncUnzip::FilePackedSize(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FilePackedSize : 0;
}

int cAsyncUnzip::FileCompressionRatio(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileCompressionRatio : 0;
}

QString cAsyncUnzip::FileDate(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileDateText() : QString();
}

int cAsyncUnzip::FileCRC(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileCRC : 0;
}

QString cAsyncUnzip::FileCompressionMethod(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry ? entry->FileCompressionMethod : QString();
}

bool cAsyncUnzip::FileEncrypted(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry && entry->FileEncrypted;
}

bool cAsyncUnzip::FileSelected(int lIndex)
{
    const ArchiveEntry* entry = At(lIndex);
    return entry && entry->FileSelected;
}

void cAsyncUnzip::SetFileSelected(int lIndex, bool bSelected)
{
    if (ArchiveEntry* entry = At(lIndex))
        entry->FileSelected = bSelected;
}

QString cAsyncUnzip::EntryArchiveName(const ArchiveEntry& entry)
{
    if (entry.FileDirectory.isEmpty())
        return entry.Filename;
    return QString(entry.FileDirectory + u'/' + entry.Filename).replace(u'\\', u'/');
}

void cAsyncUnzip::SetTotals(const BrmUnzipCallbacks& callbacks)
{
    m_TotalSizeCompressed = int(callbacks.totalSizeCompressed);
    m_TotalSize = int(callbacks.totalSize);
    m_CompressionFactor = callbacks.compressionFactor;
    m_NumMembers = int(callbacks.numMembers);
}

bool cAsyncUnzip::CheckLibraryFree()
{
    // The libraries serve one call at a time, and their callbacks act for the
    // one job inside: a call made from an event of that job must wait.
    if (!mUnzip::InLibraryCall() && !mZip::InLibraryCall())
        return true;
    RaiseError({tarnel::ErrLibraryBusy, Source,
                QStringLiteral("Une tâche est en cours dans une bibliothèque de compression : "
                               "réessayez quand elle sera terminée.")});
    return false;
}

int cAsyncUnzip::Directory()
{
    if (!CheckLibraryFree())
        return 0;
    BrmUnzipOptions options = m_Options;
    options.list = 1;
    brm::Error error;
    const int result = mUnzip::RunUnzip(this, options, QStringList(), QString(), &error);
    if (error) {
        RaiseError(error);
        return 0;
    }
    return result;
}

int cAsyncUnzip::IsValidArchive()
{
    if (!CheckLibraryFree())
        return 0;
    brm::Error error;
    const int result = mUnzip::Validate(m_ZipFile, &error);
    if (error) {
        RaiseError(error);
        return 0;
    }
    return result;
}

QString cAsyncUnzip::GetVersion(const QString& /*ZVersion*/, const QString& /*UZVersion*/,
                                const QString& /*dDate*/, QString& UZVersionOut, QString& dDateOut)
{
    UZVersionOut.clear();
    dDateOut.clear();
    if (!CheckLibraryFree())
        return QString();
    BrmUnzipVersion version{};
    version.length = sizeof version;
    std::memset(version.beta, ' ', sizeof version.beta - 1);
    std::memset(version.date, ' ', sizeof version.date - 1);
    std::memset(version.zlib, ' ', sizeof version.zlib - 1);
    brm::Error error;
    if (!mUnzip::Version(&version, &error)) {
        RaiseError(error);
        return QString();
    }
    // Up to the first NUL, blanks trimmed; all 20 characters when there is none.
    const qsizetype length = qsizetype(qstrnlen(version.date, sizeof version.date));
    dDateOut = QString::fromUtf8(version.date, length).trimmed();
    UZVersionOut = VersionText(version.windll);
    return VersionText(version.zipinfo);
}

void cAsyncUnzip::Start()
{
    int result = ResultNoArchive;
    if (!m_ZipFile.isEmpty()) {
        BrmUnzipOptions options = m_Options;
        QStringList names;
        QString folder;
        if (!Listing()) {
            for (const ArchiveEntry& entry : std::as_const(m_Entries)) {
                if (entry.FileSelected)
                    names << EntryArchiveName(entry);
            }
            // All chosen, or none, is the whole archive.
            if (names.size() == m_Entries.size())
                names.clear();
            folder = m_UnzipFolder;
        }
        brm::Error error;
        result = mUnzip::RunUnzip(this, options, names, folder, &error);
        if (error)
            result = tarnel::ResultLibraryNotLoaded;
    }
    // The running flag is cleared the moment the Complete handlers have
    // answered, so a Zip sent right after them is never refused.
    RaiseComplete(result, [this] { m_Running = false; });
}

void cAsyncUnzip::RaiseProgress(const QString& sMsg)
{
    // A D-Bus text cannot hold U+0000: the message travels without the NUL
    // that ends it, and the client library puts it back.
    QString text = sMsg;
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
    PostEvent(tarnel::UnzipEvents, int(tarnel::UnzipEvent::Progress), {text});
}

bool cAsyncUnzip::StartGoingAhead()
{
    m_GoingAhead = OneSinkOnChannel();
    m_ConfirmedQuestions = StopQuestionsAsked();
    HoldPosted(m_GoingAhead);
    return m_GoingAhead;
}

void cAsyncUnzip::StopGoingAhead()
{
    m_GoingAhead = false;
    HoldPosted(false);
}

int cAsyncUnzip::Confirm(int wanted)
{
    // One call at a time on the channel: the one sent at the last confirm is
    // answered first, then what gathered since goes, to be answered while
    // the library goes on.
    WaitForSentAnswers();
    // After a stop answer nothing more reaches the sink: what the library
    // went on with meanwhile is dropped with its events.
    if (FirstStopAnswered() >= 0)
        DropHeld();
    else
        FlushPosted();
    const qint64 first = m_ConfirmedQuestions;
    if (first + wanted > StopQuestionsAnswered())
        WaitForAnswers();
    const qint64 stop = FirstStopAnswered();
    const int go = stop < 0 || stop >= first + wanted ? wanted : int(std::max<qint64>(0, stop - first));
    m_ConfirmedQuestions = first + go;
    return go;
}

bool cAsyncUnzip::RaiseCancel(const QString& sMsg)
{
    QVariantList args{sMsg, false};
    // Going ahead, the library goes on, extracting what shows nothing, and
    // asks later (Confirm); a stop answered before stops it at once.
    if (m_GoingAhead && PostStopQuestion(tarnel::UnzipEvents, int(tarnel::UnzipEvent::Cancel), args))
        return StopAnswered();
    // The entry waits for the answer, but the question goes out with the
    // messages posted before it instead of after their replies.
    if (PostStopQuestion(tarnel::UnzipEvents, int(tarnel::UnzipEvent::Cancel), args))
        return WaitForAnswers();
    RaiseEvent(tarnel::UnzipEvents, int(tarnel::UnzipEvent::Cancel), args);
    return args.at(1).toBool();
}

void cAsyncUnzip::RaisePasswordRequest(QString& sPassword, bool& bCancel, const QString& sFile)
{
    QVariantList args{sPassword, bCancel, sFile};
    RaiseEvent(tarnel::UnzipEvents, int(tarnel::UnzipEvent::PasswordRequest), args);
    sPassword = args.at(0).toString();
    bCancel = args.at(1).toBool();
}

int cAsyncUnzip::RaiseOverwritePrompt(const QString& sFile, int eResponse)
{
    QVariantList args{sFile, eResponse};
    RaiseEvent(tarnel::UnzipEvents, int(tarnel::UnzipEvent::OverwritePrompt), args);
    return args.at(1).toInt();
}

QString cAsyncUnzip::ErrorSource() const
{
    return Source;
}

void cAsyncUnzip::RaiseComplete(int& lResult, const std::function<void()>& answered)
{
    QVariantList args{lResult};
    RaiseEvent(tarnel::UnzipEvents, int(tarnel::UnzipEvent::Complete), args, answered);
    lResult = args.at(0).toInt();
}
