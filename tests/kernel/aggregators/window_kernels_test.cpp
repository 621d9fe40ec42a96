#include "kernel/aggregators/infinite_window_aggregate.hpp"
#include "kernel/aggregators/row_window_aggregate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace yvo::kernel {
namespace {

using ns = std::chrono::nanoseconds;

column<double> doubles(std::vector<double> values, std::int64_t base_ms = 0, std::int64_t first_offset = 0)
{
    column<double> c;
    c.base_time = base_ms;
    for (std::size_t i = 0; i < values.size(); ++i)
        c.timestamps.push_back(ns{first_offset + static_cast<std::int64_t>(i) * 1'000'000'000});
    c.values.assign(values.begin(), values.end());
    return c;
}

TEST(row_window_aggregate, windows_of_rows)
{
    const auto c = doubles({1, 2, 3, 4, 5});
    struct row
    {
        std::uint64_t window, hop;
        std::vector<double> sums;
    };
    const row rows[] = {
        {3, 2, {6, 12, 5}}, // [0..2], [2..4], [4]
        {1, 1, {1, 2, 3, 4, 5}},
        {2, 3, {3, 9}}, // row 2 lies between windows
        {9, 9, {15}},
    };
    for (const auto & r : rows) {
        column<double> out;
        ASSERT_FALSE(row_window_aggregate(out, aggregation::sum_aggregator{}, aggregation_type::sum, r.window,
                                          r.hop, c, c.timestamps.begin(), c.timestamps.end()));
        EXPECT_EQ(std::vector<double>(out.values.begin(), out.values.end()), r.sums);
    }
    column<double> untouched;
    EXPECT_EQ(row_window_aggregate(untouched, aggregation::sum_aggregator{}, aggregation_type::sum, 3, 0, c,
                                   c.timestamps.begin(), c.timestamps.end()),
              make_error_code(error::internal_error));
    EXPECT_TRUE(untouched.values.empty());
}

TEST(row_window_aggregate, window_time_and_plain_values)
{
    const auto c = doubles({std::nan(""), 7.0}, 1'500, 2'500'000'123);
    column<double> out;
    ASSERT_FALSE(row_window_aggregate(out, aggregation::none_aggregator{}, aggregation_type::none, 2, 2, c,
                                      c.timestamps.begin(), c.timestamps.end()));
    ASSERT_EQ(out.timestamps.size(), 1u);
    EXPECT_EQ(out.timestamps[0].count(), 4'000'000'123);
    EXPECT_TRUE(std::isnan(out.values[0]));

    column<double> firsts;
    ASSERT_FALSE(row_window_aggregate(firsts, aggregation::first_aggregator{}, aggregation_type::first, 2, 2,
                                      c, c.timestamps.begin(), c.timestamps.end()));
    EXPECT_EQ(firsts.values.at(0), 7.0);
}

TEST(infinite_window_aggregate, running_result_across_calls)
{
    const auto c = doubles({1, 2, 3});
    timeseries_payload<double> series;
    aggregation::partial_result running;
    ASSERT_FALSE(infinite_window_aggregate(series, running, aggregation::max_aggregator{},
                                           aggregation_type::max, c, c.timestamps.begin(),
                                           c.timestamps.begin() + 2));
    ASSERT_FALSE(infinite_window_aggregate(series, running, aggregation::max_aggregator{},
                                           aggregation_type::max, c, c.timestamps.begin() + 2,
                                           c.timestamps.end()));
    EXPECT_EQ(std::vector<double>(series.values.begin(), series.values.end()), (std::vector<double>{2, 3}));
    EXPECT_EQ(series.time_offsets[1].count(), 0);
    EXPECT_EQ(std::get<yvo::data_point<double>>(running.as_variant()).count, 3u);

    // A kind the aggregator does not take turns the running result invalid for good.
    column<yvo::slice> blobs;
    blobs.timestamps.push_back(ns{0});
    blobs.values.push_back(yvo::slice{});
    timeseries_payload<double> failed;
    EXPECT_TRUE(infinite_window_aggregate(failed, running, aggregation::max_aggregator{},
                                          aggregation_type::max, blobs, blobs.timestamps.begin(),
                                          blobs.timestamps.end()));
    EXPECT_EQ(running.index(), 2u);
}

} // namespace
} // namespace yvo::kernel
