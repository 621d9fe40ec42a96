#pragma once

// The moments family: variance, deviation, skewness and kurtosis, whole in one
// place. The state is a count and the sums of the first two, three or four
// powers of the values less a shift; two states merge by adding their sums
// (after moving one onto the other's shift); the finish turns a state into
// the statistic; and the digit bound tells whether a state holds that
// statistic to 9 digits or the rows must be read instead.
//
// Two rules below judge the rounding of the sums, and they ask different
// questions. `variance_lost_in_rounding` (the finish) asks whether the
// variance can be told from 0 at all: below that the values count as equal,
// the skewness has no value and the kurtosis is -3. `power_sums_hold_digits`
// (the bound) asks whether the statistic keeps 9 correct digits, a much
// stricter test that decides whether an answer may come from the sums.

#include "records/aggregation/aggregation_type.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace yvo::aggregation {

class partial_result;

// --- State.

// The sums of the first `Powers` powers of the values less `shift`, power 1
// first. Raw power sums cancel catastrophically once the mean is large
// against the spread, so the client takes the powers about a value of the
// data (the mean of the rows it folds) and merges sums about different shifts by
// the binomial expansion. Sums from the wire are raw: their shift is 0, and
// the shift never travels.
template <std::size_t Powers> struct moments
{
    std::uint64_t count = 0;
    std::array<double, Powers> sums{};
    double shift = 0.0;
};

// --- Merge.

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

// Both states together, about the left one's shift; a state of no value
// leaves the other as it is. Raw sums (the specified form, added as they
// are) cancel catastrophically when the mean is large against the spread.
template <std::size_t Powers>
moments<Powers> combine_moments(const moments<Powers> & l, const moments<Powers> & r)
{
    if (l.count == 0) return r;
    if (r.count == 0) return l;
    moments<Powers> sum{l.count + r.count, {}, l.shift};
    const auto right = r.shift == l.shift ? r.sums : power_sums_about(r, l.shift);
    for (std::size_t k = 0; k < Powers; ++k)
        sum.sums[k] = right[k] + l.sums[k];
    return sum;
}

// --- Finish.

// Whether the variance of n values, e2 - m^2 from their mean m and mean
// square e2, is no larger than the rounding that the sums and the
// difference leave on it: the values are then all equal as far as the sums
// can tell, the skewness has no value and the kurtosis is taken as -3. The
// bound is relative to e2, so that the answer does not change with the unit
// the values are written in (a fixed cut-off of 1e-9 on v^1.5 or v^2 gave
// NaN and -3 for any values whose deviation is below about a thousandth);
// it is 0 for values that are exactly equal when the sums are taken about
// one of them. A NaN variance is not above the bound. Any finish of power
// sums, the library's or another's, cuts off by this rule.
bool variance_lost_in_rounding(double variance, double mean_square, double n) noexcept;

// One of the four variances and deviations (`type` names which); no value
// for fewer than two values. Rounding can leave the variance a little below
// 0: every form clamps it.
std::optional<double> finish_variance(const moments<2> & m, aggregation_type type) noexcept;

// The population skewness; NaN for fewer than two values and for a variance
// lost in rounding.
double finish_skewness(const moments<3> & m) noexcept;

// The population excess kurtosis; -3 for fewer than two values and for a
// variance lost in rounding, NaN for a NaN variance.
double finish_kurtosis(const moments<4> & m) noexcept;

// --- Digit bound: whether a statistic finished from the power sums keeps 9
// correct digits.
//
// Nodes send a count and the raw sums of the values' powers, and the
// statistic is their difference: mean(x^2) - mean(x)^2 for the variance.
// Each sum carries the rounding of its running additions, up to count x 2^-53
// of its size at worst; once the mean is large against the deviation the
// difference is small against the sums and that rounding, amplified about
// (|mean| / deviation)^p for the p-th moment, eats the answer's digits (a
// variance of 234.4 for four values 1e9 apart by millionths, whose answer is
// 2.85e-12). What the same rounding costs a sum of the powers about the mean
// (count x 2^-53 of the central moment) is left out: reading the rows costs
// it as well, and it does not come from the mean.
//
// A variance or deviation must hold to 1e-9 of itself; a skewness or
// kurtosis (the fourth moment over the squared variance, less 3) to 1e-9 of
// itself or, below 1 in size, to 1e-9 (both are 0 for normal data, where no
// relative precision exists). The bound is taken from the sums themselves,
// so that a cancelled answer (0 where the variance is 1e-12) cannot pass.

// Whether `type` is finished from power sums: the four variances and
// deviations, skewness and kurtosis.
bool finishes_from_power_sums(aggregation_type type) noexcept;

// True for every result that is not moments of order 2, 3 or 4, for moments
// of fewer than two values (which have no such value), and for moments whose
// sums hold the statistic to 9 digits; false where the rows must be read.
bool power_sums_hold_digits(const partial_result & result) noexcept;

} // namespace yvo::aggregation
