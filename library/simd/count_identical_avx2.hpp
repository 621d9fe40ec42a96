#pragma once

// Vector body of count_next_uint32 (count_identical.hpp); runs only on
// processors with AVX2 (see instruction_set.hpp).

#include <cstddef>
#include <cstdint>

namespace yvo::simd {

std::uint64_t count_next_uint32_avx2(const std::uint32_t * x, std::size_t n, std::uint32_t v) noexcept;

} // namespace yvo::simd
