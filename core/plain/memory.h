#pragma once

#include <cstdint>

namespace brm::plain {

/// The bytes this process may still allocate: the least of the memory the
/// system has available (with swap), its address-space and data limits, and
/// its control group's limit. Never fails; a large number when nothing limits.
int64_t RemainingMemory();

} // namespace brm::plain
