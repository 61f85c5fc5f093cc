/*
 * Runs a small pool of threads that create and fill unnamed files. The caller's thread gathers
 * File pointers without a lock, handOver moves them to m_queue under m_mutex, and work takes them
 * out one by one. The written flag hands each File back: until it is set the contents belong to
 * the writer. available has to be called before write, as it starts the threads; with none
 * running, wait would not return.
 */
#include "filewriters.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brmuz {

namespace {

// Folders take new files from a few threads at a time well, not from many.
constexpr unsigned kMaxWriters = 3;
constexpr size_t kHandOver = 8;

} // namespace

FileWriters::~FileWriters()
{
    handOver();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool FileWriters::available()
{
    if (!m_begun) {
        m_begun = true;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        unsigned cores = std::thread::hardware_concurrency();
        // The affinity mask can allow fewer processors than the machine has. With 8 allowed, count
        // is min(7, 3) = 3; with 2 it is 1.
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            cores = unsigned(CPU_COUNT(&allowed));
        // On one processor they would only take the caller's turns.
        const unsigned count = cores > 1 ? std::min(cores - 1, kMaxWriters) : 0;
        try {
            for (unsigned i = 0; i < count; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // As many as could be had, perhaps none.
        }
    }
    return !m_threads.empty();
}

void FileWriters::write(File& file)
{
    m_gathered.push_back(&file);
    if (m_gathered.size() >= kHandOver)
        handOver();
}

void FileWriters::handOver()
{
    if (m_gathered.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.insert(m_queue.end(), m_gathered.begin(), m_gathered.end());
    }
    m_gathered.clear();
    m_work.notify_all();
}

void FileWriters::wait(File& file)
{
    // file may still be among the gathered ones, where no writer would see it and the wait below
    // would not end.
    handOver();
    if (file.written.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = true;
    m_done.wait(lock, [&] { return file.written.load(std::memory_order_acquire); });
    m_waiting = false;
}

void FileWriters::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_quit || !m_queue.empty(); });
        // Quitting takes effect once the queue is empty, so files already handed over are still
        // written.
        if (m_queue.empty())
            return;
        File* file = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        writeFile(*file);
        lock.lock();
        // Set under m_mutex, so that wait cannot find it false, miss the notify and then sleep.
        file->written.store(true, std::memory_order_release);
        if (m_waiting)
            m_done.notify_all();
    }
}

void FileWriters::writeFile(File& file)
{
    ExtractionFolder::Place place;
    place.folder = file.folder;
    place.leaf = file.leaf;
    // createUnnamedIn records no pin, so a discard on this thread leaves the unlocked m_pins
    // alone.
    file.error = ExtractionFolder::createUnnamedIn(place, file.file, file.createMode);
    if (file.error)
        return;
    const char* data = file.data.data();
    size_t left = file.data.size();
    while (left > 0) {
        const ssize_t n = ::write(file.file.fd(), data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            file.error = errno;
            file.file.discard();
            return;
        }
        data += n;
        left -= size_t(n);
    }
    // Swapping with an empty string frees the memory, which clear might keep.
    std::string().swap(file.data);
    file.error = file.file.finish(file.mode, file.time, file.hasOwner ? &file.owner : nullptr);
    if (file.error)
        file.file.discard();
}

} // namespace brmuz
