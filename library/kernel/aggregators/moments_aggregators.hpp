#pragma once

// Variance, skewness and kurtosis keep a count and the sums of the first two,
// three or four powers of the values less a shift (a value of the data, or 0
// for raw sums from the wire). Two results about one shift combine by adding
// their sums; a result about another shift is first moved onto the left one's
// by the binomial expansion. Raw sums (the specified form, added as they are)
// cancel catastrophically when the mean is large against the spread.

#include "kernel/aggregators/aggregator_base.hpp"

#include <array>
#include <cmath>

namespace yvo::aggregation {

// The sums of `m` taken about `to` instead of m.shift: with d = m.shift - to,
// the sum of (y + d)^p over the values y - m.shift, each sum nested as
// S_p + d (p S_(p-1) + d (...)), every step one fused multiply-add.
template <std::size_t Powers>
std::array<double, Powers> power_sums_about(const moments<Powers> & m, double to) noexcept
{
    static_assert(Powers >= 1 && Powers <= 4);
    const double d = m.shift - to;
    const double n = static_cast<double>(m.count);
    const auto & s = m.sums;
    std::array<double, Powers> out{};
    out[0] = std::fma(n, d, s[0]);
    if constexpr (Powers >= 2) out[1] = std::fma(d, std::fma(n, d, 2.0 * s[0]), s[1]);
    if constexpr (Powers >= 3)
        out[2] = std::fma(d, std::fma(d, std::fma(n, d, 3.0 * s[0]), 3.0 * s[1]), s[2]);
    if constexpr (Powers >= 4)
        out[3] =
            std::fma(d, std::fma(d, std::fma(d, std::fma(n, d, 4.0 * s[0]), 6.0 * s[1]), 4.0 * s[2]), s[3]);
    return out;
}

template <std::size_t Powers>
moments<Powers> combine_moments(const moments<Powers> & a, const moments<Powers> & b)
{
    return combine_counted(a, b, [](const moments<Powers> & l, const moments<Powers> & r) {
        moments<Powers> sum{l.count + r.count, {}, l.shift};
        const auto right = r.shift == l.shift ? r.sums : power_sums_about(r, l.shift);
        for (std::size_t k = 0; k < Powers; ++k)
            sum.sums[k] = right[k] + l.sums[k];
        return sum;
    });
}

struct variance_aggregator : aggregator_base<variance_aggregator>
{
    static constexpr std::size_t own_first = 24;
    static constexpr std::size_t own_last = 24;
    moments<2> do_merge_results(const moments<2> & a, const moments<2> & b) const
    {
        return combine_moments(a, b);
    }
};

struct skewness_aggregator : aggregator_base<skewness_aggregator>
{
    static constexpr std::size_t own_first = 25;
    static constexpr std::size_t own_last = 25;
    moments<3> do_merge_results(const moments<3> & a, const moments<3> & b) const
    {
        return combine_moments(a, b);
    }
};

struct kurtosis_aggregator : aggregator_base<kurtosis_aggregator>
{
    static constexpr std::size_t own_first = 26;
    static constexpr std::size_t own_last = 26;
    moments<4> do_merge_results(const moments<4> & a, const moments<4> & b) const
    {
        return combine_moments(a, b);
    }
};

} // namespace yvo::aggregation
