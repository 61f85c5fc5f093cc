#pragma once

#include <brmz320.h>

#include <QString>

class cAsyncZip;

/// The binding of the zip library libbrmz320.so, loaded from the server's
/// folder on first call, and the turning of its callbacks into the events of
/// the job being run. Only one job is inside the library at a time.
namespace mZip {

/// Runs job's library call: makes its BasePath current when it is not blank,
/// hands the options and the callbacks to the library and archives the job's
/// specifications into its ZipFile. Returns the library's result code, or
/// tarnel::ResultBasePathNotFound, ResultLibraryNotLoaded or
/// ResultTooManyFileSpecs (more than tarnel::MaxFileSpecs, or
/// MaxBlockFileSpecs for a library without ZpArchiveList) when the archive
/// call cannot be made. Raises the
/// job's events meanwhile, never Complete.
int RunZip(cAsyncZip* job);

/// The longest prefix of text that fits in limit bytes without cutting a
/// UTF-8 sequence.
QByteArray FitUtf8(const QString& text, qsizetype limit);
/// text without the spaces at both of its ends.
QString TrimSpaces(const QString& text);
/// Answers a library's password callback: zeroes the buffer's first size
/// bytes (at most 256) and writes password, at most 255 bytes and at most
/// size - 1, then a zero byte. False for a buffer that cannot hold it.
bool WritePassword(char* buffer, int32_t size, const QString& password);

/// True while a job is inside its library call (during its events).
bool InLibraryCall();

/// Turns every "/" of text into the native separator (so it stays "/" here).
QString SlashesToBackslashes(const QString& text);

/// The callback record RunZip hands to the library. Each callback acts for
/// the job of the live JobScope and does nothing without one.
BrmZipCallbacks Callbacks();
/// The check the library makes before a written archive takes its place:
/// waits for the answers of every Cancel raised and stops when one asked to.
BrmZipFinalCheck FinalCheck();

/// Makes job the current zip job, with ZipPasswordRefused cleared and its
/// events begun, for the scope's life. RunZip opens one; tests drive the
/// callbacks through one.
class JobScope
{
public:
    explicit JobScope(cAsyncZip* job);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;
};

} // namespace mZip
