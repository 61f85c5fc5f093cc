/*
 * Tells binary data from text by a table of control codes, and rewrites the line ends of a stream
 * that arrives in pieces. A held CR is all that passes from one piece to the next, so finish has
 * to follow the last piece.
 */
#include "textconversion.h"

namespace brmz {

namespace {

struct BinaryTable
{
    bool binary[256] = {};
    BinaryTable()
    {
        for (int c = 0; c < 32; ++c)
            binary[c] = true;
        for (int c : {7, 8, 9, 10, 11, 12, 13, 26, 27})
            binary[c] = false;
    }
};

const BinaryTable kTable;

} // namespace

bool looksBinary(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (kTable.binary[data[i]])
            return true;
    }
    return false;
}

void LineEndConverter::convert(const uint8_t* data, size_t size, ByteBuffer& out)
{
    if (m_mode == ZipJobOptions::LineEnds::LfToCrLf) {
        out.reserve(out.size() + size + size / 8);
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n')
                out.push_back('\r');
            out.push_back(data[i]);
        }
        return;
    }
    if (m_mode == ZipJobOptions::LineEnds::CrLfToLf) {
        out.reserve(out.size() + size + 1);
        for (size_t i = 0; i < size; ++i) {
            const uint8_t c = data[i];
            // The CR held from the byte before, perhaps in the previous piece, is dropped only for
            // an LF. CR CR LF gives CR LF: the second CR releases the first and is then held
            // itself.
            if (m_heldCr) {
                m_heldCr = false;
                if (c != '\n')
                    out.push_back('\r');
            }
            if (c == '\r') {
                m_heldCr = true;
                continue;
            }
            out.push_back(c);
        }
        return;
    }
    out.append(data, size);
}

void LineEndConverter::finish(ByteBuffer& out)
{
    if (m_heldCr) {
        out.push_back('\r');
        m_heldCr = false;
    }
}

} // namespace brmz
