#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brmuz {

/// A streaming decoder of Deflate64, zip method 9 ("enhanced deflating"):
/// deflate's blocks with a window of 64 KiB, length code 285 standing for 3
/// to 65,538 bytes (16 extra bits), and distance codes 30 and 31 (14 extra
/// bits each) reaching 32,769 to 65,536 bytes back. It pulls its input from a
/// Source and hands its output out in pieces of any size. Its memory is fixed
/// (about 400 KiB, kept from stream to stream), whatever the data: damaged
/// data ends in a failure, never in a read or a write out of its buffers.
class Inflate64
{
public:
    /// Where the compressed data comes from.
    class Source
    {
    public:
        /// Up to size bytes into buffer; 0 at the end of the data, -1 when it
        /// cannot be read (the source keeps its own reason).
        virtual int64_t read(unsigned char* buffer, size_t size) = 0;

    protected:
        ~Source() = default;
    };

    enum class Failure { None, Damaged, Source };

    Inflate64();
    Inflate64(const Inflate64&) = delete;
    Inflate64& operator=(const Inflate64&) = delete;
    ~Inflate64();

    /// Starts a new stream; nothing of the one before is kept.
    void reset();
    /// Up to size bytes of output; 0 once the final block has ended (what
    /// follows it in the source is not read); -1 on failure (see failure()),
    /// and -1 again on every call after it.
    int64_t read(char* buffer, size_t size, Source& source);
    Failure failure() const { return m_failure; }

    /// A decoding table: a first level indexed by rootBits bits, and second
    /// levels for longer codes. Public for the tables built once.
    struct Table
    {
        std::vector<uint32_t> entries;
        unsigned rootBits = 0;
    };

private:
    enum class State { Header, Stored, Codes, Done };

    void decode();
    bool header();
    bool readTrees();
    bool copyStored();
    bool decodeCodes();
    bool refill();
    bool fail(Failure failure);

    std::unique_ptr<unsigned char[]> m_window; // the last 64 KiB, then what is decoded ahead
    size_t m_out = 0;   // end of the decoded data in m_window
    size_t m_given = 0; // how much of it the caller has had
    std::unique_ptr<unsigned char[]> m_input;
    size_t m_inPos = 0;
    size_t m_inEnd = 0;
    Source* m_source = nullptr;
    bool m_sourceEnd = false;
    unsigned m_padding = 0; // zero bytes put in after the end of the source
    uint64_t m_bits = 0;    // the next bits of input, first bit lowest
    unsigned m_count = 0;   // how many of them are known

    State m_state = State::Header;
    Failure m_failure = Failure::None;
    bool m_finalBlock = false;
    uint32_t m_storedLeft = 0;
    uint32_t m_copyLength = 0; // a match cut short by the end of m_window
    uint32_t m_copyDistance = 0;
    Table m_literals;  // the dynamic block's tables
    Table m_distances;
    const Table* m_literalTable = nullptr;
    const Table* m_distanceTable = nullptr;
};

} // namespace brmuz
