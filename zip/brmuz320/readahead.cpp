/*
 * Decompresses one entry at a time on a thread of its own and hands the bytes over when their
 * count and CRC agree with the archive. start() posts a request under m_mutex, work() picks it up
 * and runs read() with the mutex released, and take() waits for Done and swaps the buffer out. The
 * state goes from Idle through Asked and Reading to Done, and m_changed wakes both sides. m_data
 * and the reader are used without the lock, which holds because start() and take() first wait
 * until the thread has left read().
 */
#include "readahead.h"

#include <crc32.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace brmuz {

namespace {

constexpr size_t kChunk = 256 * 1024;

} // namespace

ReadAhead::~ReadAhead()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // m_quit ends the loop in work(); m_drop makes a read in progress give up before its
            // next chunk, so that the join does not wait for a whole entry.
            m_quit = true;
            m_drop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    m_zip.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ReadAhead::eligible(const Entry& entry)
{
    return !entry.isFolder && !entry.isSymlink && !entry.encrypted() && entry.size <= kLimit
           && entry.compressedSize <= kLimit && EntryReader::compressionSupported(entry.method);
}

void ReadAhead::begin(const Archive& archive)
{
    // Set before anything can fail, so that a failed attempt is not repeated for each entry;
    // m_usable then stays false.
    m_begun = true;
    // A descriptor of its own: libzip's reads move the file offset.
    const int fd = ::open(archive.path().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !archive.isFile(st)) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_fd = fd;
    try {
        m_thread = std::thread(&ReadAhead::work, this);
    } catch (const std::exception&) {
        return;
    }
    m_usable = true;
}

void ReadAhead::finishCurrent(std::unique_lock<std::mutex>& lock)
{
    if (m_state == State::Asked || m_state == State::Reading) {
        // m_drop may be cleared only after Done, or the thread could miss it and finish an entry
        // that is no longer wanted.
        m_drop = true;
        m_changed.wait(lock, [&] { return m_state == State::Done; });
    }
    m_drop = false;
}

void ReadAhead::start(const Archive& archive, const Entry& entry)
{
    if (!m_begun)
        begin(archive);
    if (!m_usable)
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        finishCurrent(lock);
        if (m_zipFailed)
            return;
        m_entry = entry;
        m_read = false;
        m_state = State::Asked;
    }
    m_changed.notify_all();
}

bool ReadAhead::take(const Entry& entry, std::vector<char>& data)
{
    if (!m_usable)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A result for another entry stays where it is; the next start() replaces it.
    if (m_state == State::Idle || m_entry.index != entry.index)
        return false;
    m_changed.wait(lock, [&] { return m_state == State::Done; });
    m_state = State::Idle;
    if (!m_read)
        return false;
    data.swap(m_data);
    return true;
}

void ReadAhead::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_quit || m_state == State::Asked; });
        if (m_quit)
            return;
        const Entry entry = m_entry;
        m_state = State::Reading;
        lock.unlock();
        bool read = false;
        try {
            read = this->read(entry);
        } catch (...) {
            // No memory for the reader: the entry is read the usual way.
        }
        lock.lock();
        m_read = read && !m_drop;
        m_state = State::Done;
        m_changed.notify_all();
    }
}

bool ReadAhead::read(const Entry& entry)
{
    if (!m_zip) {
        int error = 0;
        m_zip.reset(zip_fdopen(m_fd, ZIP_RDONLY, &error));
        if (!m_zip) {
            m_zipFailed = true;
            return false;
        }
        // From here libzip owns the descriptor and closes it with the archive, so the destructor
        // must not.
        m_fd = -1;
    }
    // The same file, so the same index; its description must agree all the same.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip.get(), entry.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
        || !(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD)
        || st.size != entry.size || st.comp_size != entry.compressedSize || st.crc != entry.crc
        || st.comp_method != entry.method)
        return false;
    if (m_reader.open(m_zip.get(), entry, std::string()) != EntryReader::Status::Ok)
        return false;
    try {
        // One byte more than declared, to see data that goes on.
        m_data.resize(size_t(entry.size) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t total = 0;
    for (;;) {
        if (m_drop)
            return false;
        // For an entry of 10 bytes this asks for 11, then for 1 after 10 have come: 0 then means
        // the end, and one more byte fails the entry.
        const size_t want = size_t(std::min<uint64_t>(kChunk, entry.size + 1 - total));
        const int64_t n = m_reader.read(m_data.data() + total, want);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        total += uint64_t(n);
        if (total > entry.size)
            return false;
    }
    if (total != entry.size || m_reader.crcFailed())
        return false;
    m_data.resize(size_t(total));
    return brmzip::Crc32(0, m_data.data(), m_data.size()) == entry.crc;
}

} // namespace brmuz
