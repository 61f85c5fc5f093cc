#pragma once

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
/// ResultTooManyFileSpecs when the archive call cannot be made. Raises the
/// job's events meanwhile, never Complete.
int RunZip(cAsyncZip* job);

/// Turns every "/" of text into the native separator (so it stays "/" here).
QString SlashesToBackslashes(const QString& text);

} // namespace mZip
