#pragma once

// Small AVX2 helpers shared by the vector bodies. Include last, after
// every standard header; everything here has internal linkage.

#include <cstdint>

#include "simd/avx2_target.hpp"

namespace yvo::simd::detail {
namespace {

inline std::uint64_t horizontal_sum_u64(__m256i v) noexcept
{
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

// Lanes where x is a NaN (the double null): all ones.
inline __m256i nan_mask(__m256d x) noexcept
{
    return _mm256_castpd_si256(_mm256_cmp_pd(x, x, _CMP_UNORD_Q));
}

inline __m256i load_aligned(const std::int64_t * p) noexcept
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

// Two's-complement magnitude with wrap-around: -2^63 stays -2^63.
inline __m256i magnitude_i64(__m256i x) noexcept
{
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
    return _mm256_sub_epi64(_mm256_xor_si256(x, sign), sign);
}

inline __m256d magnitude_f64(__m256d x) noexcept
{
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

} // namespace
} // namespace yvo::simd::detail
