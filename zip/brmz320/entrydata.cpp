/*
 * Turns a file on disk into the bytes of one zip entry, with its size, packed size and CRC.
 * prepare() holds small files in a MemoryData; bigger ones become a StreamData, which FramedStream
 * and EncryptedStream can wrap, so that a read() on the outermost object pulls data through each
 * layer. The base class's figures are the shared state: wrappers copy them from their source, and
 * for a stream they are final only once finished() is true. prepareChunk() is a separate route
 * that deflates one range of a file. Both routes use the preparer's z_stream, so calls on one
 * preparer must not overlap.
 */
#include "entrydata.h"

#include <winzipaes.h>

#include <crc32.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brmz {

namespace {

constexpr size_t kReadChunk = 256u << 10;

// Reads until len bytes or the end; -1 on error.
ssize_t readFully(int fd, uint8_t* buffer, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::read(fd, buffer + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Only a read of nothing is the end; a short read goes round again, so callers may take a
        // result below len for the end of the file.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Takes the place of data that could not be had, so callers get an object with error() set and not
// a null pointer. An error of 0 becomes EIO, or the failure would pass for success.
class FailedData : public EntryData
{
public:
    explicit FailedData(int error) { m_error = error ? error : EIO; }
    int64_t read(uint8_t*, size_t) override { return -1; }
};

// Hands out bytes already in their final form, so all figures are set at once. size and crc
// describe the data before deflate, framing and encryption; packed is the length of the buffer
// itself.
class MemoryData : public EntryData
{
public:
    MemoryData(ByteBuffer&& bytes, bool deflated, uint64_t size, uint32_t crc, bool text,
               bool binaryKept, bool encrypted = false)
        : m_bytes(std::move(bytes))
    {
        m_deflated = deflated;
        m_encrypted = encrypted;
        m_complete = true;
        m_sizeKnown = true;
        m_size = size;
        m_packed = m_bytes.size();
        m_crc = crc;
        m_text = text;
        m_binaryKept = binaryKept;
    }

    int64_t read(uint8_t* buffer, size_t len) override
    {
        const size_t n = std::min(len, m_bytes.size() - m_pos);
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        // The end is marked in the same call that hands out the last byte; an empty buffer gives 0
        // and the end on the first call.
        if (m_pos == m_bytes.size())
            m_finished = true;
        return int64_t(n);
    }

    size_t footprint() const override { return m_bytes.capacity(); }
    void setFramed(bool framed) { m_framed = framed; }

private:
    ByteBuffer m_bytes;
    size_t m_pos = 0;
};

// A big file read in chunks while the archive is written; deflated on the way
// or passed as it is (libzip then computes the CRC of stored data).
class StreamData : public EntryData
{
public:
    // Takes over fd, which the destructor closes even when an early return here leaves m_error
    // set. Level 0 means stored.
    StreamData(int fd, int level, ZipJobOptions::LineEnds lineEnds, uint64_t diskSize)
        : m_fd(fd)
        , m_converter(lineEnds)
        , m_convert(lineEnds != ZipJobOptions::LineEnds::Keep)
    {
        m_deflated = level > 0;
        m_size = diskSize;
        m_sizeKnown = true;
        m_input.resize(kReadChunk);
        if (m_convert) {
            // Binary files keep their line ends: look at all of it first.
            bool binary = false;
            for (;;) {
                const ssize_t n = readFully(m_fd, m_input.data(), m_input.size());
                if (n < 0) {
                    m_error = errno;
                    return;
                }
                if (n == 0)
                    break;
                if (looksBinary(m_input.data(), size_t(n))) {
                    binary = true;
                    break;
                }
            }
            // The look through the file moved its offset, and read() must begin at the first byte.
            if (lseek(m_fd, 0, SEEK_SET) != 0) {
                m_error = errno;
                return;
            }
            m_binaryKept = binary;
            m_text = !binary;
            m_convert = !binary;
            // Conversion can change the length, so the disk size holds only for bytes passed on
            // unchanged; otherwise the size is known once fill() meets the end.
            m_sizeKnown = !m_convert;
        }
        if (m_deflated) {
            // Negative window bits give raw deflate, without zlib's header and trailer, which is
            // the form a zip entry holds.
            if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                m_error = ENOMEM;
                return;
            }
            m_streamReady = true;
        }
    }

    ~StreamData() override
    {
        if (m_streamReady)
            deflateEnd(&m_stream);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int64_t read(uint8_t* buffer, size_t len) override
    {
        if (m_error)
            return -1;
        if (m_finished || len == 0)
            return 0;
        if (!m_deflated)
            return readStored(buffer, len);

        m_stream.next_out = buffer;
        // avail_out is an unsigned int, so a huge len is capped at 1 GiB; the caller gets the rest
        // with later calls.
        m_stream.avail_out = unsigned(std::min<size_t>(len, 1u << 30));
        const unsigned room = m_stream.avail_out;
        // Goes on until the buffer is full or the stream ends: deflate may take in a whole chunk
        // and put out nothing yet, and a 0 returned then would look like the end.
        for (;;) {
            if (m_stream.avail_in == 0 && !m_inputEnded && !fill())
                return -1;
            // Once Z_FINISH has been given, zlib wants it on each further call until Z_STREAM_END;
            // m_inputEnded is never cleared, which keeps to that.
            const int ret = deflate(&m_stream, m_inputEnded ? Z_FINISH : Z_NO_FLUSH);
            if (ret == Z_STREAM_ERROR) {
                m_error = EIO;
                return -1;
            }
            const unsigned produced = room - m_stream.avail_out;
            if (ret == Z_STREAM_END) {
                m_finished = true;
                m_packed += produced;
                return produced;
            }
            if (m_stream.avail_out == 0) {
                m_packed += produced;
                return produced;
            }
        }
    }

private:
    // Next input chunk, converted and counted; false on a read error.
    bool fill()
    {
        // The end is a read of 0 bytes, not a short one: a 300 KiB file gives chunks of 256 KiB,
        // 44 KiB and 0. That last call still matters, as the converter's finish() may add bytes to
        // be counted and handed out.
        const ssize_t n = readFully(m_fd, m_input.data(), m_input.size());
        if (n < 0) {
            m_error = errno;
            return false;
        }
        const uint8_t* data = m_input.data();
        size_t size = size_t(n);
        if (m_convert) {
            m_converted.clear();
            m_converter.convert(data, size, m_converted);
            if (n == 0)
                m_converter.finish(m_converted);
            data = m_converted.data();
            size = m_converted.size();
        }
        if (n == 0)
            m_inputEnded = true;
        // CRC and size are taken after conversion, as they must match what unpacking the entry
        // gives back.
        m_crcValue = brmzip::Crc32(m_crcValue, data, size);
        m_read += size;
        // next_in points into m_input or m_converted, so fill() may run only when avail_in is 0;
        // sooner, it would overwrite input still waiting.
        m_stream.next_in = const_cast<uint8_t*>(data);
        m_stream.avail_in = unsigned(size);
        if (m_inputEnded) {
            m_size = m_read;
            m_crc = m_crcValue;
            m_sizeKnown = true;
        }
        return true;
    }

    // Uses next_in and avail_in of m_stream as a plain cursor over the current chunk, with no
    // deflate state behind them. One call gives at most the rest of a chunk, so a short result is
    // normal.
    int64_t readStored(uint8_t* buffer, size_t len)
    {
        if (m_stream.avail_in == 0) {
            if (m_inputEnded) {
                m_finished = true;
                return 0;
            }
            if (!fill())
                return -1;
            if (m_stream.avail_in == 0) {
                m_finished = true;
                return 0;
            }
        }
        const size_t n = std::min<size_t>(len, m_stream.avail_in);
        std::memcpy(buffer, m_stream.next_in, n);
        m_stream.next_in += n;
        m_stream.avail_in -= unsigned(n);
        m_packed += n;
        return int64_t(n);
    }

    int m_fd;
    LineEndConverter m_converter;
    bool m_convert;
    z_stream m_stream{};
    bool m_streamReady = false;
    bool m_inputEnded = false;
    ByteBuffer m_input;
    ByteBuffer m_converted;
    uint32_t m_crcValue = 0;
    uint64_t m_read = 0;
};

// An entry's data encrypted as it is handed out: the header, the data, the code.
class EncryptedStream : public EntryData
{
public:
    // Takes over the source's figures so that questions asked before the first read, such as
    // sizeKnown(), get the source's answers. A source that has already failed starts no
    // encryption.
    EncryptedStream(std::unique_ptr<EntryData> plain, const std::string& password) : m_plain(std::move(plain))
    {
        m_encrypted = true;
        m_deflated = m_plain->deflated();
        m_framed = m_plain->framed();
        m_sizeKnown = m_plain->sizeKnown();
        m_size = m_plain->size();
        m_binaryKept = m_plain->binaryKept();
        m_text = m_plain->text();
        m_error = m_plain->error();
        if (!m_error && !m_aes.beginEncryption(password, m_head))
            m_error = EIO;
    }

    // Gives out header, data and code in that order. Each may be split over several calls:
    // m_headSent, m_plainDone and m_codeSent tell where the next one resumes.
    int64_t read(uint8_t* buffer, size_t len) override
    {
        if (m_error)
            return -1;
        size_t done = 0;
        if (m_headSent < sizeof m_head) {
            const size_t n = std::min(len, sizeof m_head - m_headSent);
            std::memcpy(buffer, m_head + m_headSent, n);
            m_headSent += n;
            done = n;
        }
        while (done < len && !m_plainDone) {
            const int64_t n = m_plain->read(buffer + done, len - done);
            if (n < 0) {
                m_error = m_plain->error() ? m_plain->error() : EIO;
                return -1;
            }
            // Encrypts in place in the caller's buffer, and just the n new bytes, so each byte
            // passes through the cipher once and in order.
            if (n > 0 && !m_aes.encrypt(buffer + done, size_t(n))) {
                m_error = EIO;
                return -1;
            }
            done += size_t(n);
            // The code is made from all the encrypted data, so finish() has to wait for the
            // source's end. A stream's size and CRC are final only now, hence the second copy.
            if (n == 0 && m_plain->finished()) {
                m_plainDone = true;
                if (!m_aes.finish(m_code)) {
                    m_error = EIO;
                    return -1;
                }
                m_deflated = m_plain->deflated();
                m_size = m_plain->size();
                m_crc = m_plain->crc();
                m_sizeKnown = true;
            }
            if (n == 0 && !m_plain->finished())
                break;
        }
        if (m_plainDone && done < len && m_codeSent < sizeof m_code) {
            const size_t n = std::min(len - done, sizeof m_code - m_codeSent);
            std::memcpy(buffer + done, m_code + m_codeSent, n);
            m_codeSent += n;
            done += n;
        }
        m_packed += done;
        // The end waits until the whole code has gone out, even if the plain data ended some calls
        // earlier.
        if (m_plainDone && m_codeSent == sizeof m_code)
            m_finished = true;
        return int64_t(done);
    }

private:
    std::unique_ptr<EntryData> m_plain;
    brmzip::WinZipAes m_aes;
    uint8_t m_head[brmzip::WinZipAes::kWrittenHeader] = {};
    uint8_t m_code[brmzip::WinZipAes::kCodeLength] = {};
    size_t m_headSent = 0;
    size_t m_codeSent = 0;
    bool m_plainDone = false;
};

// Stored data in deflate's stored blocks: each block a 5-byte header and up
// to 65,535 bytes, then an empty last block.
class FramedStream : public EntryData
{
public:
    // m_deflated stays false although the output is valid deflate; framed() is what tells the two
    // cases apart.
    explicit FramedStream(std::unique_ptr<EntryData> stored) : m_stored(std::move(stored))
    {
        m_framed = true;
        m_sizeKnown = m_stored->sizeKnown();
        m_size = m_stored->size();
        m_binaryKept = m_stored->binaryKept();
        m_text = m_stored->text();
        m_error = m_stored->error();
        m_block.resize(5 + 65535);
    }

    int64_t read(uint8_t* buffer, size_t len) override
    {
        if (m_error)
            return -1;
        size_t done = 0;
        while (done < len) {
            // Both start at 0, so the first call fills the first block. After the last block,
            // m_ended makes the used-up buffer the end.
            if (m_pos == m_fill) {
                if (m_ended) {
                    m_finished = true;
                    break;
                }
                if (!refill())
                    return -1;
                continue;
            }
            const size_t n = std::min(len - done, m_fill - m_pos);
            std::memcpy(buffer + done, m_block.data() + m_pos, n);
            m_pos += n;
            done += n;
        }
        m_packed += done;
        return int64_t(done);
    }

private:
    // Gathers a full 65,535 bytes however short the source's reads are, because a smaller block is
    // taken for the last. Data of exactly 65,535 bytes gives a full block that is not the last,
    // then an empty one that is.
    bool refill()
    {
        size_t got = 0;
        while (got < 65535) {
            const int64_t n = m_stored->read(m_block.data() + 5 + got, 65535 - got);
            if (n < 0) {
                m_error = m_stored->error() ? m_stored->error() : EIO;
                return false;
            }
            if (n == 0 && m_stored->finished())
                break;
            got += size_t(n);
        }
        const bool last = got < 65535;
        if (last) {
            m_ended = true;
            m_size = m_stored->size();
            m_crc = m_stored->crc();
            m_sizeKnown = true;
        }
        // The last-block bit with block type 0, then the length and its complement, low byte
        // first: 300 bytes (0x012C) give 2C 01 D3 FE.
        m_block.data()[0] = last ? 1 : 0;
        m_block.data()[1] = uint8_t(got);
        m_block.data()[2] = uint8_t(got >> 8);
        m_block.data()[3] = uint8_t(~got);
        m_block.data()[4] = uint8_t(~got >> 8);
        m_fill = 5 + got;
        m_pos = 0;
        return true;
    }

    std::unique_ptr<EntryData> m_stored;
    ByteBuffer m_block;
    size_t m_pos = 0;
    size_t m_fill = 0;
    bool m_ended = false;
};

// Input handed to deflate at once, at most: a stop is seen between two.
constexpr size_t kSlice = 256u << 10;

} // namespace

std::unique_ptr<EntryData> framedStream(std::unique_ptr<EntryData> stored)
{
    if (stored->error())
        return stored;
    return std::make_unique<FramedStream>(std::move(stored));
}

std::unique_ptr<EntryData> encryptedStream(std::unique_ptr<EntryData> plain, const std::string& password)
{
    if (plain->error())
        return plain;
    return std::make_unique<EncryptedStream>(std::move(plain), password);
}

EntryPreparer::EntryPreparer(const PrepareSettings& settings)
    : m_settings(settings)
{
}

EntryPreparer::~EntryPreparer()
{
    if (m_streamReady)
        deflateEnd(&m_stream);
}

// Goes by the size noted when the file was found, while prepare() asks the open file again; the
// two can differ if the file changed in between.
bool EntryPreparer::streams(const EntryJob& job) const
{
    return job.size > kInMemoryLimit;
}

// Pieces need offsets in the file to be offsets in the entry's data. Line-end conversion breaks
// that, and its check for binary data looks at the file as a whole.
bool EntryPreparer::chunks(const EntryJob& job) const
{
    return streams(job) && !job.store && m_settings.level > 0
           && m_settings.lineEnds == ZipJobOptions::LineEnds::Keep;
}

// Makes m_stream ready for a new stream. At the same level a reset keeps zlib's memory and clears
// what a stopped run left behind; another level sets it up anew. After a failed setup the level is
// -1 and the next call starts afresh.
bool EntryPreparer::readyStream(int level)
{
    if (m_streamReady && m_streamLevel == level)
        return deflateReset(&m_stream) == Z_OK;
    if (m_streamReady)
        deflateEnd(&m_stream);
    m_streamReady = deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    m_streamLevel = m_streamReady ? level : -1;
    return m_streamReady;
}

// Needs readyStream() first. 600 KiB go in as slices of 256, 256 and 88 KiB, and flush is passed
// with the last one only. Empty input still makes one call, so the stream gets its ending.
bool EntryPreparer::deflateSliced(const uint8_t* in, size_t inSize, ByteBuffer& out, int flush)
{
    // Room for the worst case, plus the sync flush's few bytes.
    out.resize(deflateBound(&m_stream, uLong(inSize)) + 16);
    m_stream.next_out = out.data();
    m_stream.avail_out = unsigned(out.size());
    size_t given = 0;
    for (;;) {
        if (m_settings.stopped())
            return false;
        const size_t slice = std::min(kSlice, inSize - given);
        m_stream.next_in = const_cast<uint8_t*>(in + given);
        m_stream.avail_in = unsigned(slice);
        given += slice;
        const bool lastSlice = given == inSize;
        const int ret = deflate(&m_stream, lastSlice ? flush : Z_NO_FLUSH);
        // Input left over means the output room ran out, so the result would be cut short.
        if (ret == Z_STREAM_ERROR || m_stream.avail_in != 0)
            return false;
        if (lastSlice) {
            if (flush == Z_FINISH && ret != Z_STREAM_END)
                return false;
            break;
        }
    }
    out.resize(out.size() - m_stream.avail_out);
    return true;
}

// Opens the file itself and reads by position, so pieces can be made in any order. At offset 1 MiB
// it also reads the 32 KiB before it as the dictionary, which lets matches reach back into the
// previous piece; at offset 0 there is none.
ChunkResult EntryPreparer::prepareChunk(const EntryJob& job, uint64_t offset, size_t length, bool last)
{
    ChunkResult result;
    const int fd = ::open(job.diskPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    const size_t dictionary = size_t(std::min<uint64_t>(offset, kDictionarySize));
    ByteBuffer raw;
    raw.resize(dictionary + length);
    size_t got = 0;
    while (got < raw.size()) {
        const ssize_t n = ::pread(fd, raw.data() + got, raw.size() - got, off_t(offset - dictionary + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got < dictionary) {
        // The file shrank under us: this piece has nothing left.
        got = dictionary;
        raw.resize(dictionary);
    }
    const uint8_t* data = raw.data() + dictionary;
    const size_t size = got - dictionary;
    result.rawSize = size;
    // The dictionary's bytes belong to the piece before and are left out of this CRC.
    result.crc = brmzip::Crc32(0, data, size);
    // The dictionary has to go in after the reset and before the first deflate call.
    if (!readyStream(m_settings.level)
        || (dictionary > 0 && deflateSetDictionary(&m_stream, raw.data(), uInt(dictionary)) != Z_OK)) {
        result.error = ENOMEM;
        return result;
    }
    // A sync flush ends on a byte boundary without closing the stream, so the next piece's bytes
    // can follow directly.
    if (!deflateSliced(data, size, result.packed, last ? Z_FINISH : Z_SYNC_FLUSH))
        result.error = m_settings.stopped() ? EINTR : ENOMEM;
    else if (result.packed.size() * 2 < result.packed.capacity())
        result.packed.shrinkToFit();
    return result;
}

std::unique_ptr<EntryData> EntryPreparer::prepare(const EntryJob& job)
{
    const int fd = ::open(job.diskPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::make_unique<FailedData>(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : ENXIO;
        ::close(fd);
        return std::make_unique<FailedData>(error);
    }
    const uint64_t size = uint64_t(st.st_size);
    if (size <= kInMemoryLimit) {
        // One byte more than the limit tells a file that grew past it.
        ByteBuffer raw;
        raw.resize(size_t(size) + 1);
        const ssize_t n = readFully(fd, raw.data(), raw.size());
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::make_unique<FailedData>(error);
        }
        if (size_t(n) <= kInMemoryLimit) {
            raw.resize(size_t(n));
            ::close(fd);
            return prepareInMemory(job, std::move(raw));
        }
        // The bytes read so far are dropped and StreamData reads them again, so the offset goes
        // back to the start.
        if (lseek(fd, 0, SEEK_SET) != 0) {
            const int error = errno;
            ::close(fd);
            return std::make_unique<FailedData>(error);
        }
    }
    // From here the stream owns fd, and its destructor does the closing on each return below.
    auto stream = std::make_unique<StreamData>(fd, job.store ? 0 : m_settings.level, m_settings.lineEnds, size);
    if (stream->error())
        return std::make_unique<FailedData>(stream->error());
    // Framing goes inside and encryption outside: whoever unpacks the entry decrypts first and
    // must then find a deflate stream.
    if (m_settings.encrypt()) {
        std::unique_ptr<EntryData> plain = std::move(stream);
        if (!plain->deflated())
            plain = framedStream(std::move(plain));
        return encryptedStream(std::move(plain), *m_settings.password);
    }
    return stream;
}

// Conversion comes first, since size, CRC and deflate must all see the converted bytes. Binary
// data is kept as it is and only noted.
std::unique_ptr<EntryData> EntryPreparer::prepareInMemory(const EntryJob& job, ByteBuffer&& raw)
{
    bool binaryKept = false;
    bool text = false;
    if (m_settings.lineEnds != ZipJobOptions::LineEnds::Keep) {
        if (looksBinary(raw.data(), raw.size())) {
            binaryKept = true;
        } else {
            text = true;
            ByteBuffer converted;
            LineEndConverter converter(m_settings.lineEnds);
            converter.convert(raw.data(), raw.size(), converted);
            converter.finish(converted);
            raw = std::move(converted);
        }
    }
    const uint64_t size = raw.size();
    const uint32_t crc = brmzip::Crc32(0, raw.data(), raw.size());
    const int level = job.store ? 0 : m_settings.level;
    if (level == 0 || raw.empty())
        return finishInMemory(std::move(raw), false, size, crc, text, binaryKept);

    ByteBuffer packed;
    if (!readyStream(level) || !deflateSliced(raw.data(), raw.size(), packed, Z_FINISH))
        return std::make_unique<FailedData>(m_settings.stopped() ? EINTR : ENOMEM);
    // As zip does: what deflate cannot make smaller is stored.
    if (packed.size() >= raw.size())
        return finishInMemory(std::move(raw), false, size, crc, text, binaryKept);
    // Frees the plain data before finishInMemory() may allocate a second buffer for encryption.
    raw.release();
    // Work prepared ahead is held in memory: give back what deflate did not use.
    if (packed.size() * 2 < packed.capacity())
        packed.shrinkToFit();
    return finishInMemory(std::move(packed), true, size, crc, text, binaryKept);
}

// Without encryption the bytes are passed on as they are. Otherwise one buffer is laid out as
// header, body and code, and the body is encrypted in place.
std::unique_ptr<EntryData> EntryPreparer::finishInMemory(ByteBuffer&& bytes, bool deflated, uint64_t size,
                                                         uint32_t crc, bool text, bool binaryKept)
{
    if (!m_settings.encrypt())
        return std::make_unique<MemoryData>(std::move(bytes), deflated, size, crc, text, binaryKept);
    // Stored data goes in deflate's stored blocks (see EntryData::framed).
    const size_t blocks = deflated ? 0 : bytes.size() / 65535 + 1;
    // 70,000 stored bytes make 70,000 / 65,535 + 1 = 2 blocks, of 65,535 and 4,465 bytes, and a
    // body of 70,010. An exact multiple of 65,535 gets an empty last block, just as FramedStream
    // does it.
    const size_t body = bytes.size() + 5 * blocks;
    ByteBuffer sealed;
    sealed.resize(brmzip::WinZipAes::kWrittenHeader + body + brmzip::WinZipAes::kCodeLength);
    uint8_t* out = sealed.data() + brmzip::WinZipAes::kWrittenHeader;
    if (deflated) {
        if (!bytes.empty())
            std::memcpy(out, bytes.data(), bytes.size());
    } else {
        size_t at = 0;
        uint8_t* o = out;
        for (size_t b = 0; b < blocks; ++b) {
            const size_t n = std::min<size_t>(65535, bytes.size() - at);
            o[0] = b + 1 == blocks ? 1 : 0;
            o[1] = uint8_t(n);
            o[2] = uint8_t(n >> 8);
            o[3] = uint8_t(~n);
            o[4] = uint8_t(~n >> 8);
            if (n)
                std::memcpy(o + 5, bytes.data() + at, n);
            o += 5 + n;
            at += n;
        }
    }
    brmzip::WinZipAes aes;
    // The calls must run in this order, and the code lands right behind the body.
    if (!aes.beginEncryption(*m_settings.password, sealed.data()) || !aes.encrypt(out, body) || !aes.finish(out + body))
        return std::make_unique<FailedData>(EIO);
    bytes.release();
    // size and crc still describe the data before framing and encryption, while packed becomes the
    // full length of sealed.
    auto data = std::make_unique<MemoryData>(std::move(sealed), deflated, size, crc, text, binaryKept, true);
    data->setFramed(!deflated);
    return data;
}

} // namespace brmz
