#pragma once

// Statistics of two sequences of doubles paired by position: the
// time-weighted average of values over their times, and the population
// covariance, correlation and least-squares slope. NaN is a missing value:
// an aggregation leaves it out, as every other aggregation leaves out its
// NULLs. Bad input gives NaN; only the slope lets through exceptions other
// than its no-variance one.

#include <span>

namespace yvo::aggregation {

// Each value holds from its time until the next non-NaN value; the sum of
// value times span is divided by the time the values hold, from the first
// non-NaN value to the last one: a time where no value is known weighs
// nothing, in the sum as in the divisor. NaN for different lengths, no
// values, or values that hold for no time (one value, or all at one time).
// Points out of time order (the rows of several tables gathered one table
// after the other) are taken in time order, those of one time in theirs.
double calculate_time_weighted_avg(std::span<const double> values, std::span<const double> times);

// The pairs with a NaN on either side are left out first (as SQL's
// covariance and correlation leave out a pair with a NULL); the lengths
// must agree before that.
double calculate_covariance(std::span<const double> x, std::span<const double> y);
double calculate_correlation(std::span<const double> x, std::span<const double> y);
// The slope of y on x; NaN when x has no variance.
double calculate_slope(std::span<const double> x, std::span<const double> y);

} // namespace yvo::aggregation
