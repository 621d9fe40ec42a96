#pragma once

// Building operand columns and reading result columns in the tests of the
// column operators.

#include "query_results/columns/column_building.hpp"
#include "records/aggregation/null_values.hpp"

#include "errors/api_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace column_test {

using yvo::query::timestamped_column;
using column_ptr = std::shared_ptr<timestamped_column>;
template <typename T> using storage = yvo::detail::result_column_storage<T>;

inline constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
using yvo::query::null_double;

inline yvo::timespec at(std::int64_t seconds)
{
    return {seconds, 0};
}

template <typename T>
column_ptr column_of(yvo_query_result_value_type_t kind, std::vector<std::pair<std::int64_t, T>> points)
{
    auto column = yvo::query::make_result_column(kind);
    auto & s = std::get<storage<T>>(column->storage);
    for (auto & [t, v] : points)
        s.push_back(at(t), std::move(v));
    return column;
}

// Points at 1 s, 2 s, ... in order.
template <typename T> column_ptr series(yvo_query_result_value_type_t kind, std::vector<T> values)
{
    std::vector<std::pair<std::int64_t, T>> points;
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(static_cast<std::int64_t>(i + 1), values[i]);
    return column_of<T>(kind, std::move(points));
}

inline column_ptr ints(std::vector<std::int64_t> values)
{
    return series<std::int64_t>(yvo_query_result_int64, std::move(values));
}
inline column_ptr doubles(std::vector<double> values)
{
    return series<double>(yvo_query_result_double, std::move(values));
}

inline yvo::shared_buffer text(std::string_view bytes)
{
    return yvo::make_shared_buffer(yvo::slice{bytes});
}

inline column_ptr strings(std::vector<std::string_view> values, yvo_query_result_value_type_t kind = 5)
{
    std::vector<yvo::shared_buffer> buffers;
    for (auto v : values)
        buffers.push_back(text(v));
    return series<yvo::shared_buffer>(kind, std::move(buffers));
}

template <typename T> std::vector<T> values_of(const column_ptr & column)
{
    const auto & s = std::get<storage<T>>(column->storage);
    return {s.values.begin(), s.values.end()};
}

inline std::vector<std::string> texts_of(const column_ptr & column)
{
    std::vector<std::string> out;
    for (const auto & b : values_of<yvo::shared_buffer>(column))
        out.emplace_back(b && b->data() ? std::string(reinterpret_cast<const char *>(b->data()), b->size())
                                        : std::string{});
    return out;
}

inline std::vector<std::int64_t> seconds_of(const column_ptr & column)
{
    std::vector<std::int64_t> out;
    std::visit(
        [&out](const auto & s) {
            for (const auto & t : s.timestamps)
                out.push_back(t.tv_sec);
        },
        column->storage);
    return out;
}

// Equal to the bit, or both NaN (any NaN reads as null).
inline bool same_double(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void expect_same_doubles(const std::vector<double> & got, const std::vector<double> & expected,
                                const char * label)
{
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_double(got[i], expected[i])) << label << " " << i << " " << got[i];
}

inline yvo_error_t code_of(const std::function<void()> & action)
{
    try {
        action();
    } catch (const yvo::api_error_exception & e) {
        return e.code();
    }
    return 0;
}

} // namespace column_test
