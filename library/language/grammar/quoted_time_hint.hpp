#pragma once

#include <string_view>

namespace yvo::query::grammar {

// The line that follows the refusal of a quoted text where a time is wanted.
// Between quotes only the SQL form with its time of day is a time
// (typed_timestamp::parse_quoted_timestamp); a date alone in quotes is a
// string, and a string is never read as a time where one is compared or
// stored.
inline constexpr std::string_view quoted_time_hint =
    "Hint: a time in quotes is written with its time of day, as in '2024-01-03 00:00:00'; "
    "a date alone is written 2024-01-03 or DATE '2024-01-03'.";

} // namespace yvo::query::grammar
