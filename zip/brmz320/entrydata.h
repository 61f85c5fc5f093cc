#pragma once

#include <zlib.h>

#include <atomic>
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
    /// The item's own path, not a copy (a copy a file adds up over hundreds
    /// of thousands of entries): the items outlive the queue.
    const char* diskPath = "";
    uint64_t size = 0;       ///< the size when the file was found
    bool store = false;      ///< stored as it is, never deflated
};

/// How files are prepared: the deflate level (0 stores), line ends, and the
/// password when entries are encrypted (WinZip AES-256).
struct PrepareSettings
{
    int level = 6;
    ZipJobOptions::LineEnds lineEnds = ZipJobOptions::LineEnds::Keep;
    const std::string* password = nullptr;
    /// Set when the job stops: long work ends at the next slice.
    const std::atomic<bool>* stop = nullptr;

    bool encrypt() const { return password && !password->empty(); }
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

/// One piece of a big file deflated on its own, part of the entry's one
/// deflate stream (ended with a sync flush, the last one with the stream's
/// end), with the CRC of its bytes.
struct ChunkResult
{
    ByteBuffer packed;
    uint64_t rawSize = 0;
    uint32_t crc = 0;
    int error = 0;
}; 

/// The data of one file entry as it goes into the archive: either complete in
/// memory (deflated or stored, sizes and CRC known), or a stream read from the
/// file while the archive is written (big files: sizes and CRC known at the end).
class EntryData
{
public:
    virtual ~EntryData() = default;

    bool deflated() const { return m_deflated; }
    /// The data is encrypted (WinZip AES-256); packed() counts its header and code.
    bool encrypted() const { return m_encrypted; }
    /// Stored data (deflated() false) framed as deflate's stored blocks:
    /// the entry's method is deflate. Encrypted entries are never given to
    /// libzip as stored, which it would count and check again itself.
    bool framed() const { return m_framed; }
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
    bool m_encrypted = false;
    bool m_framed = false;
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
    /// Files up to this size are prepared in memory, at once.
    static constexpr size_t kInMemoryLimit = 4u << 20;
    /// Bigger files are deflated in pieces of this size, by several threads.
    static constexpr size_t kChunkSize = 1u << 20;
    /// What each piece is deflated with from the one before it.
    static constexpr size_t kDictionarySize = 32u << 10;

    explicit EntryPreparer(const PrepareSettings& settings);
    ~EntryPreparer();
    EntryPreparer(const EntryPreparer&) = delete;
    EntryPreparer& operator=(const EntryPreparer&) = delete;

    /// True when prepare() gives a stream read while the archive is written
    /// rather than data in memory.
    bool streams(const EntryJob& job) const;
    /// True when a streamed file is deflated in pieces (prepareChunk), false
    /// when it is read and converted in one pass (line ends).
    bool chunks(const EntryJob& job) const;
    /// Never returns null: a file that cannot be opened gives data whose
    /// error() is set.
    std::unique_ptr<EntryData> prepare(const EntryJob& job);
    /// Deflates length bytes of the file from offset, as the piece of its
    /// stream (last: the stream ends with it).
    ChunkResult prepareChunk(const EntryJob& job, uint64_t offset, size_t length, bool last);

private:
    std::unique_ptr<EntryData> prepareInMemory(const EntryJob& job, ByteBuffer&& raw);
    std::unique_ptr<EntryData> finishInMemory(ByteBuffer&& bytes, bool deflated, uint64_t size, uint32_t crc,
                                              bool text, bool binaryKept);
    /// Deflates in slices, so that a stop is seen soon; false on failure or stop.
    bool deflateSliced(const uint8_t* in, size_t inSize, ByteBuffer& out, int flush);
    bool readyStream(int level);

    PrepareSettings m_settings;
    z_stream m_stream{};
    bool m_streamReady = false;
    int m_streamLevel = -1;
};

/// Frames stored data as deflate's stored blocks (see EntryData::framed).
std::unique_ptr<EntryData> framedStream(std::unique_ptr<EntryData> stored);

/// Wraps the data of an entry being encrypted: the header first, the data
/// encrypted as it goes, the authentication code at its end.
std::unique_ptr<EntryData> encryptedStream(std::unique_ptr<EntryData> plain, const std::string& password);

} // namespace brmz
