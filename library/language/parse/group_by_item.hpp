#pragma once

// The items of GROUP BY: a bucket width, a column, or a width whose buckets
// start at a given time of day (WITH_DAY_START) or at a given start
// (WITH_START).

#include "language/parse/identifier.hpp"
#include "time/duration.hpp"

#include <chrono>
#include <cstdint>
#include <variant>
#include <vector>

namespace yvo::time {

// A bucket width with the time its buckets start from.
struct duration_with_start
{
    using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

    // The start AS RANGE stands for until the checks after parsing replace it
    // with the start of the statement's range: the latest representable
    // time, which no time of day gives.
    static constexpr time_point as_range{std::chrono::nanoseconds{INT64_MAX}};

    time_point start_time{};
    duration group_duration;

    friend bool operator==(const duration_with_start &, const duration_with_start &) = default;
};

} // namespace yvo::time

namespace yvo::query {

namespace ast {

struct duration_with_day_start : time::duration_with_start
{
};

struct duration_with_start : time::duration_with_start
{
};

// The alternatives' order is the index consumers dispatch on.
using group_by_item = std::variant<time::duration, identifier, duration_with_day_start, duration_with_start>;
using group_by_list = std::vector<group_by_item>;

} // namespace ast

} // namespace yvo::query
