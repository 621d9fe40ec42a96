#pragma once

// The aggregation and transformation functions of the query language, their
// printed names and the words that name them.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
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

// The lower-case name ("first", "arithmetic_mean", "max.$timestamp"); empty
// for none, "unknown" for a value without a name.
std::string_view aggregation_name(aggregation_type type) noexcept;

enum class transformation_type : std::uint8_t
{
    none = 0,
    moving_average = 1,
    cumulative_sum = 2,
    moving_sum = 3,
    moving_min = 4,
    moving_max = 5,
    cumulative_product = 6,
    exponential_moving_average = 7,
    macd = 8,
    rsi = 9,
};

// Empty for none, "unknown" beyond rsi.
std::string_view transformation_name(transformation_type type) noexcept;

} // namespace yvo

namespace yvo::query {

// The aggregation named by a whole word of the aggregation table ("avg",
// "max.$timestamp", any case).
std::optional<aggregation_type> to_aggregation_type(std::string_view text);
// The transformation named by a whole word ("ema", "cumsum", any case).
std::optional<transformation_type> to_transformation_type(std::string_view text);

namespace ast {
using query::to_aggregation_type;
}

// The longest aggregation word that begins the text, any case, with no test
// of what follows; the length read is returned with it.
std::optional<std::pair<aggregation_type, std::size_t>> match_aggregation_word(std::string_view text) noexcept;

} // namespace yvo::query

template <>
struct fmt::formatter<yvo::aggregation_type> : fmt::formatter<std::string_view>
{
    auto format(yvo::aggregation_type value, fmt::format_context & context) const
    {
        return fmt::formatter<std::string_view>::format(yvo::aggregation_name(value), context);
    }
};

template <>
struct fmt::formatter<yvo::transformation_type> : fmt::formatter<std::string_view>
{
    auto format(yvo::transformation_type value, fmt::format_context & context) const
    {
        return fmt::formatter<std::string_view>::format(yvo::transformation_name(value), context);
    }
};
