#pragma once

#include <zip.h>

#include <memory>

namespace brmzip {

/// Calls f on the object it is given: a deleter made of libzip's own
/// function for the kind of object.
template <auto f>
struct FreedBy
{
    template <typename T>
    void operator()(T* object) const
    {
        f(object);
    }
};

/// libzip's objects, each owned once and freed with its own function when
/// its owner goes, whatever the way out: an archive is discarded (nothing
/// written), a source freed, an entry's data closed. An owner that hands
/// one to libzip (zip_open_from_source, zip_file_add) or that zip_close
/// has freed lets go of it with release().
using ZipArchive = std::unique_ptr<zip_t, FreedBy<zip_discard>>;
using ZipSource = std::unique_ptr<zip_source_t, FreedBy<zip_source_free>>;
using ZipFile = std::unique_ptr<zip_file_t, FreedBy<zip_fclose>>;

} // namespace brmzip
