#pragma once

// The aggregations a query computes, by number. The numbers travel in
// requests and results; the names are those printed in column names.

#include <cstdint>
#include <string_view>

namespace yvo {

enum class aggregation_type : std::uint8_t
{
    first = 0,
    last = 1,
    min = 2,
    max = 3,
    arithmetic_mean = 4,
    harmonic_mean = 5,
    geometric_mean = 6,
    quadratic_mean = 7,
    count = 8,
    sum = 9,
    sum_of_squares = 10,
    spread = 11,
    sample_variance = 12,
    sample_stddev = 13,
    population_variance = 14,
    population_stddev = 15,
    abs_min = 16,
    abs_max = 17,
    product = 18,
    skewness = 19,
    kurtosis = 20,
    none = 21,
    distinct_count = 22,
    adjacent_count = 29,
    covariance = 30,
    correlation = 31,
    sum_of_abs = 32,
    sum_of_abs_changes = 33,
    slope = 34,
    array_accum = 38,
    row_number = 39,
    time_weighted_avg = 40,
    median = 41,
    approximate_median = 42,
    histogram = 43,
    qdigest = 44,
    tdigest = 45,
    first_timestamp = 46,
    last_timestamp = 47,
    min_timestamp = 48,
    max_timestamp = 49,
    abs_min_timestamp = 50,
    abs_max_timestamp = 51,
};

// The printed name; empty for no aggregation and for numbers without one.
std::string_view aggregation_name(aggregation_type type) noexcept;

} // namespace yvo
