#pragma once

// Vector bodies of the swap64 split and join (see swap64.hpp). They write
// with streaming stores, so that planes written once do not evict the
// caches, and end with a store fence so that the results are ordered before
// whatever the caller does next (another thread may read them).

#include <cstddef>
#include <cstdint>

namespace yvo::simd::swap64 {

void to_32bit_avx2(const std::uint64_t * source, std::uint32_t * high, std::uint32_t * low,
                   std::size_t n) noexcept;
void from_32bit_avx2(const std::uint32_t * high, const std::uint32_t * low, std::uint64_t * destination,
                     std::size_t n) noexcept;

} // namespace yvo::simd::swap64
