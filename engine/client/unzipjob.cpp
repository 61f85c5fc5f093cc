/*
 * Drives one unzip job in the engine over D-Bus: creates the object, connects an event sink to it,
 * and turns property, listing and method calls into messages whose answers are waited for. A
 * method first asks CheckUsable, then sends through one of two proxies on the same object, and
 * Finish records the outcome that LastError() gives. Calls that raise events before they answer
 * wait in an event loop instead of just blocking. m_Running is shared with the sink: unzip sets
 * it, the Complete event clears it.
 */
#include "unzipjob.h"

#include "engine.h"
#include "unzipeventsink.h"
#include "unziplistingproxy.h"
#include "unzipproxy.h"

#include <tarnelcontract.h>

#include <QDBusPendingCallWatcher>
#include <QEventLoop>

namespace tarnel {

std::unique_ptr<UnzipJob> UnzipJob::Create(brm::Error* error, QString* detail)
{
    const QDBusConnection bus = CreationBus(error, detail);
    // CreationBus reports failure by a disconnected connection, with *error and *detail already
    // set.
    return bus.isConnected() ? Create(bus, error, detail) : nullptr;
}

std::unique_ptr<UnzipJob> UnzipJob::Create(const QDBusConnection& bus, brm::Error* error, QString* detail)
{
    QString owner;
    QString path;
    if (!CreateObjectOn(bus, UnzipProgId, &owner, &path, error, detail))
        return nullptr;
    // The job holds the engine's object from here on, so a failed AdviseNew only has to return:
    // destroying the job releases the object. The sink passes to the job in AdviseNew and must not
    // be deleted here.
    std::unique_ptr<UnzipJob> job(new UnzipJob(bus, owner, path));
    auto* sink = new UnzipEventSink(job.get(), owner);
    if (!job->AdviseNew(sink, error, detail, [sink](DBusMessage* call, const QString& sender) { return sink->Handle(call, sender); }))
        return nullptr;
    return job;
}

UnzipJob::UnzipJob(const QDBusConnection& bus, const QString& owner, const QString& path)
    : JobClient(bus, owner, path)
{
    // Both proxies address the same object, each for its own interface, and are children of the
    // job, so they go with it. A new proxy starts with QtDBus's default timeout, which a handler
    // showing a dialog could outlast.
    m_Unzip = new UnzipProxy(owner, path, bus, this);
    m_Unzip->setTimeout(CallTimeout());
    m_Listing = new UnzipListingProxy(owner, path, bus, this);
    m_Listing->setTimeout(CallTimeout());
}

UnzipJob::~UnzipJob() = default;

brm::Error UnzipJob::unzip()
{
    // Only an accepted start sets the flag, and a refused second start leaves it true for the run
    // still going. UnzipEventSink clears it just before emitting Complete, so a Complete handler
    // sees IsRunning() false.
    if (CheckUsable() && Finish(m_Unzip->unzip()))
        m_Running = true;
    return LastError();
}

bool UnzipJob::BoolProperty(const char* name) const
{
    // A failed read gives an invalid QVariant, which toBool turns into false; LastError() tells it
    // from a real false.
    return GetProperty(UnzipProxy::staticInterfaceName(), name).toBool();
}

int UnzipJob::IntProperty(const char* name) const
{
    const QVariant value = GetProperty(UnzipProxy::staticInterfaceName(), name);
    // toInt would turn an invalid QVariant into 0, which a count or size can really be, so failure
    // becomes -1.
    return value.isValid() ? value.toInt() : -1;
}

QString UnzipJob::TextProperty(const char* name) const
{
    return GetProperty(UnzipProxy::staticInterfaceName(), name).toString();
}

brm::Error UnzipJob::Set(const char* name, const QVariant& value)
{
    return SetProperty(UnzipProxy::staticInterfaceName(), name, value);
}

// The names are plain strings that must match the engine's properties exactly; the compiler cannot
// catch a slip.
bool UnzipJob::ExtractOnlyNewer() const { return BoolProperty("ExtractOnlyNewer"); }
brm::Error UnzipJob::SetExtractOnlyNewer(bool value) { return Set("ExtractOnlyNewer", value); }
bool UnzipJob::ExtractOnlyExistingNewer() const { return BoolProperty("ExtractOnlyExistingNewer"); }
brm::Error UnzipJob::SetExtractOnlyExistingNewer(bool value) { return Set("ExtractOnlyExistingNewer", value); }
bool UnzipJob::SpaceToUnderscore() const { return BoolProperty("SpaceToUnderscore"); }
brm::Error UnzipJob::SetSpaceToUnderscore(bool value) { return Set("SpaceToUnderscore", value); }
bool UnzipJob::PromptToOverwrite() const { return BoolProperty("PromptToOverwrite"); }
brm::Error UnzipJob::SetPromptToOverwrite(bool value) { return Set("PromptToOverwrite", value); }
int UnzipJob::MessageLevel() const { return IntProperty("MessageLevel"); }
brm::Error UnzipJob::SetMessageLevel(int value) { return Set("MessageLevel", value); }
bool UnzipJob::TestZip() const { return BoolProperty("TestZip"); }
brm::Error UnzipJob::SetTestZip(bool value) { return Set("TestZip", value); }
bool UnzipJob::Listing() const { return BoolProperty("Listing"); }
brm::Error UnzipJob::SetListing(bool value) { return Set("Listing", value); }
bool UnzipJob::DisplayComment() const { return BoolProperty("DisplayComment"); }
brm::Error UnzipJob::SetDisplayComment(bool value) { return Set("DisplayComment", value); }
bool UnzipJob::UseFolderNames() const { return BoolProperty("UseFolderNames"); }
brm::Error UnzipJob::SetUseFolderNames(bool value) { return Set("UseFolderNames", value); }
bool UnzipJob::OverwriteExisting() const { return BoolProperty("OverwriteExisting"); }
brm::Error UnzipJob::SetOverwriteExisting(bool value) { return Set("OverwriteExisting", value); }
bool UnzipJob::ConvertCRToCRLF() const { return BoolProperty("ConvertCRToCRLF"); }
brm::Error UnzipJob::SetConvertCRToCRLF(bool value) { return Set("ConvertCRToCRLF", value); }
bool UnzipJob::CaseSensitiveFileNames() const { return BoolProperty("CaseSensitiveFileNames"); }
brm::Error UnzipJob::SetCaseSensitiveFileNames(bool value) { return Set("CaseSensitiveFileNames", value); }
QString UnzipJob::ZipFile() const { return TextProperty("ZipFile"); }
brm::Error UnzipJob::SetZipFile(const QString& value) { return Set("ZipFile", value); }
QString UnzipJob::UnzipFolder() const { return TextProperty("UnzipFolder"); }
brm::Error UnzipJob::SetUnzipFolder(const QString& value) { return Set("UnzipFolder", value); }
int UnzipJob::FileCount() const { return IntProperty("FileCount"); }
int UnzipJob::TotalSizeCompressed() const { return IntProperty("TotalSizeCompressed"); }
int UnzipJob::TotalSize() const { return IntProperty("TotalSize"); }
int UnzipJob::CompressionFactor() const { return IntProperty("CompressionFactor"); }
int UnzipJob::NumMembers() const { return IntProperty("NumMembers"); }

namespace {

// The value of a finished reply, or fallback when the call failed.
template <typename T>
T ValueOr(QDBusPendingReply<T>& reply, bool finished, T fallback)
{
    // Arguments are evaluated before the body runs, so with Finish(reply) as finished, value() is
    // read only once the answer is in. The fallback matters where the type's own default, such as
    // 0, would pass for a result.
    return finished ? reply.value() : fallback;
}

// Directory, IsValidArchive and GetVersion raise their events within the
// call: the sink must be served while we wait, or both sides would wait for
// each other.
void WaitServingEvents(const QDBusPendingCall& call)
{
    if (call.isFinished())
        return;
    QDBusPendingCallWatcher watcher(call);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Entering the loop with the answer already in could miss the quit, so this is checked again
    // after connecting.
    if (!watcher.isFinished())
        loop.exec();
}

} // namespace

// The pattern of the reads by index: a failed CheckUsable has already set LastError(), and Finish
// shares the pending call with reply, so reply holds the answer afterwards. Empty text, 0 or false
// may also be real values.
QString UnzipJob::Filename(int lIndex)
{
    if (!CheckUsable())
        return QString();
    QDBusPendingReply<QString> reply = m_Unzip->Filename(lIndex);
    return ValueOr(reply, Finish(reply), QString());
}

QString UnzipJob::FileDirectory(int lIndex)
{
    if (!CheckUsable())
        return QString();
    QDBusPendingReply<QString> reply = m_Unzip->FileDirectory(lIndex);
    return ValueOr(reply, Finish(reply), QString());
}

int UnzipJob::FileSize(int lIndex)
{
    if (!CheckUsable())
        return 0;
    QDBusPendingReply<int> reply = m_Unzip->FileSize(lIndex);
    return ValueOr(reply, Finish(reply), 0);
}

int UnzipJob::FilePackedSize(int lIndex)
{
    if (!CheckUsable())
        return 0;
    QDBusPendingReply<int> reply = m_Unzip->FilePackedSize(lIndex);
    return ValueOr(reply, Finish(reply), 0);
}

int UnzipJob::FileCompressionRatio(int lIndex)
{
    if (!CheckUsable())
        return 0;
    QDBusPendingReply<int> reply = m_Unzip->FileCompressionRatio(lIndex);
    return ValueOr(reply, Finish(reply), 0);
}

QDateTime UnzipJob::FileDate(int lIndex)
{
    if (!CheckUsable())
        return QDateTime();
    QDBusPendingReply<QString> reply = m_Unzip->FileDate(lIndex);
    // Text without a time zone is read as local time. Text that does not parse gives an invalid
    // QDateTime although LastError() reports success.
    return Finish(reply) ? QDateTime::fromString(reply.value(), Qt::ISODate) : QDateTime();
}

int UnzipJob::FileCRC(int lIndex)
{
    if (!CheckUsable())
        return 0;
    QDBusPendingReply<int> reply = m_Unzip->FileCRC(lIndex);
    return ValueOr(reply, Finish(reply), 0);
}

QString UnzipJob::FileCompressionMethod(int lIndex)
{
    if (!CheckUsable())
        return QString();
    QDBusPendingReply<QString> reply = m_Unzip->FileCompressionMethod(lIndex);
    return ValueOr(reply, Finish(reply), QString());
}

bool UnzipJob::FileEncrypted(int lIndex)
{
    if (!CheckUsable())
        return false;
    QDBusPendingReply<bool> reply = m_Unzip->FileEncrypted(lIndex);
    return ValueOr(reply, Finish(reply), false);
}

bool UnzipJob::FileSelected(int lIndex)
{
    if (!CheckUsable())
        return false;
    QDBusPendingReply<bool> reply = m_Unzip->FileSelected(lIndex);
    return ValueOr(reply, Finish(reply), false);
}

brm::Error UnzipJob::SetFileSelected(int lIndex, bool bSelected)
{
    if (CheckUsable())
        Finish(m_Unzip->SetFileSelected(lIndex, bSelected));
    return LastError();
}

brm::Error UnzipJob::Entries(int lFirst, int lCount, ListingPage& page)
{
    // Emptied before the checks, so a failed call cannot leave an earlier page's entries in it.
    page = ListingPage();
    if (!CheckUsable())
        return LastError();
    QDBusPendingReply<QStringList, QStringList, QList<int>, QStringList, QList<bool>> reply =
        m_Listing->Entries(lFirst, lCount);
    if (Finish(reply)) {
        // Directories, names and dates share one type, so swapping their positions would still
        // compile. With 250 entries and lCount 100, calls from 1, 101 and 201 give 100, 100 and 50
        // entries.
        page.directories = reply.argumentAt<0>();
        page.names = reply.argumentAt<1>();
        page.sizes = reply.argumentAt<2>();
        page.dates = reply.argumentAt<3>();
        page.encrypted = reply.argumentAt<4>();
    }
    return LastError();
}

brm::Error UnzipJob::SetFilesSelected(int lFirst, const QList<bool>& bSelected)
{
    if (CheckUsable())
        Finish(m_Listing->SetFilesSelected(lFirst, bSelected));
    return LastError();
}

int UnzipJob::Directory()
{
    if (!CheckUsable())
        return -1;
    QDBusPendingReply<int> reply = m_Unzip->Directory();
    // Handlers run in this wait may call the job and change LastError(). Finish comes after it,
    // when the answer is in, and so makes LastError() this call's outcome again.
    WaitServingEvents(reply);
    return ValueOr(reply, Finish(reply), -1);
}

int UnzipJob::IsValidArchive()
{
    if (!CheckUsable())
        return -1;
    QDBusPendingReply<int> reply = m_Unzip->IsValidArchive();
    WaitServingEvents(reply);
    return ValueOr(reply, Finish(reply), -1);
}

brm::Error UnzipJob::GetVersion(QString& ZVersion, QString& UZVersion, QString& dDate)
{
    // An error counts as true here, so the first text that cannot be sent ends the chain with its
    // error recorded, and no call is made.
    if (!CheckUsable() || CheckSendable(ZVersion) || CheckSendable(UZVersion) || CheckSendable(dDate))
        return LastError();
    QDBusPendingReply<QString, QString, QString> reply = m_Unzip->GetVersion(ZVersion, UZVersion, dDate);
    WaitServingEvents(reply);
    // The three texts go in and come back; on failure the caller's stay as they were.
    if (Finish(reply)) {
        ZVersion = reply.argumentAt<0>();
        UZVersion = reply.argumentAt<1>();
        dDate = reply.argumentAt<2>();
    }
    return LastError();
}

} // namespace tarnel
