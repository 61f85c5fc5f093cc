/*
 * Adapts tarnel::ZipJob to the RunJob interface: calls pass down to the owned job, and its signals
 * come back out as this object's own. Creation can fail, so it happens in Create, before the
 * object exists; the constructor relies on a job that is not null. The setters return the job's
 * error directly, while the calls that add file specifications fetch it from LastError.
 */
#include "tarnelrunjob.h"

#include "engine.h"
#include "runcontroller.h"
#include "zipjob.h"

std::unique_ptr<RunJob> TarnelRunJob::Create(brm::Error& error)
{
    QString detail;
    std::unique_ptr<tarnel::ZipJob> job = tarnel::ZipJob::Create(&error, &detail);
    if (!job) {
        // The detail replaces only the description; the error's other fields stay as
        // ZipJob::Create left them.
        if (!detail.isEmpty())
            error.description = detail;
        return nullptr;
    }
    return std::make_unique<TarnelRunJob>(std::move(job));
}

RunJobFactory TarnelRunJobFactory()
{
    // The lambda captures nothing, so the factory can be copied and called again, each call asking
    // for a new job.
    return [](brm::Error& error) { return TarnelRunJob::Create(error); };
}

TarnelRunJob::TarnelRunJob(std::unique_ptr<tarnel::ZipJob> job) : m_job(std::move(job))
{
    tarnel::ZipJob* j = m_job.get();
    connect(j, &tarnel::ZipJob::Progress, this, &RunJob::Progress);
    connect(j, &tarnel::ZipJob::Cancel, this, &RunJob::Cancel);
    connect(j, &tarnel::ZipJob::PasswordRequest, this, &RunJob::PasswordRequest);
    connect(j, &tarnel::ZipJob::Complete, this, &RunJob::Complete);
    connect(j, &tarnel::ZipJob::EngineLost, this, &RunJob::EngineLost);
}

// Defined here because unique_ptr needs the complete ZipJob to delete it, and the header only
// declares the class.
TarnelRunJob::~TarnelRunJob() = default;

brm::Error TarnelRunJob::SetStoreFolderNames(bool value) { return m_job->SetStoreFolderNames(value); }
brm::Error TarnelRunJob::SetCompressionLevel(int level) { return m_job->SetCompressionLevel(level); }
brm::Error TarnelRunJob::SetZipFile(const QString& path) { return m_job->SetZipFile(path); }
brm::Error TarnelRunJob::SetEncrypt(bool value) { return m_job->SetEncrypt(value); }
brm::Error TarnelRunJob::SetStoreDirectories(bool value) { return m_job->SetStoreDirectories(value); }
brm::Error TarnelRunJob::SetIncludeSystemAndHiddenFiles(bool value)
{
    return m_job->SetIncludeSystemAndHiddenFiles(value);
}

brm::Error TarnelRunJob::AddFileSpec(const QString& spec)
{
    // The outcome is read straight after the call; another call on the job in between could put
    // its own error there.
    m_job->AddFileSpec(spec);
    return m_job->LastError();
}

brm::Error TarnelRunJob::AddFileSpecs(const QStringList& specs)
{
    m_job->AddFileSpecs(specs);
    return m_job->LastError();
}

brm::Error TarnelRunJob::Zip() { return m_job->Zip(); }

void TarnelRunJob::Release()
{
    // The check makes a repeated Release harmless.
    if (!m_job->IsReleased())
        m_job->Release();
}

bool TarnelRunJob::EngineGone(const brm::Error& error) const
{
    // Only the number decides, so the description can be reworded freely.
    return error.number == tarnel::ErrEngineLost;
}

QString TarnelRunJob::ResultText(int lResult) const
{
    return tarnel::Engine::ResultText(lResult);
}
