#pragma once

// Length of a run of equal 32-bit values, for the run-length compressor.

#include <cstddef>
#include <cstdint>

namespace yvo::simd {

// The number of leading elements of x[0, n) equal to v: the index of the
// first other element, or n.
std::uint64_t count_next_uint32(const std::uint32_t * x, std::size_t n, std::uint32_t v) noexcept;

} // namespace yvo::simd
