#pragma once

#include <cstddef>
#include <cstdint>

namespace brmzip {

/// The Zip format's CRC-32 of data, continuing crc, as zlib's crc32() gives
/// it (0 to start); carry-less multiplication folds long runs on processors
/// that have it.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

} // namespace brmzip
