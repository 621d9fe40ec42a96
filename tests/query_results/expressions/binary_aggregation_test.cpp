#include "query_results/expressions/binary_aggregation.hpp"

#include "query_results/columns/pair_statistics.hpp"

#include "../columns/column_test_support.hpp"
#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace YVO_FILE_ID {

using namespace column_test;
using namespace yvo::query;
using yvo::aggregation_type;

table_column_result entry(const char * table, column_ptr column)
{
    return {yvo::make_alias(table), std::move(column)};
}

double single(const std::vector<table_column_result> & results, std::size_t j = 0)
{
    const auto & s = std::get<storage<double>>(results.at(j).column->storage);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_TRUE(s.timestamps.front().is_null());
    return s.values.front();
}

double run(pair_kernel kernel, column_ptr x, column_ptr y)
{
    return single(
        compute_binary_aggregation(aggregation_type::covariance, kernel, {entry("t", x)}, {entry("t", y)}));
}

TEST(binary_aggregation, statistics_of_two_scalar_columns)
{
    using namespace yvo::aggregation;
    const auto x = ints({1, 2, 3});
    const auto y = doubles({2, 4, 6});
    EXPECT_NEAR(run(calculate_covariance, x, y), 4.0 / 3.0, 1e-15);
    EXPECT_DOUBLE_EQ(run(calculate_correlation, x, y), 1.0);
    EXPECT_DOUBLE_EQ(run(calculate_slope, x, y), 2.0);

    // One pair: covariance 0, the others NaN.
    EXPECT_EQ(run(calculate_covariance, ints({5}), ints({7})), 0.0);
    EXPECT_TRUE(std::isnan(run(calculate_correlation, ints({5}), ints({7}))));
    EXPECT_TRUE(std::isnan(run(calculate_slope, ints({5}), ints({7}))));
    EXPECT_TRUE(std::isnan(run(calculate_time_weighted_avg, ints({5}), ints({7}))));

    // Different row counts give NaN.
    EXPECT_TRUE(std::isnan(run(calculate_covariance, ints({1, 2}), ints({1, 2, 3}))));
}

TEST(binary_aggregation, time_weighted_average_over_times_in_seconds)
{
    using namespace yvo::aggregation;
    const auto times = column_of<yvo::timespec>(
        yvo_query_result_timestamp,
        {{1, yvo::timespec{0, 0}}, {2, yvo::timespec{10, 0}}, {3, yvo::timespec{20, 0}}});
    EXPECT_DOUBLE_EQ(run(calculate_time_weighted_avg, doubles({10, 20, 30}), times), 15.0);
    EXPECT_DOUBLE_EQ(run(calculate_time_weighted_avg, doubles({10, null_double, 30}), times), 10.0);
}

TEST(binary_aggregation, value_conversions)
{
    // An int64 null is no value; the others convert as numbers.
    const auto converted = values_as_doubles(ints({null_int, -3})->storage);
    EXPECT_TRUE(std::isnan(converted[0]));
    EXPECT_EQ(converted[1], -3.0);

    // Seconds and nanoseconds apart: no wrap for times far from the epoch.
    const auto times =
        column_of<yvo::timespec>(yvo_query_result_timestamp, {{1, yvo::timespec{1, 500'000'000}},
                                                              {2, yvo::timespec{9'300'000'000, 0}},
                                                              {3, yvo::timespec::null()}});
    const auto seconds = values_as_doubles(times->storage);
    EXPECT_EQ(seconds[0], 1.5);
    EXPECT_EQ(seconds[1], 9.3e9);
    EXPECT_TRUE(std::isnan(seconds[2]));

    // Equal strings give equal numbers; empty and null strings are the
    // strings' NULL, no value, as the NULLs of the other kinds.
    auto texts = strings({"abc", "abc", ""});
    std::get<storage<yvo::shared_buffer>>(texts->storage).push_back(at(4), nullptr);
    const auto hashes = values_as_doubles(texts->storage);
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_FALSE(std::isnan(hashes[0]));
    EXPECT_TRUE(std::isnan(hashes[2]));
    EXPECT_TRUE(std::isnan(hashes[3]));
}

column_ptr double_arrays(std::vector<std::vector<double>> rows, std::vector<bool> present = {})
{
    std::vector<std::pair<std::int64_t, result_array<double>>> points;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        result_array<double> row;
        if (present.empty() || present[i]) row = std::make_shared<const std::vector<double>>(rows[i]);
        points.emplace_back(static_cast<std::int64_t>(10 * (i + 1)), row);
    }
    return column_of<result_array<double>>(yvo_query_result_array_double, std::move(points));
}

TEST(binary_aggregation, arrays_give_one_value_per_left_row)
{
    using namespace yvo::aggregation;
    const auto x = double_arrays({{1, 2, 3}, {1, 2}, {4, 5}, {7, 8}}, {true, true, false, true});
    const auto y = double_arrays({{2, 4, 6}, {1, 2, 3}, {1, 1}});
    const auto results = compute_binary_aggregation(aggregation_type::slope, calculate_slope, {entry("t", x)},
                                                    {entry("t", y)});
    const auto & s = std::get<storage<double>>(results.at(0).column->storage);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s.timestamps[0], at(10));
    EXPECT_DOUBLE_EQ(s.values[0], 2.0);
    EXPECT_TRUE(std::isnan(s.values[1])); // lengths differ
    EXPECT_TRUE(std::isnan(s.values[2])); // absent left row
    EXPECT_TRUE(std::isnan(s.values[3])); // past the right column's end
    EXPECT_EQ(s.timestamps[3], at(40));
    EXPECT_EQ(results[0].column->aggregation, aggregation_type::slope);
}

TEST(binary_aggregation, an_array_beside_a_scalar_column_is_a_series_of_zeros)
{
    using namespace yvo::aggregation;
    const auto arrays = double_arrays({{1}, {2}, {3}});
    EXPECT_EQ(run(calculate_covariance, arrays, ints({1, 2, 3})), 0.0);
    EXPECT_TRUE(std::isnan(run(calculate_correlation, arrays, ints({1, 2, 3}))));
    EXPECT_TRUE(std::isnan(run(calculate_slope, arrays, ints({1, 2, 3}))));
}

TEST(binary_aggregation, tables_fold_by_name)
{
    using namespace yvo::aggregation;
    const auto results = compute_binary_aggregation(
        aggregation_type::correlation, calculate_correlation,
        {entry("t", ints({1, 2})), entry("$none", ints({1, 2})), entry("t", ints({1, 2}))},
        {entry("$none", ints({1, 2})), entry("u", ints({2, 1})), entry("u", ints({1, 2}))});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].table.name, "t");
    EXPECT_EQ(results[1].table.name, "u");
    EXPECT_EQ(results[2].table.name, "$multitables");
    EXPECT_EQ(results[2].table.id, reserved::table::multitables.id);
    EXPECT_TRUE(
        compute_binary_aggregation(aggregation_type::covariance, calculate_covariance, {}, {}).empty());
}

} // namespace YVO_FILE_ID
