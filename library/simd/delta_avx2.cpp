#include "simd/delta_avx2.hpp"

#include "simd/avx2_helpers.hpp"

namespace yvo::simd {

namespace {

__m128i load4(const std::uint32_t * p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
void store4(std::uint32_t * p, __m128i v) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// [previous block's last value, x0, x1, x2]: each lane's predecessor.
__m128i predecessors(__m128i block, __m128i previous_block) noexcept
{
    return _mm_alignr_epi8(block, previous_block, 12);
}

std::uint32_t last_lane(__m128i v) noexcept
{
    return static_cast<std::uint32_t>(_mm_extract_epi32(v, 3));
}

} // namespace

void compute_deltas_inplace_avx2(std::uint32_t * x, std::size_t n) noexcept
{
    // Each block is loaded before it is overwritten, so its values are
    // still the inputs when the next block needs the last of them.
    __m128i previous = _mm_setzero_si128();
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) {
        const __m128i block = load4(x + i);
        store4(x + i, _mm_sub_epi32(block, predecessors(block, previous)));
        previous = block;
    }
    std::uint32_t before = last_lane(previous);
    for (; i < n; ++i) {
        const std::uint32_t current = x[i];
        x[i] = current - before;
        before = current;
    }
}

void compute_deltas_avx2(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept
{
    if (n < 5) {
        std::uint32_t before = 0;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = in[i] - before, before = in[i];
        return;
    }
    // The inputs stay unchanged, so from the second block on each lane's
    // predecessor is one unaligned load away; eight lanes per round.
    out[0] = in[0];
    std::size_t i = 1;
    for (; n - i >= 8; i += 8) {
        const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i - 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_sub_epi32(current, before));
    }
    for (; i < n; ++i)
        out[i] = in[i] - in[i - 1];
}

void compute_prefix_sum_inplace_avx2(std::uint32_t * x, std::size_t n) noexcept
{
    // In-block inclusive scan (add the block shifted by one lane, then the
    // result shifted by two lanes), plus the running total broadcast.
    __m128i total = _mm_setzero_si128();
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) {
        __m128i block = load4(x + i);
        block = _mm_add_epi32(block, _mm_slli_si128(block, 4));
        block = _mm_add_epi32(block, _mm_slli_si128(block, 8));
        block = _mm_add_epi32(block, total);
        store4(x + i, block);
        total = _mm_shuffle_epi32(block, _MM_SHUFFLE(3, 3, 3, 3));
    }
    std::uint32_t running = last_lane(total);
    for (; i < n; ++i)
        x[i] = running += x[i];
}

} // namespace yvo::simd
