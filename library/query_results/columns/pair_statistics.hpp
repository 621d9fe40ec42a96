#pragma once

// Statistics of two sequences of doubles paired by position: the
// time-weighted average of values over their times, and the population
// covariance, correlation and least-squares slope. Bad input gives NaN;
// only the slope lets through exceptions other than its no-variance one.

#include <span>

namespace yvo::aggregation {

// Each value holds from its time until the next non-NaN value; the sum of
// value times span is divided by the whole span from the first to the last
// time. NaN for different lengths, no values, or no non-NaN value at all.
double calculate_time_weighted_avg(std::span<const double> values, std::span<const double> times) noexcept;

double calculate_covariance(std::span<const double> x, std::span<const double> y) noexcept;
double calculate_correlation(std::span<const double> x, std::span<const double> y) noexcept;
// The slope of y on x; NaN when x has no variance.
double calculate_slope(std::span<const double> x, std::span<const double> y);

} // namespace yvo::aggregation
