#include "simd/delta.hpp"
#include "simd/delta_avx2.hpp"
#include "simd/instruction_set.hpp"

namespace yvo::simd {

void compute_deltas_inplace(std::uint32_t * x, std::size_t n) noexcept
{
    if (use_avx2()) return compute_deltas_inplace_avx2(x, n);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t current = x[i];
        x[i] = current - previous;
        previous = current;
    }
}

void compute_deltas_inplace(std::uint64_t * x, std::size_t n) noexcept
{
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t current = x[i];
        x[i] = current - previous;
        previous = current;
    }
}

void compute_deltas(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept
{
    if (use_avx2()) return compute_deltas_avx2(in, out, n);
    compute_deltas_no_simd(in, out, n);
}

void compute_deltas_no_simd(const std::uint32_t * in, std::uint32_t * out, std::size_t n) noexcept
{
    if (n == 0) return;
    out[0] = in[0];
    for (std::size_t i = 1; i < n; ++i)
        out[i] = in[i] - in[i - 1];
}

void compute_prefix_sum_inplace(std::uint32_t * x, std::size_t n) noexcept
{
    if (use_avx2()) return compute_prefix_sum_inplace_avx2(x, n);
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        x[i] = total += x[i];
}

} // namespace yvo::simd
