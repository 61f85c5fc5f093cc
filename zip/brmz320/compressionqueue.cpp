#include "compressionqueue.h"

#include <algorithm>
#include <cstdlib>

namespace brmz {

CompressionQueue::CompressionQueue(const PrepareSettings& settings, std::vector<EntryJob> jobs, unsigned workers)
    : m_settings(settings)
    , m_jobs(std::move(jobs))
    , m_slots(m_jobs.size())
    , m_own(settings)
{
    if (m_jobs.size() < 2)
        workers = 0;
    workers = std::min<unsigned>(workers, unsigned(std::min<size_t>(m_jobs.size(), 64)));
    try {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked (or none): take() prepares what is left.
    }
}

CompressionQueue::~CompressionQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

unsigned CompressionQueue::defaultWorkers()
{
    if (const char* text = std::getenv("BRMZ320_WORKERS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && value >= 0 && value <= 256)
            return unsigned(value);
    }
    // Beyond eight threads the small-file case gains nothing and a busy
    // machine loses much to lock and scheduler contention.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kDefaultWorkerLimit);
}

size_t CompressionQueue::estimate(const EntryJob& job) const
{
    // The raw bytes and their deflated form live together for a moment;
    // line-end conversion may double the raw bytes.
    const size_t raw = size_t(std::min<uint64_t>(job.size, EntryPreparer::kInMemoryLimit));
    const size_t factor = m_settings.lineEnds == ZipJobOptions::LineEnds::Keep ? 2 : 4;
    return raw * factor + 4096;
}

void CompressionQueue::work()
{
    EntryPreparer preparer(m_settings);
    std::vector<size_t> batch;
    std::vector<std::unique_ptr<EntryData>> done;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping || m_next >= m_jobs.size())
            return;
        // Claim a run of small files at once: one lock for many of them.
        batch.clear();
        size_t batchBytes = 0;
        while (m_next < m_jobs.size() && batch.size() < kBatchCount && batchBytes < kBatchBytes) {
            const size_t index = m_next;
            const EntryJob& job = m_jobs[index];
            if (preparer.streams(job)) {
                m_slots[index].deferred = true;
                ++m_next;
                continue;
            }
            const size_t need = estimate(job);
            const bool room = index < m_taken + kAheadCount
                              && ((m_inFlight == 0 && batch.empty()) || m_inFlight + need <= kAheadBudget);
            if (!room)
                break;
            ++m_next;
            m_inFlight += need;
            m_slots[index].reserved = need;
            batch.push_back(index);
            batchBytes += need;
        }
        if (batch.empty()) {
            if (m_writerWaiting)
                m_ready.notify_one(); // a stream may have been marked for it
            ++m_workersWaiting;
            m_wake.wait(lock);
            --m_workersWaiting;
            continue;
        }
        lock.unlock();
        done.clear();
        for (size_t index : batch)
            done.push_back(preparer.prepare(m_jobs[index]));
        lock.lock();
        for (size_t k = 0; k < batch.size(); ++k) {
            Slot& slot = m_slots[batch[k]];
            const size_t held = done[k]->footprint();
            m_inFlight = m_inFlight - slot.reserved + held;
            slot.reserved = held;
            slot.data = std::move(done[k]);
            slot.ready = true;
        }
        if (m_writerWaiting)
            m_ready.notify_one();
    }
}

std::unique_ptr<EntryData> CompressionQueue::take(size_t index)
{
    Slot& slot = m_slots[index];
    bool wakeWorkers = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_threads.empty() || (index >= m_next && !slot.ready && !slot.deferred)) {
            // Not claimed by a worker: the writer prepares it itself.
            if (index >= m_next)
                m_next = index + 1;
            slot.deferred = true;
        }
        if (!slot.ready && !slot.deferred) {
            ++m_writerWaiting;
            m_ready.wait(lock, [&] { return slot.ready || slot.deferred; });
            --m_writerWaiting;
        }
        m_taken = index + 1;
        wakeWorkers = m_workersWaiting > 0;
        if (slot.ready) {
            m_inFlight -= slot.reserved;
            slot.reserved = 0;
            std::unique_ptr<EntryData> data = std::move(slot.data);
            lock.unlock();
            if (wakeWorkers)
                m_wake.notify_all();
            return data;
        }
    }
    if (wakeWorkers)
        m_wake.notify_all();
    return m_own.prepare(m_jobs[index]);
}
} // namespace brmz
