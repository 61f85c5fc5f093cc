#pragma once

#include "runjob.h"

#include <memory>

namespace tarnel {
class ZipJob;
}

/// The zip job of a run in Tarnel, through the engine's client library.
class TarnelRunJob : public RunJob
{
    Q_OBJECT

public:
    /// Creates a zip job in Tarnel (starting the engine as needed). On failure
    /// returns null and sets error: the engine's French description, with the
    /// technical cause after it.
    static std::unique_ptr<RunJob> Create(brm::Error& error);

    explicit TarnelRunJob(std::unique_ptr<tarnel::ZipJob> job);
    ~TarnelRunJob() override;

    brm::Error SetStoreFolderNames(bool value) override;
    brm::Error SetCompressionLevel(int level) override;
    brm::Error SetZipFile(const QString& path) override;
    brm::Error SetEncrypt(bool value) override;
    brm::Error SetStoreDirectories(bool value) override;
    brm::Error SetIncludeSystemAndHiddenFiles(bool value) override;
    brm::Error AddFileSpec(const QString& spec) override;
    brm::Error AddFileSpecs(const QStringList& specs) override;
    brm::Error Zip() override;
    void Release() override;
    bool EngineGone(const brm::Error& error) const override;
    QString ResultText(int lResult) const override;

private:
    std::unique_ptr<tarnel::ZipJob> m_job;
};
