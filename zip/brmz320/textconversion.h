#pragma once

#include <cstddef>
#include <cstdint>

#include "bytebuffer.h"
#include "zipjoboptions.h"

namespace brmz {

/// True when the bytes hold a control character that text never holds
/// (NUL and the other codes below 32 except tab, line ends, form feed,
/// backspace, bell, vertical tab, escape and SUB): zip then leaves the file's
/// line ends alone.
bool looksBinary(const uint8_t* data, size_t size);

/// Line-end conversion of a stream given in pieces: every LF becomes CR LF
/// (zip -l), or every CR LF becomes LF (zip -ll). A CR at the end of a piece is
/// held back until the next piece shows whether an LF follows.
class LineEndConverter
{
public:
    explicit LineEndConverter(ZipJobOptions::LineEnds mode) : m_mode(mode) {}

    /// Appends the converted form of the piece to out.
    void convert(const uint8_t* data, size_t size, ByteBuffer& out);
    /// Appends what is held back; call once after the last piece.
    void finish(ByteBuffer& out);

private:
    ZipJobOptions::LineEnds m_mode;
    bool m_heldCr = false;
};

} // namespace brmz
