#pragma once

// Building argument columns, frames and partition columns for the window
// function tests, and reading what the window functions made.

#include "../columns/column_test_support.hpp"

#include "errors/api_exception.hpp"
#include "language/parse/over_clause.hpp"
#include "query_results/window/partition_sort.hpp"
#include "query_results/window/window_driver.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace window_test {

using namespace column_test;
using yvo::query::range_clause;
using const_column = std::shared_ptr<const timestamped_column>;

inline constexpr std::int64_t ns_per_s = 1'000'000'000;

inline yvo::timespec at_ns(std::int64_t seconds, std::int64_t nanoseconds)
{
    return {seconds, nanoseconds};
}

inline yvo::time::duration seconds_of_duration(std::int64_t s)
{
    return yvo::time::duration{.seconds = s};
}

// RANGE($timestamp - back, $timestamp + ahead).
inline range_clause around_row(yvo::time::duration back, yvo::time::duration ahead = {})
{
    back.years = -back.years;
    back.months = -back.months;
    back.days = -back.days;
    back.seconds = -back.seconds;
    back.nanoseconds = -back.nanoseconds;
    range_clause clause;
    clause.begin = range_clause::timestamp_offset{back};
    clause.end = range_clause::timestamp_offset{ahead};
    return clause;
}

// A column of `kind` with one point per (timestamp, value).
template <typename T>
column_ptr stamped(yvo_query_result_value_type_t kind, std::vector<yvo::timespec> times,
                   std::vector<T> values)
{
    auto column = yvo::query::make_result_column(kind);
    auto & s = std::get<storage<T>>(column->storage);
    for (std::size_t i = 0; i < times.size(); ++i)
        s.push_back(times[i], values[i]);
    return column;
}

// The code of what the action throws (either exception of the library), 0
// when it throws nothing.
inline yvo_error_t thrown_code(const std::function<void()> & action)
{
    try {
        action();
    } catch (const yvo::api_exception & e) {
        return e.code();
    } catch (const yvo::api_error_exception & e) {
        return e.code();
    }
    return 0;
}

inline column_ptr window(yvo::aggregation_type type, const column_ptr & argument,
                         const range_clause & frame = {},
                         const yvo::query::partition_columns & partitions = {})
{
    return yvo::query::apply_window_function(argument, type, frame, partitions);
}

// The partial results the column keeps, in timestamp order.
inline std::vector<yvo::aggregation::partial_result> partials_of(const column_ptr & column)
{
    std::vector<yvo::aggregation::partial_result> out;
    for (const auto & [ts, result] : column->partial_results)
        out.push_back(result);
    return out;
}

} // namespace window_test
