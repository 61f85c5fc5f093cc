#pragma once

#include "brmerror.h"

#include <QObject>
#include <QString>
#include <QStringList>

/// The zip job of one run, as the run controller uses it: the few operations
/// of the engine's zip job it calls and the events it handles. The engine's
/// client adapts to it (TarnelRunJob).
///
/// Every operation returns a brm::Error whose number is 0 on success; an
/// engine that cannot be reached, or a job operation that the engine refuses,
/// gives a non-zero number and a French or English description.
class RunJob : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~RunJob() override = default;

    virtual brm::Error SetStoreFolderNames(bool value) = 0;
    virtual brm::Error SetCompressionLevel(int level) = 0;
    virtual brm::Error SetZipFile(const QString& path) = 0;
    virtual brm::Error SetEncrypt(bool value) = 0;
    virtual brm::Error SetStoreDirectories(bool value) = 0;
    /// Files and folders whose names begin with "." are archived too.
    virtual brm::Error SetIncludeSystemAndHiddenFiles(bool value) = 0;
    /// Appends one file specification; the count the engine returns is ignored.
    virtual brm::Error AddFileSpec(const QString& spec) = 0;
    /// Appends the specifications in order; stops at the first refused one.
    /// An engine may send them all before the first answer comes, so some
    /// after a refused one may have been appended as well.
    virtual brm::Error AddFileSpecs(const QStringList& specs)
    {
        for (const QString& spec : specs) {
            if (brm::Error error = AddFileSpec(spec))
                return error;
        }
        return {};
    }
    /// Starts the job; returns at once. The events follow on this thread.
    virtual brm::Error Zip() = 0;
    /// Drops the reference to the job. The engine finishes a started job all
    /// the same; no event arrives afterwards. Safe to call more than once.
    virtual void Release() = 0;
    /// Whether error, returned by an operation, means that the engine is gone.
    virtual bool EngineGone(const brm::Error& error) const { Q_UNUSED(error); return false; }
    /// A French text for a result code the engine gives of its own (not one
    /// of the zip library's); empty for any other code.
    virtual QString ResultText(int lResult) const { Q_UNUSED(lResult); return {}; }

Q_SIGNALS:
    /// A library message (it ends with one NUL character).
    void Progress(const QString& sMsg);
    /// Asks whether to stop; bCancel arrives false.
    void Cancel(const QString& sMsg, bool& bCancel);
    /// Asks for the password; sPassword arrives empty, bCancel false.
    void PasswordRequest(QString& sPassword, bool& bCancel);
    /// The job has ended with the zip library's result code.
    void Complete(int& lResult);
    /// The engine left the bus (it crashed or was killed) before Complete.
    void EngineLost();
};
