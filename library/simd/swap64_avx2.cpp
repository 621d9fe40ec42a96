#include "simd/swap64_avx2.hpp"

#include <cstdint>

#include "simd/avx2_helpers.hpp"

namespace yvo::simd::swap64 {

namespace {

void split_one(const std::uint64_t * source, std::uint32_t * high, std::uint32_t * low,
               std::size_t i) noexcept
{
    high[i] = static_cast<std::uint32_t>(source[i] >> 32);
    low[i] = static_cast<std::uint32_t>(source[i]);
}

void join_one(const std::uint32_t * high, const std::uint32_t * low, std::uint64_t * destination,
              std::size_t i) noexcept
{
    destination[i] = (std::uint64_t{high[i]} << 32) | low[i];
}

bool is_aligned_16(const void * p) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0;
}

// One plane word: two 32-bit halves of consecutive values, the earlier one
// in the low half, written around the caches.
void stream_word(std::uint32_t * plane, long long word) noexcept
{
    _mm_stream_si64(reinterpret_cast<long long *>(plane), word);
}

} // namespace

void to_32bit_avx2(const std::uint64_t * source, std::uint32_t * high, std::uint32_t * low,
                   std::size_t n) noexcept
{
    std::size_t i = 0;
    for (; i < n && !is_aligned_16(source + i); ++i)
        split_one(source, high, low, i);
    // Eight values per round, two per aligned load: [a.low, a.high, b.low,
    // b.high] becomes [a.low, b.low, a.high, b.high], one word per plane.
    for (; n - i >= 8; i += 8) {
        for (std::size_t pair = 0; pair < 8; pair += 2) {
            const __m128i ab = _mm_load_si128(reinterpret_cast<const __m128i *>(source + i + pair));
            const __m128i halves = _mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 1, 2, 0));
            stream_word(low + i + pair, _mm_cvtsi128_si64(halves));
            stream_word(high + i + pair, _mm_extract_epi64(halves, 1));
        }
    }
    for (; i < n; ++i)
        split_one(source, high, low, i);
    _mm_sfence();
}

void from_32bit_avx2(const std::uint32_t * high, const std::uint32_t * low, std::uint64_t * destination,
                     std::size_t n) noexcept
{
    std::size_t i = 0;
    for (; i < n && !is_aligned_16(destination + i); ++i)
        join_one(high, low, destination, i);
    // Four values per round: interleaving four low halves with four high
    // halves gives the four 64-bit values, in two aligned 16-byte stores.
    for (; n - i >= 4; i += 4) {
        const __m128i lows = _mm_loadu_si128(reinterpret_cast<const __m128i *>(low + i));
        const __m128i highs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(high + i));
        _mm_stream_si128(reinterpret_cast<__m128i *>(destination + i), _mm_unpacklo_epi32(lows, highs));
        _mm_stream_si128(reinterpret_cast<__m128i *>(destination + i + 2), _mm_unpackhi_epi32(lows, highs));
    }
    for (; i < n; ++i)
        join_one(high, low, destination, i);
    _mm_sfence();
}

} // namespace yvo::simd::swap64
