#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "entrydata.h"

namespace brmz {

/// Prepares the file entries of one archive ahead of the writer, in the
/// writer's order. Worker threads deflate small files in memory within a
/// memory budget; big files become streams when the writer takes them. With
/// no worker, every entry is prepared by take() on the calling thread.
class CompressionQueue
{
public:
    /// Memory that entries prepared ahead may hold at once.
    static constexpr size_t kAheadBudget = 24u << 20;
    /// Entries prepared ahead at most, whatever their size.
    static constexpr size_t kAheadCount = 2048;
    /// A worker claims up to this many files, or this much work, at once.
    static constexpr size_t kBatchCount = 32;
    static constexpr size_t kBatchBytes = 512u << 10;

    CompressionQueue(const PrepareSettings& settings, std::vector<EntryJob> jobs, unsigned workers);
    ~CompressionQueue();
    CompressionQueue(const CompressionQueue&) = delete;
    CompressionQueue& operator=(const CompressionQueue&) = delete;

    /// The data of job index; indexes are taken in increasing order, each once.
    std::unique_ptr<EntryData> take(size_t index);

    static constexpr unsigned kDefaultWorkerLimit = 8;

    /// Workers to use when the caller does not say: the machine's cores (at
    /// most kDefaultWorkerLimit), or the environment's BRMZ320_WORKERS (0
    /// prepares everything on the calling thread).
    static unsigned defaultWorkers();

private:
    struct Slot
    {
        std::unique_ptr<EntryData> data;
        size_t reserved = 0;
        bool ready = false;
        bool deferred = false; // a stream, made by take()
    };

    void work();
    size_t estimate(const EntryJob& job) const;

    PrepareSettings m_settings;
    std::vector<EntryJob> m_jobs;
    std::vector<Slot> m_slots;
    EntryPreparer m_own;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: room ahead, or stop
    std::condition_variable m_ready; // writer: a slot is ready
    size_t m_next = 0;    // next job a worker claims
    size_t m_taken = 0;   // jobs the writer has taken
    size_t m_inFlight = 0;
    int m_writerWaiting = 0;
    int m_workersWaiting = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace brmz
