/*
 * Grows and frees byte storage from two sources: malloc for blocks under 128 KiB, anonymous
 * mappings for larger ones. Growth of any kind ends in reserve(), which moves the content to a new
 * block, and release() uses m_mapped to send the old one back where it belongs. Mappings given
 * back go to one cache for the whole process, guarded by a mutex, so a buffer in one thread can
 * reuse what another has released.
 */
#include "bytebuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace brmz {

namespace {

constexpr size_t kMapFrom = 128u << 10;
// Rounding sizes up to this step makes kept mappings fit later requests more often.
constexpr size_t kMapStep = 64u << 10;

// Mappings given back, kept for the buffers that follow: a fresh mapping
// costs a fault for each of its pages, and an unmapping stops every thread of
// the process to flush what it cached of the addresses.
class MappingCache
{
public:
    static MappingCache& instance()
    {
        // Never destroyed: buffers may be freed while the process ends.
        static MappingCache* cache = new MappingCache;
        return *cache;
    }

    // A kept mapping of at least capacity bytes, at most about twice that;
    // null when none fits.
    uint8_t* take(size_t capacity, size_t& got)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An index equal to the list's size stands for "none found yet".
        size_t best = m_kept.size();
        for (size_t i = 0; i < m_kept.size(); ++i) {
            const size_t size = m_kept[i].size;
            // The smallest mapping that fits wins. The upper bound keeps a modest buffer from
            // tying up a huge one: a request for 256 KiB accepts at most 512 KiB.
            if (size >= capacity && size <= 2 * capacity && (best == m_kept.size() || size < m_kept[best].size))
                best = i;
        }
        if (best == m_kept.size())
            return nullptr;
        const Mapping found = m_kept[best];
        // The order of the list has no meaning, so the last element fills the gap instead of
        // shifting the rest.
        m_kept[best] = m_kept.back();
        m_kept.pop_back();
        m_total -= found.size;
        got = found.size;
        return found.data;
    }

    // Keeps the mapping when there is room for it, else unmaps it.
    void give(uint8_t* data, size_t size)
    {
        {
            // The inner block ends the lock before munmap, so other threads don't wait for the
            // system call. A mapping larger than kLimit is never kept.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_total + size <= kLimit) {
                m_kept.push_back({data, size});
                m_total += size;
                return;
            }
        }
        munmap(data, size);
    }

    void trim()
    {
        std::vector<Mapping> kept;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The list is emptied together with its total under the lock; the slow unmapping
            // follows outside it.
            kept.swap(m_kept);
            m_total = 0;
        }
        for (const Mapping& mapping : kept)
            munmap(mapping.data, mapping.size);
    }

private:
    struct Mapping
    {
        uint8_t* data;
        size_t size;
    };
    static constexpr size_t kLimit = 16u << 20;
    std::mutex m_mutex;
    std::vector<Mapping> m_kept;
    size_t m_total = 0;
};

} // namespace

void ByteBuffer::trimCache()
{
    MappingCache::instance().trim();
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // Without this check, a move onto itself would release the very block it is meant to keep.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void ByteBuffer::release()
{
    if (m_data) {
        // The full capacity is handed over, not the size in use, because the cache and munmap need
        // the mapping's whole length.
        if (m_mapped)
            MappingCache::instance().give(m_data, m_capacity);
        else
            std::free(m_data);
    }
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
}

void ByteBuffer::reserve(size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    uint8_t* data = nullptr;
    bool mapped = false;
    if (capacity >= kMapFrom) {
        // For example, 200000 bytes become 4 steps, 262144.
        capacity = (capacity + kMapStep - 1) / kMapStep * kMapStep;
        size_t kept = 0;
        data = MappingCache::instance().take(capacity, kept);
        if (data) {
            // A kept mapping may be larger than asked; its real length must be recorded, as
            // release() passes it on later.
            capacity = kept;
        } else {
            void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) {
                // What is kept may be what the system lacks.
                MappingCache::instance().trim();
                p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            }
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            data = static_cast<uint8_t*>(p);
        }
        mapped = true;
    } else {
        data = static_cast<uint8_t*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
    }
    if (m_size)
        std::memcpy(data, m_data, m_size);
    // release() zeroes m_size, so it is saved first. The old block goes only after the new one is
    // filled, so a bad_alloc above leaves the buffer unchanged.
    const size_t size = m_size;
    release();
    m_data = data;
    m_size = size;
    m_capacity = capacity;
    m_mapped = mapped;
}

void ByteBuffer::resize(size_t size)
{
    if (size > m_capacity)
        reserve(size);
    m_size = size;
}

void ByteBuffer::shrinkToFit()
{
    // Less than 128 KiB of spare room isn't worth a copy. During the copy both blocks exist at
    // once.
    if (m_capacity - m_size < kMapFrom)
        return;
    ByteBuffer smaller(m_size);
    smaller.append(m_data, m_size);
    *this = std::move(smaller);
}

void ByteBuffer::append(const uint8_t* bytes, size_t count)
{
    // Doubling keeps the number of copies low over many small appends. The bytes must not lie in
    // this buffer, as reserve() gives up the old block before they are copied.
    if (m_size + count > m_capacity)
        reserve(std::max(m_size + count, m_capacity * 2));
    if (count)
        std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

void ByteBuffer::push_back(uint8_t byte)
{
    // The minimum of 64 gets an empty buffer started, since doubling a capacity of 0 would stay at
    // 0.
    if (m_size == m_capacity)
        reserve(std::max<size_t>(64, m_capacity * 2));
    m_data[m_size++] = byte;
}

} // namespace brmz
