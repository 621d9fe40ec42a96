#include "simd/count_identical_avx2.hpp"

#include "simd/avx2_helpers.hpp"

namespace yvo::simd {

std::uint64_t count_next_uint32_avx2(const std::uint32_t * x, std::size_t n, std::uint32_t v) noexcept
{
    const __m256i wanted = _mm256_set1_epi32(static_cast<int>(v));
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
        const auto equal =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(block, wanted))));
        if (equal != 0xFFu) return i + static_cast<unsigned>(__builtin_ctz(~equal));
    }
    while (i < n && x[i] == v)
        ++i;
    return i;
}

} // namespace yvo::simd
