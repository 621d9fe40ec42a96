#pragma once

#include <cstdint>

namespace yvo::client {

// The first word of every reader the flat interface hands out: live while
// the reader exists, overwritten when it is destroyed, so that a stale
// pointer is refused instead of used.
inline constexpr std::uint32_t live_object = 0x5E271337;
inline constexpr std::uint32_t dead_object = 0xDEADBEEF;

} // namespace yvo::client
