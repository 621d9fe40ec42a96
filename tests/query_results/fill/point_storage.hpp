#pragma once

// Storages of result-column points and timelines for the interpolation and
// ASOF tests, written as (seconds, value) pairs and seconds.

#include "language/parse/join_keywords.hpp"
#include "query_results/asof/asof_timestamps.hpp"
#include "records/aggregation/null_values.hpp"
#include "records/tables/result_column_storage.hpp"

#include "errors/api_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace point_storage {

template <typename T> using storage = yvo::detail::result_column_storage<T>;

inline constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
inline constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

inline constexpr yvo::query::interpolation_type every_method[] = {
    yvo::query::interpolation_type::constant, yvo::query::interpolation_type::linear,
    yvo::query::interpolation_type::logarithmic, yvo::query::interpolation_type::cubic,
    yvo::query::interpolation_type::barycentric};

// A timeline of whole seconds.
inline yvo::query::asof_timeline timeline_of(std::initializer_list<std::int64_t> seconds)
{
    yvo::query::asof_timeline out;
    for (const auto s : seconds)
        out.insert(yvo::timespec{s, 0});
    return out;
}

template <typename T> storage<T> points(std::vector<std::pair<yvo::timespec, T>> rows)
{
    storage<T> s;
    for (auto & [t, v] : rows)
        s.push_back(t, std::move(v));
    return s;
}

template <typename T> storage<T> points_at_seconds(std::vector<std::pair<std::int64_t, T>> rows)
{
    storage<T> s;
    for (auto & [t, v] : rows)
        s.push_back(yvo::timespec{t, 0}, std::move(v));
    return s;
}

// Equal values, NaN matching NaN.
inline void expect_values(const std::vector<double, tbb::scalable_allocator<double>> & got,
                          const std::vector<double> & want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "row " << i << " holds " << got[i];
        else
            EXPECT_DOUBLE_EQ(got[i], want[i]) << "row " << i;
    }
}

inline void expect_values(const std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>> & got,
                          const std::vector<std::int64_t> & want)
{
    EXPECT_EQ(std::vector<std::int64_t>(got.begin(), got.end()), want);
}

// Runs f and expects it to throw the code of an interpolator that cannot be
// built.
template <typename F> void expect_invalid_argument(F && f)
{
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const yvo::api_error_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_invalid_argument);
    }
}

} // namespace point_storage
