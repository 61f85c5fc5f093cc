#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "brmz320.h"

namespace brmz {

/// The option record of one call, decoded into what the job acts on.
struct ZipJobOptions
{
    enum class Recurse { None, Folders, Patterns }; // none, as zip -r, as zip -R
    enum class LineEnds { Keep, LfToCrLf, CrLfToLf };

    std::string rootFolder;
    std::string tempFolder;
    bool encrypt = false;
    bool includeHidden = false;
    bool noFolderEntries = false;
    bool noExtraFields = false;
    bool junkFolderNames = false;
    bool verbose = false;
    bool quiet = false;
    bool move = false;
    bool deleteEntries = false;
    bool update = false;
    bool freshen = false;
    bool latestTime = false;
    bool comment = false;
    Recurse recurse = Recurse::None;
    LineEnds lineEnds = LineEnds::Keep;
    int level = 6;
    // Files older than notBefore or not older than notAfter are left out
    // (zip -t and -tt); 0 when not set.
    time_t notBefore = 0;
    time_t notAfter = 0;
    bool badDate = false;

    static ZipJobOptions fromRecord(const BrmZipOptions& record);
};

} // namespace brmz
