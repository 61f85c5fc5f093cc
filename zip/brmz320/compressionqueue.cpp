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
    return std::max(1u, std::thread::hardware_concurrency());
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
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping)
            return;
        if (m_next >= m_jobs.size())
            return;
        const size_t index = m_next;
        const EntryJob& job = m_jobs[index];
        if (preparer.streams(job)) {
            m_slots[index].deferred = true;
            ++m_next;
            m_ready.notify_all();
            continue;
        }
        const size_t need = estimate(job);
        const bool room = index < m_taken + kAheadCount && (m_inFlight == 0 || m_inFlight + need <= kAheadBudget);
        if (!room) {
            m_wake.wait(lock);
            continue;
        }
        ++m_next;
        m_inFlight += need;
        m_slots[index].reserved = need;
        lock.unlock();
        std::unique_ptr<EntryData> data = preparer.prepare(job);
        lock.lock();
        Slot& slot = m_slots[index];
        const size_t held = data->footprint();
        m_inFlight = m_inFlight - slot.reserved + held;
        slot.reserved = held;
        slot.data = std::move(data);
        slot.ready = true;
        m_ready.notify_all();
    }
}

std::unique_ptr<EntryData> CompressionQueue::take(size_t index)
{
    Slot& slot = m_slots[index];
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_threads.empty() || (index >= m_next && !slot.ready && !slot.deferred)) {
            // Not claimed by a worker: the writer prepares it itself.
            if (index >= m_next)
                m_next = index + 1;
            slot.deferred = true;
        }
        m_ready.wait(lock, [&] { return slot.ready || slot.deferred; });
        m_taken = index + 1;
        if (slot.ready) {
            m_inFlight -= slot.reserved;
            slot.reserved = 0;
            std::unique_ptr<EntryData> data = std::move(slot.data);
            lock.unlock();
            m_wake.notify_all();
            return data;
        }
    }
    m_wake.notify_all();
    return m_own.prepare(m_jobs[index]);
}

} // namespace brmz
