#pragma once

#include <cstddef>
#include <cstdint>

namespace brmz {

/// A byte buffer for file data. Large buffers are mapped from the system, and
/// their mappings kept for later buffers up to a small total, so memory given
/// back by one file never stays in a thread's heap; bytes are not cleared
/// when the buffer grows.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t capacity) { reserve(capacity); }
    ~ByteBuffer() { release(); }
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }

    /// Room for at least capacity bytes, keeping the content; throws
    /// std::bad_alloc when the memory cannot be had.
    void reserve(size_t capacity);
    /// Sets the size, growing the room if needed (new bytes are undefined).
    void resize(size_t size);
    /// Gives back the room beyond the size.
    void shrinkToFit();
    void append(const uint8_t* bytes, size_t count);
    void push_back(uint8_t byte);
    void clear() { m_size = 0; }
    void release();

    /// Unmaps the mappings kept for later buffers (at the end of a job).
    static void trimCache();

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

} // namespace brmz
