#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "entrydata.h"

namespace brmz {

/// Prepares the file entries of one archive ahead of the writer, in the
/// writer's order, on worker threads: small files are read, deflated (and
/// encrypted) whole; big ones are deflated in pieces by several threads at
/// once, the pieces making the entry's one deflate stream, handed out in
/// order (and encrypted) as the writer takes them. Everything prepared ahead
/// stays within a memory budget. With no worker, every entry is prepared by
/// take() on the calling thread.
///
/// With adaptive workers the queue starts with one and adds one each time
/// the writer has to wait for an entry while every worker is busy, up to the
/// number given: no more threads than the work keeps busy (many small files
/// need few; big files, all), as idle ones would only contend for the lock.
class CompressionQueue
{
public:
    /// Entries prepared ahead at most, whatever their size.
    static constexpr size_t kAheadCount = 1024;
    /// A worker claims up to this many small files, or this much work, at once.
    static constexpr size_t kBatchCount = 32;
    static constexpr size_t kBatchBytes = 512u << 10;
    /// Memory that work prepared ahead may hold: this, plus kWorkerBudget
    /// for each worker.
    static constexpr size_t kBaseBudget = 16u << 20;
    static constexpr size_t kWorkerBudget = 10u << 20;
    static constexpr unsigned kMaxWorkers = 64;

    CompressionQueue(const PrepareSettings& settings, std::vector<EntryJob> jobs, unsigned workers,
                     bool adaptive = false);
    /// Stops the workers, even inside a big file (they finish the slice they
    /// are deflating), and waits for them.
    ~CompressionQueue();
    CompressionQueue(const CompressionQueue&) = delete;
    CompressionQueue& operator=(const CompressionQueue&) = delete;

    /// The data of job index; indexes are taken in increasing order, each once.
    std::unique_ptr<EntryData> take(size_t index);

    /// Workers to use when the caller does not say: BRMZ320_WORKERS in the
    /// environment, else the setting "Workers" of section "Compression" of
    /// the application "brmz320" in the settings store, both fixed counts
    /// (0 prepares everything on the calling thread); else, adaptive, up to
    /// the processors the calling thread may run on. At most kMaxWorkers.
    struct Workers
    {
        unsigned count = 1;
        bool adaptive = false;
    };
    static Workers defaultWorkers();

    /// The budget of work prepared ahead for that many workers.
    static size_t budgetFor(unsigned workers) { return kBaseBudget + size_t(workers) * kWorkerBudget; }

    // For the entries made of pieces (ChunkedData, in the .cpp).
    ChunkResult takeChunk(size_t unit);
    /// The job's remaining pieces are not needed (it is stored): dropped.
    void dropChunks(size_t firstUnit, size_t count);

private:
    enum class Kind : uint8_t { Whole, Stream, Chunk };
    /// One a file, or one a piece of a big one: hundreds of thousands of
    /// them for a home folder, so kept small (the widest fields first).
    struct Unit
    {
        uint64_t offset = 0;
        size_t job = 0;
        // Under the mutex:
        size_t reserved = 0;
        std::unique_ptr<EntryData> data;
        std::unique_ptr<ChunkResult> chunk; // a piece's, once deflated
        uint32_t length = 0; // a piece is at most EntryPreparer::kChunkSize
        Kind kind = Kind::Whole;
        bool last = false;
        bool gated = false; // a big file's piece, not to be read before the file's turn
        bool claimed = false;
        bool ready = false;
        bool dropped = false;
    };

    void work();
    size_t estimate(const Unit& unit) const;
    void prepare(EntryPreparer& preparer, Unit& unit);
    /// Waits until unit is ready, preparing it here when no worker has taken it.
    void waitFor(size_t unit, std::unique_lock<std::mutex>& lock);
    void released(size_t bytes, size_t unit);
    /// True when a worker waiting for room may claim a batch now.
    bool roomForBatch() const;
    /// Adds a worker when adaptive, below the count, and none is idle; the
    /// lock is released meanwhile.
    void growWorkers(std::unique_lock<std::mutex>& lock);
    void growWorkersFor(size_t pieces, std::unique_lock<std::mutex>& lock);
    bool startWorker();

    PrepareSettings m_settings;
    std::atomic<bool> m_stop{false};
    std::vector<EntryJob> m_jobs;
    std::vector<size_t> m_firstUnit; // of each job
    std::vector<Unit> m_units;
    EntryPreparer m_own;
    size_t m_budget;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: room ahead, or stop
    std::condition_variable m_ready; // writer: a unit is ready
    size_t m_next = 0;     // next unit a worker may claim
    size_t m_taken = 0;    // units before this one are with the writer
    size_t m_inFlight = 0; // bytes reserved or held by units ahead
    size_t m_writerWaitsFor = SIZE_MAX;
    int m_workersWaiting = 0;
    size_t m_wokenAt = 0;        // m_taken when a waiting worker was last woken
    size_t m_freedSinceWake = 0; // bytes given back since then
    unsigned m_maxWorkers = 0;
    bool m_adaptive = false;
    std::vector<std::thread> m_threads; // changed by the writer's thread only
};

} // namespace brmz
