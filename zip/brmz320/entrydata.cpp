#include "entrydata.h"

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
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

class FailedData : public EntryData
{
public:
    explicit FailedData(int error) { m_error = error ? error : EIO; }
    int64_t read(uint8_t*, size_t) override { return -1; }
};

class MemoryData : public EntryData
{
public:
    MemoryData(ByteBuffer&& bytes, bool deflated, uint64_t size, uint32_t crc, bool text,
               bool binaryKept)
        : m_bytes(std::move(bytes))
    {
        m_deflated = deflated;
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
        if (m_pos == m_bytes.size())
            m_finished = true;
        return int64_t(n);
    }

    size_t footprint() const override { return m_bytes.capacity(); }

private:
    ByteBuffer m_bytes;
    size_t m_pos = 0;
};

// A big file read in chunks while the archive is written; deflated on the way
// or passed as it is (libzip then computes the CRC of stored data).
class StreamData : public EntryData
{
public:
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
            if (lseek(m_fd, 0, SEEK_SET) != 0) {
                m_error = errno;
                return;
            }
            m_binaryKept = binary;
            m_text = !binary;
            m_convert = !binary;
            m_sizeKnown = !m_convert;
        }
        if (m_deflated) {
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
        m_stream.avail_out = unsigned(std::min<size_t>(len, 1u << 30));
        const unsigned room = m_stream.avail_out;
        for (;;) {
            if (m_stream.avail_in == 0 && !m_inputEnded && !fill())
                return -1;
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
        m_crcValue = crc32_z(m_crcValue, data, size);
        m_read += size;
        m_stream.next_in = const_cast<uint8_t*>(data);
        m_stream.avail_in = unsigned(size);
        if (m_inputEnded) {
            m_size = m_read;
            m_crc = uint32_t(m_crcValue);
            m_sizeKnown = true;
        }
        return true;
    }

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
    uLong m_crcValue = crc32(0, nullptr, 0);
    uint64_t m_read = 0;
};

} // namespace

EntryPreparer::EntryPreparer(const PrepareSettings& settings)
    : m_settings(settings)
{
}

EntryPreparer::~EntryPreparer()
{
    if (m_streamReady)
        deflateEnd(&m_stream);
}

bool EntryPreparer::streams(const EntryJob& job) const
{
    return job.size > kInMemoryLimit;
}

std::unique_ptr<EntryData> EntryPreparer::prepare(const EntryJob& job)
{
    const int fd = ::open(job.diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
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
        if (lseek(fd, 0, SEEK_SET) != 0) {
            const int error = errno;
            ::close(fd);
            return std::make_unique<FailedData>(error);
        }
    }
    auto stream = std::make_unique<StreamData>(fd, job.store ? 0 : m_settings.level, m_settings.lineEnds, size);
    if (stream->error())
        return std::make_unique<FailedData>(stream->error());
    return stream;
}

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
    const uint32_t crc = uint32_t(crc32_z(crc32(0, nullptr, 0), raw.data(), raw.size()));
    const int level = job.store ? 0 : m_settings.level;
    if (level == 0 || raw.empty())
        return std::make_unique<MemoryData>(std::move(raw), false, size, crc, text, binaryKept);

    if (!m_streamReady) {
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return std::make_unique<FailedData>(ENOMEM);
        m_streamReady = true;
    } else {
        deflateReset(&m_stream);
    }
    ByteBuffer packed;
    packed.resize(deflateBound(&m_stream, uLong(raw.size())));
    m_stream.next_in = raw.data();
    m_stream.avail_in = unsigned(raw.size());
    m_stream.next_out = packed.data();
    m_stream.avail_out = unsigned(packed.size());
    const int ret = deflate(&m_stream, Z_FINISH);
    if (ret != Z_STREAM_END)
        return std::make_unique<FailedData>(ENOMEM);
    packed.resize(m_stream.total_out);
    // As zip does: what deflate cannot make smaller is stored.
    if (packed.size() >= raw.size())
        return std::make_unique<MemoryData>(std::move(raw), false, size, crc, text, binaryKept);
    // Work prepared ahead is held in memory: give back what deflate did not use.
    if (packed.size() * 2 < packed.capacity())
        packed.shrinkToFit();
    return std::make_unique<MemoryData>(std::move(packed), true, size, crc, text, binaryKept);
}

} // namespace brmz
