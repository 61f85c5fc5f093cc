#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bytebuffer.h"
#include "textconversion.h"
#include "zipjoboptions.h"

namespace brmz {

/// What one file needs to be prepared for the archive.
struct EntryJob
{
    std::string diskPath;
    uint64_t size = 0;       ///< the size when the file was found
    bool store = false;      ///< stored as it is, never deflated
};

/// How files are prepared: the deflate level (0 stores) and line ends.
struct PrepareSettings
{
    int level = 6;
    ZipJobOptions::LineEnds lineEnds = ZipJobOptions::LineEnds::Keep;
};

/// The data of one file entry as it goes into the archive: either complete in
/// memory (deflated or stored, sizes and CRC known), or a stream read from the
/// file while the archive is written (big files: sizes and CRC known at the end).
class EntryData
{
public:
    virtual ~EntryData() = default;

    bool deflated() const { return m_deflated; }
    /// Size, packed size and CRC are known before the first read.
    bool complete() const { return m_complete; }
    /// The size before the first read is the file's size on disk (no conversion).
    bool sizeKnown() const { return m_sizeKnown; }
    uint64_t size() const { return m_size; }
    uint64_t packed() const { return m_packed; }
    uint32_t crc() const { return m_crc; }
    /// errno of a failed open or read; 0 when all is well.
    int error() const { return m_error; }
    /// A line-end conversion was asked for and the file holds binary data.
    bool binaryKept() const { return m_binaryKept; }
    bool text() const { return m_text; }
    /// The whole input has been read and handed out.
    bool finished() const { return m_finished; }

    /// Hands out up to len bytes of the entry's data: 0 at the end, -1 on a
    /// read error (error() tells which).
    virtual int64_t read(uint8_t* buffer, size_t len) = 0;
    /// Memory the data holds, for the budget of work prepared ahead.
    virtual size_t footprint() const { return 0; }

protected:
    bool m_deflated = false;
    bool m_complete = false;
    bool m_sizeKnown = false;
    uint64_t m_size = 0;
    uint64_t m_packed = 0;
    uint32_t m_crc = 0;
    int m_error = 0;
    bool m_binaryKept = false;
    bool m_text = false;
    bool m_finished = false;
};

/// Prepares file entries: small files are read, converted and deflated in
/// memory at once; big ones become streams. One preparer per thread: it keeps
/// its deflate state between files.
class EntryPreparer
{
public:
    /// Files up to this size are prepared in memory.
    static constexpr size_t kInMemoryLimit = 8u << 20;

    explicit EntryPreparer(const PrepareSettings& settings);
    ~EntryPreparer();
    EntryPreparer(const EntryPreparer&) = delete;
    EntryPreparer& operator=(const EntryPreparer&) = delete;

    /// True when prepare() gives a stream read while the archive is written
    /// rather than data in memory.
    bool streams(const EntryJob& job) const;
    /// Never returns null: a file that cannot be opened gives data whose
    /// error() is set.
    std::unique_ptr<EntryData> prepare(const EntryJob& job);

private:
    std::unique_ptr<EntryData> prepareInMemory(const EntryJob& job, ByteBuffer&& raw);

    PrepareSettings m_settings;
    z_stream m_stream{};
    bool m_streamReady = false;
};

} // namespace brmz
