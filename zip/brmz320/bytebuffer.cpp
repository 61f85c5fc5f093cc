#include "bytebuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace brmz {

namespace {

constexpr size_t kMapFrom = 128u << 10;
constexpr size_t kPage = 4096;

} // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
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
        if (m_mapped)
            munmap(m_data, m_capacity);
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
        capacity = (capacity + kPage - 1) / kPage * kPage;
        void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data = static_cast<uint8_t*>(p);
        mapped = true;
    } else {
        data = static_cast<uint8_t*>(std::malloc(capacity));
        if (!data)
            throw std::bad_alloc();
    }
    if (m_size)
        std::memcpy(data, m_data, m_size);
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
    if (m_capacity - m_size < kMapFrom)
        return;
    ByteBuffer smaller(m_size);
    smaller.append(m_data, m_size);
    *this = std::move(smaller);
}

void ByteBuffer::append(const uint8_t* bytes, size_t count)
{
    if (m_size + count > m_capacity)
        reserve(std::max(m_size + count, m_capacity * 2));
    if (count)
        std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
}

void ByteBuffer::push_back(uint8_t byte)
{
    if (m_size == m_capacity)
        reserve(std::max<size_t>(64, m_capacity * 2));
    m_data[m_size++] = byte;
}

} // namespace brmz
