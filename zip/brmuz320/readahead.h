#pragma once

#include "archive.h"
#include "entryreader.h"
#include "ziphandles.h"

#include <zip.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brmuz {

/// Decompresses the entry the caller is being asked about (the service
/// callback, a round trip on the bus when Tarnel runs the call) on a thread
/// of its own, into memory, from a descriptor of its own on the archive's
/// file. Nothing leaves it but that copy: it reaches neither the disk nor the
/// callbacks, and only a copy of the right size and CRC is handed over; any
/// other entry is read again the usual way, with its own messages.
class ReadAhead
{
public:
    /// Entries up to this size, decompressed and as stored, are read ahead.
    static constexpr uint64_t kLimit = 8 * 1024 * 1024;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    /// True for an entry worth reading ahead: a file (not a link), neither
    /// encrypted nor larger than kLimit, with a method the reader knows.
    static bool eligible(const Entry& entry);

    /// Starts reading entry of archive; what an earlier start read and no
    /// take took is dropped. Does nothing when the file cannot be opened
    /// again, or is no longer the same file.
    void start(const Archive& archive, const Entry& entry);
    /// The data of entry, swapped into data, when it was the one started and
    /// it was read whole and right; waits for the reading to end.
    bool take(const Entry& entry, std::vector<char>& data);

private:
    enum class State { Idle, Asked, Reading, Done };

    void begin(const Archive& archive);
    void finishCurrent(std::unique_lock<std::mutex>& lock);
    void work();
    bool read(const Entry& entry);

    bool m_begun = false;
    bool m_usable = false;
    int m_fd = -1;          // until libzip takes it
    brmzip::ZipArchive m_zip; // the thread's own, opened there
    std::atomic<bool> m_zipFailed{false};
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    bool m_quit = false;
    std::atomic<bool> m_drop{false};
    Entry m_entry;           // the entry asked for
    bool m_read = false;     // Done: read whole and right
    std::vector<char> m_data; // the thread's while Asked or Reading
    EntryReader m_reader;    // the thread's
};

} // namespace brmuz
