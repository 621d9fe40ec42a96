#pragma once

// Vector bodies of the delta and prefix-sum kernels of delta.hpp; they
// run only on processors with AVX2 (see instruction_set.hpp).

#include <cstddef>
#include <cstdint>

namespace yvo::simd {

void compute_deltas_inplace_avx2(std::uint32_t * x, std::size_t n) noexcept;
void compute_deltas_avx2(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept;
void compute_prefix_sum_inplace_avx2(std::uint32_t * x, std::size_t n) noexcept;

} // namespace yvo::simd
