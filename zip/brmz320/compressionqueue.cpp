#include "compressionqueue.h"

#include <crc32.h>
#include <plain/settings.h>
#include <plain/text.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brmz {

namespace {

// A big file's entry, made of the pieces the workers deflate, handed out in
// order; or, when its first piece does not get smaller, stored: read as it is.
class ChunkedData : public EntryData
{
public:
    ChunkedData(CompressionQueue& queue, const EntryJob& job, size_t firstUnit, size_t units)
        : m_queue(queue), m_next(firstUnit), m_end(firstUnit + units)
    {
        m_deflated = true;
        m_sizeKnown = true;
        m_size = job.size;
        m_chunk = m_queue.takeChunk(m_next++);
        if (m_chunk.error) {
            m_error = m_chunk.error;
            return;
        }
        // As zip does: what deflate cannot make smaller is stored; a big file
        // is judged by its first piece.
        if (m_chunk.packed.size() >= m_chunk.rawSize && m_chunk.rawSize > 0) {
            m_queue.dropChunks(m_next, m_end - m_next);
            m_next = m_end;
            m_chunk = ChunkResult();
            m_deflated = false;
            m_fd = ::open(job.diskPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (m_fd < 0)
                m_error = errno;
        }
    }

    ~ChunkedData() override
    {
        if (m_next < m_end)
            m_queue.dropChunks(m_next, m_end - m_next);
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
        while (m_pos == m_chunk.packed.size()) {
            m_crcValue = crc32_combine(m_crcValue, m_chunk.crc, z_off_t(m_chunk.rawSize));
            m_read += m_chunk.rawSize;
            m_chunk = ChunkResult();
            m_pos = 0;
            if (m_next == m_end) {
                finish();
                return 0;
            }
            m_chunk = m_queue.takeChunk(m_next++);
            if (m_chunk.error) {
                m_error = m_chunk.error;
                return -1;
            }
        }
        const size_t n = std::min(len, m_chunk.packed.size() - m_pos);
        std::memcpy(buffer, m_chunk.packed.data() + m_pos, n);
        m_pos += n;
        m_packed += n;
        return int64_t(n);
    }

private:
    int64_t readStored(uint8_t* buffer, size_t len)
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_error = errno;
                return -1;
            }
            if (n == 0) {
                finish();
                return 0;
            }
            m_crcValue = brmzip::Crc32(uint32_t(m_crcValue), buffer, size_t(n));
            m_read += uint64_t(n);
            m_packed += uint64_t(n);
            return n;
        }
    }

    void finish()
    {
        m_finished = true;
        m_size = m_read;
        m_crc = uint32_t(m_crcValue);
    }

    CompressionQueue& m_queue;
    size_t m_next;
    size_t m_end;
    ChunkResult m_chunk;
    size_t m_pos = 0;
    int m_fd = -1;
    uLong m_crcValue = crc32(0, nullptr, 0);
    uint64_t m_read = 0;
};

} // namespace

CompressionQueue::CompressionQueue(const PrepareSettings& settings, std::vector<EntryJob> jobs, unsigned workers,
                                   bool adaptive)
    : m_settings(settings)
    , m_jobs(std::move(jobs))
    , m_own((m_settings.stop = &m_stop, m_settings))
{
    // Counted first: a vector grown by doubling would hold up to twice the
    // units, and both copies while it grows.
    const auto pieces = [](const EntryJob& job) {
        return size_t((job.size + EntryPreparer::kChunkSize - 1) / EntryPreparer::kChunkSize);
    };
    size_t units = 0;
    for (const EntryJob& job : m_jobs)
        units += m_own.streams(job) && m_own.chunks(job) ? pieces(job) : 1;
    m_units.reserve(units);
    m_firstUnit.reserve(m_jobs.size());
    for (size_t j = 0; j < m_jobs.size(); ++j) {
        m_firstUnit.push_back(m_units.size());
        const EntryJob& job = m_jobs[j];
        if (!m_own.streams(job)) {
            m_units.emplace_back();
            m_units.back().job = j;
        } else if (!m_own.chunks(job)) {
            m_units.emplace_back();
            m_units.back().job = j;
            m_units.back().kind = Kind::Stream;
        } else {
            const size_t count = pieces(job);
            for (size_t c = 0; c < count; ++c) {
                Unit unit;
                unit.kind = Kind::Chunk;
                unit.job = j;
                unit.offset = uint64_t(c) * EntryPreparer::kChunkSize;
                unit.length = uint32_t(std::min<uint64_t>(EntryPreparer::kChunkSize, job.size - unit.offset));
                unit.last = c + 1 == count;
                unit.gated = true;
                m_units.push_back(std::move(unit));
            }
        }
    }
    if (m_units.size() < 2)
        workers = 0;
    workers = std::min<unsigned>(workers, unsigned(std::min<size_t>(m_units.size(), kMaxWorkers)));
    m_budget = budgetFor(workers);
    m_maxWorkers = workers;
    m_adaptive = adaptive;
    const unsigned start = adaptive ? std::min(workers, 1u) : workers;
    while (m_threads.size() < start && startWorker()) {
    }
}

bool CompressionQueue::startWorker()
{
    try {
        m_threads.emplace_back([this] { work(); });
        return true;
    } catch (const std::system_error&) {
        // Fewer threads than asked (or none): take() prepares what is left.
        m_maxWorkers = unsigned(m_threads.size());
        return false;
    }
}

void CompressionQueue::growWorkers(std::unique_lock<std::mutex>& lock)
{
    // Only when every worker is at work: one waiting for room would not help.
    if (!m_adaptive || m_threads.size() >= m_maxWorkers || m_workersWaiting > 0 || m_next >= m_units.size())
        return;
    lock.unlock();
    startWorker();
    lock.lock();
}

void CompressionQueue::growWorkersFor(size_t pieces, std::unique_lock<std::mutex>& lock)
{
    // A big file's pieces can feed as many workers as it has pieces, at
    // once: grown one writer wait at a time, most of them would come when
    // the file is nearly done.
    if (!m_adaptive)
        return;
    const size_t wanted = std::min<size_t>(m_maxWorkers, pieces);
    if (m_threads.size() >= wanted)
        return;
    lock.unlock();
    while (m_threads.size() < wanted && startWorker()) {
    }
    lock.lock();
}

CompressionQueue::~CompressionQueue()
{
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    ByteBuffer::trimCache();
}

CompressionQueue::Workers CompressionQueue::defaultWorkers()
{
    // A count as QString's trimmed().toInt() reads it, 0 or more.
    auto parse = [](std::string_view text, unsigned& out) {
        const std::optional<int> value = brm::plain::ToInt(text);
        if (!value || *value < 0)
            return false;
        out = std::min<unsigned>(unsigned(*value), kMaxWorkers);
        return true;
    };
    unsigned workers = 0;
    if (const char* text = std::getenv("BRMZ320_WORKERS")) {
        if (parse(text, workers))
            return {workers, false};
    }
    if (parse(brm::plain::ReadSetting("brmz320", "Compression", "Workers").value_or(std::string()), workers))
        return {workers, false};
    // The processors this process may run on (a container or taskset may
    // give it fewer than the machine has): more workers would only take
    // turns on them.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cores = unsigned(CPU_COUNT(&allowed));
    return {std::clamp(cores, 1u, kMaxWorkers), true};
}

size_t CompressionQueue::estimate(const Unit& unit) const
{
    if (unit.kind == Kind::Chunk)
        return std::min<size_t>(unit.offset, EntryPreparer::kDictionarySize) + 2 * unit.length + 4096;
    // The raw bytes and their deflated form live together for a moment, and
    // their encrypted copy; line-end conversion may double the raw bytes.
    const EntryJob& job = m_jobs[unit.job];
    const size_t raw = size_t(std::min<uint64_t>(job.size, EntryPreparer::kInMemoryLimit));
    size_t factor = m_settings.lineEnds == ZipJobOptions::LineEnds::Keep ? 2 : 4;
    if (m_settings.encrypt())
        ++factor;
    return raw * factor + 4096;
}

void CompressionQueue::prepare(EntryPreparer& preparer, Unit& unit)
{
    const EntryJob& job = m_jobs[unit.job];
    if (unit.kind == Kind::Chunk)
        unit.chunk = std::make_unique<ChunkResult>(preparer.prepareChunk(job, unit.offset, unit.length, unit.last));
    else
        unit.data = preparer.prepare(job);
}

void CompressionQueue::work()
{
    EntryPreparer preparer(m_settings);
    std::vector<size_t> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stop.load())
            return;
        batch.clear();
        size_t batchBytes = 0;
        while (m_next < m_units.size() && batch.size() < kBatchCount && batchBytes < kBatchBytes) {
            Unit& unit = m_units[m_next];
            if (unit.claimed || unit.dropped || unit.kind == Kind::Stream) {
                ++m_next; // the writer's, or not needed
                continue;
            }
            if (unit.gated)
                break; // a big file is read at its turn, as zip reads it
            const size_t need = estimate(unit);
            const bool room = m_next < m_taken + kAheadCount
                              && ((m_inFlight == 0 && batch.empty()) || m_inFlight + need <= m_budget);
            if (!room)
                break;
            unit.claimed = true;
            unit.reserved = need;
            m_inFlight += need;
            batch.push_back(m_next++);
            batchBytes += need;
            if (unit.kind == Kind::Chunk)
                break; // a piece is work enough
        }
        if (batch.empty()) {
            if (m_next >= m_units.size())
                return;
            ++m_workersWaiting;
            m_wake.wait(lock);
            --m_workersWaiting;
            continue;
        }
        // The room may hold more than this batch: the next waiting worker
        // takes its turn (workers wake one after another, as room allows).
        if (m_workersWaiting > 0 && roomForBatch())
            m_wake.notify_one();
        lock.unlock();
        for (size_t index : batch) {
            if (m_stop.load())
                break;
            prepare(preparer, m_units[index]);
        }
        lock.lock();
        bool wanted = false;
        for (size_t index : batch) {
            Unit& unit = m_units[index];
            unit.ready = true;
            size_t held = unit.kind == Kind::Chunk ? (unit.chunk ? unit.chunk->packed.capacity() : 0)
                                                   : (unit.data ? unit.data->footprint() : 0);
            if (unit.dropped) {
                unit.chunk.reset();
                held = 0;
            }
            m_inFlight = m_inFlight - unit.reserved + held;
            unit.reserved = held;
            wanted = wanted || index == m_writerWaitsFor;
        }
        if (wanted)
            m_ready.notify_all();
    }
}

void CompressionQueue::waitFor(size_t index, std::unique_lock<std::mutex>& lock)
{
    Unit& unit = m_units[index];
    if (!unit.claimed) {
        // Not taken by a worker: the writer prepares it itself, and the
        // workers, behind, may use one more.
        unit.claimed = true;
        growWorkers(lock);
        lock.unlock();
        prepare(m_own, unit);
        lock.lock();
        unit.ready = true;
        return;
    }
    if (unit.ready)
        return;
    // The writer waits for the workers: one more may help.
    growWorkers(lock);
    m_writerWaitsFor = index;
    m_ready.wait(lock, [&] { return unit.ready; });
    m_writerWaitsFor = SIZE_MAX;
}

bool CompressionQueue::roomForBatch() const
{
    if (m_next >= m_units.size() || m_units[m_next].gated)
        return false;
    return m_next + kBatchCount <= m_taken + kAheadCount && m_inFlight <= m_budget - m_budget / 4;
}

void CompressionQueue::released(size_t bytes, size_t unit)
{
    m_inFlight -= bytes;
    m_taken = std::max(m_taken, unit + 1);
    m_freedSinceWake += bytes;
    // A worker held back wakes when a batch's room is free again, not at
    // every entry taken, and one at a time: woken all at once at each entry,
    // they would only take turns on the lock.
    if (m_workersWaiting == 0)
        return;
    if ((m_taken >= m_wokenAt + kBatchCount || m_freedSinceWake >= kBatchBytes)
        && m_inFlight <= m_budget - m_budget / 4) {
        m_wokenAt = m_taken;
        m_freedSinceWake = 0;
        m_wake.notify_one();
    }
}

std::unique_ptr<EntryData> CompressionQueue::take(size_t index)
{
    const size_t first = m_firstUnit[index];
    Unit& unit = m_units[first];
    const EntryJob& job = m_jobs[index];
    if (unit.kind == Kind::Chunk) {
        size_t count = 1;
        while (first + count < m_units.size() && m_units[first + count].job == index)
            ++count;
        // Changed since it was found (gone, grown, shrunk): read in one pass,
        // which tells what it found.
        struct stat st;
        if (::stat(job.diskPath, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != job.size) {
            dropChunks(first, count);
            return m_own.prepare(job);
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (size_t u = first; u < first + count; ++u)
                m_units[u].gated = false;
            if (m_workersWaiting > 0)
                m_wake.notify_all();
            growWorkersFor(count, lock);
        }
        std::unique_ptr<EntryData> data = std::make_unique<ChunkedData>(*this, job, first, count);
        if (m_settings.encrypt()) {
            if (!data->error() && !data->deflated())
                data = framedStream(std::move(data));
            return encryptedStream(std::move(data), *m_settings.password);
        }
        return data;
    }
    if (unit.kind == Kind::Stream) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            released(0, first);
        }
        return m_own.prepare(job);
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    waitFor(first, lock);
    std::unique_ptr<EntryData> data = std::move(unit.data);
    released(unit.reserved, first);
    unit.reserved = 0;
    return data;
}

ChunkResult CompressionQueue::takeChunk(size_t index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Unit& unit = m_units[index];
    waitFor(index, lock);
    ChunkResult result = unit.chunk ? std::move(*unit.chunk) : ChunkResult();
    unit.chunk.reset();
    released(unit.reserved, index);
    unit.reserved = 0;
    return result;
}

void CompressionQueue::dropChunks(size_t firstUnit, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = firstUnit; i < firstUnit + count && i < m_units.size(); ++i) {
        Unit& unit = m_units[i];
        unit.dropped = true;
        if (unit.ready) {
            unit.chunk.reset();
            m_inFlight -= unit.reserved;
            unit.reserved = 0;
        }
        if (!unit.claimed)
            unit.claimed = true;
    }
    m_taken = std::max(m_taken, firstUnit + count);
    if (m_workersWaiting > 0)
        m_wake.notify_all();
}

} // namespace brmz
