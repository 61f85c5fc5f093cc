#pragma once

#include "extractionfolder.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brmuz {

/// Writes the files a call extracts ahead of the answers to its service
/// calls, on threads of their own: each a file without a name (so nothing of
/// it shows), from data the call has decompressed and checked, given its
/// mode, times and owner; the call names it once confirmed. File systems
/// create files in several folders at once much faster than one after the
/// other. No threads on one processor: the caller then writes itself.
class FileWriters
{
public:
    /// One file: what the caller fills before write(), and what a writer
    /// leaves once done.
    struct File
    {
        // The caller's, before write().
        int folder = -1;             ///< kept open (pinned) by the caller until the file is named or dropped
        std::string leaf;
        std::string data;            ///< dropped once written
        mode_t mode = 0;             ///< given from the start when createMode is
        mode_t createMode = 0;
        struct timespec time {};
        bool hasOwner = false;
        ExtractionFolder::Owner owner;

        // The writer's, read after done().
        ExtractionFolder::PendingFile file;
        int error = 0;               ///< errno of what failed, the file then gone
        std::atomic<bool> written{false};
    };

    FileWriters() = default;
    FileWriters(const FileWriters&) = delete;
    FileWriters& operator=(const FileWriters&) = delete;
    /// Waits for the files handed over.
    ~FileWriters();

    /// True when threads write (more than one processor, and they started).
    bool available();
    /// Hands file over to be written; it must stay where it is until done.
    /// Files go to the threads a few at a time (or at wait): waking a
    /// thread for each would cost more than writing it.
    void write(File& file);
    /// Waits until file is written (or failed).
    void wait(File& file);

private:
    void handOver();
    void work();
    static void writeFile(File& file);

    bool m_begun = false;
    std::vector<std::thread> m_threads;
    std::vector<File*> m_gathered; // the caller's, not handed over yet
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<File*> m_queue;
    bool m_waiting = false;        // the caller waits for a file
    bool m_quit = false;
};

} // namespace brmuz
