#pragma once

// Whether a variance, deviation, skewness or kurtosis finished from its power
// sums keeps 9 correct digits.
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

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"

namespace yvo::aggregation {

// Whether `type` is finished from power sums: the four variances and
// deviations, skewness and kurtosis.
bool finishes_from_power_sums(aggregation_type type) noexcept;

// True for every result that is not moments of order 2, 3 or 4, for moments
// of fewer than two values (which have no such value), and for moments whose
// sums hold the statistic to 9 digits; false where the rows must be read.
bool power_sums_hold_digits(const partial_result & result) noexcept;

} // namespace yvo::aggregation
