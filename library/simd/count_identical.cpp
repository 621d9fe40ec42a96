#include "simd/count_identical.hpp"
#include "simd/count_identical_avx2.hpp"
#include "simd/instruction_set.hpp"

namespace yvo::simd {

std::uint64_t count_next_uint32(const std::uint32_t * x, std::size_t n, std::uint32_t v) noexcept
{
    if (use_avx2()) return count_next_uint32_avx2(x, n, v);
    std::size_t i = 0;
    while (i < n && x[i] == v)
        ++i;
    return i;
}

} // namespace yvo::simd
