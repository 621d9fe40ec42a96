#include "simd/swap64.hpp"
#include "simd/instruction_set.hpp"
#include "simd/swap64_avx2.hpp"

namespace yvo::simd::swap64 {

void to_32bit(const std::uint64_t * source, std::uint32_t * high, std::uint32_t * low, std::size_t n) noexcept
{
    if (use_avx2()) return to_32bit_avx2(source, high, low, n);
    for (std::size_t i = 0; i < n; ++i) {
        high[i] = static_cast<std::uint32_t>(source[i] >> 32);
        low[i] = static_cast<std::uint32_t>(source[i]);
    }
}

void from_32bit(const std::uint32_t * high, const std::uint32_t * low, std::uint64_t * destination,
                std::size_t n) noexcept
{
    if (use_avx2()) return from_32bit_avx2(high, low, destination, n);
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = (std::uint64_t{high[i]} << 32) | low[i];
}

} // namespace yvo::simd::swap64
