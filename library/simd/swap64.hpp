#pragma once

// Splitting 64-bit values into a plane of high halves and a plane of low
// halves, and joining them back. The planes and the 64-bit array are
// caller-owned arrays of n elements that do not overlap.

#include <cstddef>
#include <cstdint>

namespace yvo::simd::swap64 {

// high[i] = source[i] >> 32, low[i] = source[i] & 0xFFFFFFFF.
void to_32bit(const std::uint64_t * source, std::uint32_t * high, std::uint32_t * low,
              std::size_t n) noexcept;

// destination[i] = (high[i] << 32) + low[i].
void from_32bit(const std::uint32_t * high, const std::uint32_t * low, std::uint64_t * destination,
                std::size_t n) noexcept;

} // namespace yvo::simd::swap64
