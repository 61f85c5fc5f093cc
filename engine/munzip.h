#pragma once

#include <brmerror.h>
#include <brmuz320.h>

#include <QString>
#include <QStringList>

class cAsyncUnzip;

/// The binding of the unzip library libbrmuz320.so, loaded from the server's
/// folder on first call, and the turning of its callbacks into the events and
/// the listing of the job being served. Only one job is inside the library at
/// a time (callers check InLibraryCall first).
namespace mUnzip {

/// Runs one Wiz_SingleEntryUnzip for job with options (whose archive path
/// becomes job's ZipFile and extraction folder folder), the include names
/// given and no exclusions (Wiz_SingleEntryUnzipList when the library has it,
/// so any number up to tarnel::MaxFileSpecs; tarnel::MaxBlockFileSpecs
/// otherwise: more gives tarnel::ResultTooManyFileSpecs without a call).
/// After a listing that is not a test, the job's totals are replaced.
/// Returns the library's result code; when the library
/// cannot be loaded or lacks an entry point, returns 0 and sets *error (number
/// 53, 48 or 453, source "Tarnel.mUnzip").
int RunUnzip(cAsyncUnzip* job, const BrmUnzipOptions& options, const QStringList& include,
             const QString& folder, brm::Error* error);

/// Wiz_Validate(archive, -1), or 0 with *error set as RunUnzip does.
int Validate(const QString& archive, brm::Error* error);

/// UzpVersion2 into version; false with *error set as RunUnzip does.
bool Version(BrmUnzipVersion* version, brm::Error* error);

/// True while a call of the unzip library runs (during its events).
bool InLibraryCall();

/// Splits an entry name at its last "/" into folder and name.
void SplitEntryName(const QString& entryName, QString* fileDirectory, QString* fileName);

/// The callback record RunUnzip hands to the library. Each callback acts for
/// the job of the live JobScope and does nothing without one.
BrmUnzipCallbacks Callbacks();

/// Makes job the current unzip job, with UnzipPasswordRefused cleared, for
/// the scope's life (the one before it comes back after). RunUnzip opens one;
/// tests drive the callbacks through one.
class JobScope
{
public:
    explicit JobScope(cAsyncUnzip* job);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    cAsyncUnzip* m_Previous;
    bool m_PreviousRefused;
};

} // namespace mUnzip
