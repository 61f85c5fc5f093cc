/*
 * Drives one zip job in the engine over D-Bus: creates the object with its event sink, reads and
 * writes its properties, fills its list of file specifications and starts the run. Methods ask
 * CheckUsable first and leave their outcome in LastError(). Long lists of specifications go in
 * batches; an engine without that method gets them one by one, with several calls under way at
 * once, and m_NoBatches remembers this for the life of the job. ZipEventSink clears m_Running when
 * Complete arrives.
 */
#include "zipjob.h"

#include "engine.h"
#include "zipeventsink.h"
#include "zipproxy.h"

#include <tarnelcontract.h>

#include <QDBusVariant>

#include <deque>

namespace tarnel {

std::unique_ptr<ZipJob> ZipJob::Create(brm::Error* error, QString* detail)
{
    const QDBusConnection bus = CreationBus(error, detail);
    return bus.isConnected() ? Create(bus, error, detail) : nullptr;
}

std::unique_ptr<ZipJob> ZipJob::Create(const QDBusConnection& bus, brm::Error* error, QString* detail)
{
    QString owner;
    QString path;
    if (!CreateObjectOn(bus, ZipProgId, &owner, &path, error, detail))
        return nullptr;
    // With the job held before the sink is connected, a failed AdviseNew only has to return: the
    // job's destructor drops the reference on the engine's object.
    std::unique_ptr<ZipJob> job(new ZipJob(bus, owner, path));
    auto* sink = new ZipEventSink(job.get(), owner);
    if (!job->AdviseNew(sink, error, detail, [sink](DBusMessage* call, const QString& sender) { return sink->Handle(call, sender); }))
        return nullptr;
    return job;
}

ZipJob::ZipJob(const QDBusConnection& bus, const QString& owner, const QString& path)
    : JobClient(bus, owner, path)
{
    m_Zip = new ZipProxy(owner, path, bus, this);
    m_Zip->setTimeout(CallTimeout());
}

ZipJob::~ZipJob() = default;

brm::Error ZipJob::Zip()
{
    // Set only when the engine accepts the start, so a refused call leaves the flag as it was.
    if (CheckUsable() && Finish(m_Zip->Zip()))
        m_Running = true;
    return LastError();
}

bool ZipJob::BoolProperty(const char* name) const
{
    return GetProperty(ZipProxy::staticInterfaceName(), name).toBool();
}

int ZipJob::IntProperty(const char* name) const
{
    const QVariant value = GetProperty(ZipProxy::staticInterfaceName(), name);
    // An invalid QVariant marks a failed read; toInt alone would make it 0, a possible real count.
    return value.isValid() ? value.toInt() : -1;
}

brm::Error ZipJob::Set(const char* name, const QVariant& value)
{
    return SetProperty(ZipProxy::staticInterfaceName(), name, value);
}

QString ZipJob::ZipFile() const { return GetProperty(ZipProxy::staticInterfaceName(), "ZipFile").toString(); }
brm::Error ZipJob::SetZipFile(const QString& value) { return Set("ZipFile", value); }
QString ZipJob::BasePath() const { return GetProperty(ZipProxy::staticInterfaceName(), "BasePath").toString(); }
brm::Error ZipJob::SetBasePath(const QString& value) { return Set("BasePath", value); }
bool ZipJob::Encrypt() const { return BoolProperty("Encrypt"); }
brm::Error ZipJob::SetEncrypt(bool value) { return Set("Encrypt", value); }
bool ZipJob::IncludeSystemAndHiddenFiles() const { return BoolProperty("IncludeSystemAndHiddenFiles"); }
brm::Error ZipJob::SetIncludeSystemAndHiddenFiles(bool value) { return Set("IncludeSystemAndHiddenFiles", value); }
bool ZipJob::StoreVolumeLabel() const { return BoolProperty("StoreVolumeLabel"); }
brm::Error ZipJob::SetStoreVolumeLabel(bool value) { return Set("StoreVolumeLabel", value); }
bool ZipJob::StoreDirectories() const { return BoolProperty("StoreDirectories"); }
brm::Error ZipJob::SetStoreDirectories(bool value) { return Set("StoreDirectories", value); }
bool ZipJob::StoreFolderNames() const { return BoolProperty("StoreFolderNames"); }
brm::Error ZipJob::SetStoreFolderNames(bool value) { return Set("StoreFolderNames", value); }
bool ZipJob::RecurseSubDirs() const { return BoolProperty("RecurseSubDirs"); }
brm::Error ZipJob::SetRecurseSubDirs(bool value) { return Set("RecurseSubDirs", value); }
bool ZipJob::UpdateOnlyIfNewer() const { return BoolProperty("UpdateOnlyIfNewer"); }
brm::Error ZipJob::SetUpdateOnlyIfNewer(bool value) { return Set("UpdateOnlyIfNewer", value); }
bool ZipJob::FreshenFiles() const { return BoolProperty("FreshenFiles"); }
brm::Error ZipJob::SetFreshenFiles(bool value) { return Set("FreshenFiles", value); }
bool ZipJob::MoveFiles() const { return BoolProperty("MoveFiles"); }
brm::Error ZipJob::SetMoveFiles(bool value) { return Set("MoveFiles", value); }
bool ZipJob::AddComment() const { return BoolProperty("AddComment"); }
brm::Error ZipJob::SetAddComment(bool value) { return Set("AddComment", value); }
int ZipJob::MessageLevel() const { return IntProperty("MessageLevel"); }
brm::Error ZipJob::SetMessageLevel(int value) { return Set("MessageLevel", value); }
int ZipJob::CompressionLevel() const { return IntProperty("CompressionLevel"); }
brm::Error ZipJob::SetCompressionLevel(int value) { return Set("CompressionLevel", value); }
bool ZipJob::ConvertCRLFToLF() const { return BoolProperty("ConvertCRLFToLF"); }
brm::Error ZipJob::SetConvertCRLFToLF(bool value) { return Set("ConvertCRLFToLF", value); }
bool ZipJob::ConvertLFToCRLF() const { return BoolProperty("ConvertLFToCRLF"); }
brm::Error ZipJob::SetConvertLFToCRLF(bool value) { return Set("ConvertLFToCRLF", value); }
bool ZipJob::AllowAppend() const { return BoolProperty("AllowAppend"); }
brm::Error ZipJob::SetAllowAppend(bool value) { return Set("AllowAppend", value); }
bool ZipJob::DeleteEntries() const { return BoolProperty("DeleteEntries"); }
brm::Error ZipJob::SetDeleteEntries(bool value) { return Set("DeleteEntries", value); }

brm::Error ZipJob::ClearFileSpecs()
{
    if (CheckUsable())
        Finish(m_Zip->ClearFileSpecs());
    return LastError();
}

int ZipJob::AddFileSpec(const QString& sSpec)
{
    // An error from CheckSendable counts as true, so text holding U+0000 is not sent and gives -1,
    // as a failed call does.
    if (!CheckUsable() || CheckSendable(sSpec))
        return -1;
    QDBusPendingReply<int> reply = m_Zip->AddFileSpec(sSpec);
    return Finish(reply) ? reply.value() : -1;
}

bool ZipJob::AddFileSpecs(const QStringList& specs)
{
    // One call and one reply per specification cost more than the walk that
    // found them; a batch travels as one message (some 4096 x 200 bytes).
    constexpr qsizetype Batch = 4096;
    if (!CheckUsable())
        return false;
    // Refused whole before any is sent: none goes cut.
    for (const QString& spec : specs) {
        if (CheckSendable(spec))
            return false;
    }
    // 10000 specifications go as batches from 0, 4096 and 8192, the last holding 1808, since mid
    // stops at the end. An empty list sends nothing and succeeds. When a later batch fails, those
    // before it have been accepted and are not withdrawn.
    for (qsizetype at = 0; at < specs.size() && !m_NoBatches; at += Batch) {
        const QStringList batch = specs.mid(at, Batch);
        QDBusPendingReply<int> reply = m_Zip->AddFileSpecs(batch);
        // Waited for directly, not through Finish: an unknown method leads to the other way of
        // sending and must not be recorded as the job's error.
        reply.waitForFinished();
        if (!reply.isError())
            continue;
        if (reply.error().type() != QDBusError::UnknownMethod) {
            Record(Engine::FromDBusError(reply.error()));
            return false;
        }
        // An engine of the design's interface alone.
        m_NoBatches = true;
        // Starts at the refused batch, so those already accepted are not added twice.
        return AddFileSpecsOneByOne(specs.mid(at));
    }
    // The flag can be set here only from an earlier call; the loop then did not run, and the whole
    // list is still to send.
    if (m_NoBatches)
        return AddFileSpecsOneByOne(specs);
    // The loop records nothing on success, so an older error could still stand in LastError().
    Record({});
    return true;
}

// Relies on AddFileSpecs having checked the job and every text.
bool ZipJob::AddFileSpecsOneByOne(const QStringList& specs)
{
    // Each call waits only for the answer sent Window calls before it; the
    // engine serves them in the order they were sent.
    constexpr size_t Window = 64;
    std::deque<QDBusPendingCall> sent;
    const auto finishOldest = [&] {
        // Copied before pop_front destroys the element. Taking the oldest first makes LastError()
        // the error of the earliest specification that failed.
        const QDBusPendingCall call = sent.front();
        sent.pop_front();
        return Finish(call);
    };
    for (const QString& spec : specs) {
        // With 100 specifications the first 64 go out without waiting, the 65th waits for the
        // first answer, and 64 answers are left for the loop below. On a failure up to 63 later
        // calls are already sent, and returning does not take them back.
        if (sent.size() == Window && !finishOldest())
            return false;
        sent.push_back(m_Zip->AddFileSpec(spec));
    }
    while (!sent.empty()) {
        if (!finishOldest())
            return false;
    }
    // Matters for an empty list, for which no Finish has run.
    Record({});
    return true;
}

int ZipJob::FileSpecCount() const
{
    return IntProperty("FileSpecCount");
}

QVariant ZipJob::FileSpec(int nIndex)
{
    if (!CheckUsable())
        return QVariant();
    QDBusPendingReply<QDBusVariant> reply = m_Zip->FileSpec(nIndex);
    // The answer is a D-Bus variant, unwrapped so that the caller gets the value itself; an
    // invalid QVariant stands for failure.
    return Finish(reply) ? reply.value().variant() : QVariant();
}

} // namespace tarnel
