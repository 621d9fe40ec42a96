#pragma once

// The aggregation and transformation functions of the query language, their
// printed names and the words that name them.

#include "records/aggregation/aggregation_type.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace yvo {

// The printed name wherever an aggregation is formatted: empty for none,
// "unknown" for a number without a name.
std::string_view printed_aggregation_name(aggregation_type type) noexcept;

// first, last, min, max, abs_min and abs_max have a form that yields the
// timestamp of the selected row (first.$timestamp ...); others have none.
std::optional<aggregation_type> timestamp_aggregation(aggregation_type type) noexcept;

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

// Every name a call of the language may take: the aggregation and
// transformation words and the scalar functions (sqrt, cast, lookup ...).
const std::vector<std::string_view> & function_names();
// Whether `name` (any case) is one of them.
bool names_a_function(std::string_view name);

namespace ast {
using query::to_aggregation_type;
}

// The longest aggregation word that begins the text, any case, with no test
// of what follows; the length read is returned with it.
std::optional<std::pair<aggregation_type, std::size_t>>
match_aggregation_word(std::string_view text) noexcept;

} // namespace yvo::query

template <> struct fmt::formatter<yvo::aggregation_type> : fmt::formatter<std::string_view>
{
    auto format(yvo::aggregation_type value, fmt::format_context & context) const
    {
        return fmt::formatter<std::string_view>::format(yvo::printed_aggregation_name(value), context);
    }
};

template <> struct fmt::formatter<yvo::transformation_type> : fmt::formatter<std::string_view>
{
    auto format(yvo::transformation_type value, fmt::format_context & context) const
    {
        return fmt::formatter<std::string_view>::format(yvo::transformation_name(value), context);
    }
};
