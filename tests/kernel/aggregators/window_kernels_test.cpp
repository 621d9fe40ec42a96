#include "kernel/aggregators/bucket_statistic.hpp"
#include "kernel/aggregators/infinite_window_aggregate.hpp"
#include "kernel/aggregators/row_window_aggregate.hpp"
#include "kernel/aggregators/time_window_aggregate.hpp"

#include <boost/system/errc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace yvo::kernel {
namespace YVO_FILE_ID {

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

// Rows at the same time: first() keeps the one that arrived first, last()
// the one that arrived last.
TEST(bucket_statistic, first_and_last_of_rows_at_one_time_follow_arrival)
{
    struct tie_case
    {
        std::vector<std::int64_t> seconds;
        double first;
        double last;
    };
    // Row i holds the value i.
    const tie_case cases[] = {
        {{5, 5}, 0, 1},
        {{5, 5, 5}, 0, 2},
        {{7, 3, 3}, 1, 0},
        {{3, 3, 1, 1}, 2, 1},
    };
    for (const auto & c : cases) {
        column<double> rows;
        for (std::size_t i = 0; i < c.seconds.size(); ++i) {
            rows.timestamps.push_back(ns{c.seconds[i] * 1'000'000'000});
            rows.values.push_back(static_cast<double>(i));
        }
        const auto first = bucket_statistic(aggregation::first_aggregator{}, rows, rows.timestamps.begin(),
                                            rows.timestamps.end());
        const auto last = bucket_statistic(aggregation::last_aggregator{}, rows, rows.timestamps.begin(),
                                           rows.timestamps.end());
        EXPECT_EQ(std::get<yvo::data_point<double>>(first.as_variant()).value, c.first) << c.seconds.size();
        EXPECT_EQ(std::get<yvo::data_point<double>>(last.as_variant()).value, c.last) << c.seconds.size();
    }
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

// Plain column values: each run gives a point of its first row, NULL or not,
// standing for the run's rows. Kept points merge only with the same value.
TEST(plain_values, infinite_window_keeps_the_first_run_first_row)
{
    const auto out_of_domain = make_error_code(boost::system::errc::argument_out_of_domain);
    const aggregation::none_aggregator none;
    const auto c = doubles({7.0});
    timeseries_payload<double> series;
    aggregation::partial_result running;
    ASSERT_FALSE(infinite_window_aggregate(series, running, none, aggregation_type::none, c,
                                           c.timestamps.begin(), c.timestamps.end()));
    EXPECT_EQ(std::vector<double>(series.values.begin(), series.values.end()), std::vector<double>{7.0});
    EXPECT_EQ(series.time_offsets.at(0).count(), 0);

    struct step
    {
        bool restart; // from an empty running result
        std::vector<double> rows;
        boost::system::error_code expected;
        std::size_t running_index; // 4: the double point, 2: invalid
        std::uint64_t count;
    };
    const double nan = std::nan("");
    const step steps[] = {
        {true, {7.0, 8.0, nan}, {}, 4, 3}, // the first run stands for its three rows
        {false, {7.0, 9.0}, {}, 4, 3},     // the same first value: unchanged, counts not added
        {false, {5.0}, out_of_domain, 2, 0},
        {false, {7.0}, out_of_domain, 2, 0}, // invalid for good
        {true, {nan, 1.0}, {}, 4, 2},
        {false, {nan}, out_of_domain, 2, 0}, // NaN matches nothing, itself included
    };
    for (const auto & s : steps) {
        if (s.restart) running = aggregation::partial_result{};
        const auto rows = doubles(s.rows, 0, 3'000'000'000);
        timeseries_payload<double> out;
        EXPECT_EQ(infinite_window_aggregate(out, running, none, aggregation_type::none, rows,
                                            rows.timestamps.begin(), rows.timestamps.end()),
                  s.expected);
        ASSERT_EQ(running.index(), s.running_index);
        if (s.running_index != 4) {
            EXPECT_TRUE(out.values.empty());
            continue;
        }
        const auto & point = std::get<yvo::data_point<double>>(running.as_variant());
        EXPECT_EQ(point.count, s.count);
        EXPECT_EQ(point.timestamp.tv_sec, 3);
        ASSERT_EQ(out.values.size(), 1u);
        EXPECT_TRUE(out.values[0] == s.rows[0] || (std::isnan(out.values[0]) && std::isnan(s.rows[0])));
    }
}

TEST(plain_values, time_windows_keep_each_window_first_row)
{
    const auto out_of_domain = make_error_code(boost::system::errc::argument_out_of_domain);
    const aggregation::none_aggregator none;
    const time::duration ten{0, 0, 0, 10, 0};
    auto run = [&](timeseries_payload<double> & series, window_map & windows, const column<double> & c) {
        return time_window_aggregate(series, windows, none, aggregation_type::none, ten, ten,
                                     yvo::timespec::null(), c, c.timestamps.begin(), c.timestamps.end());
    };
    auto values = [](const timeseries_payload<double> & series) {
        return std::vector<double>(series.values.begin(), series.values.end());
    };
    auto kept = [](const window_map & windows, std::int64_t start) {
        return std::get<yvo::data_point<double>>(windows.at(yvo::timespec{start, 0}).as_variant());
    };

    {
        const auto c = doubles({7.0});
        timeseries_payload<double> series;
        window_map windows;
        ASSERT_FALSE(run(series, windows, c));
        EXPECT_EQ(values(series), std::vector<double>{7.0});
        EXPECT_EQ(kept(windows, 0).count, 1u);
    }

    // Rows at 1, 2 and 12 s: windows at 0 s (7 standing for two rows) and 10 s.
    column<double> c = doubles({7.0, 8.0});
    c.timestamps[0] = ns{1'000'000'000};
    c.timestamps[1] = ns{2'000'000'000};
    c.timestamps.push_back(ns{12'000'000'000});
    c.values.push_back(9.0);
    timeseries_payload<double> series;
    window_map windows;
    ASSERT_FALSE(run(series, windows, c));
    EXPECT_EQ(values(series), (std::vector<double>{7.0, 9.0}));
    EXPECT_EQ(series.time_offsets.at(1).count(), 10'000'000'000);
    EXPECT_EQ(kept(windows, 0).count, 2u);
    EXPECT_EQ(kept(windows, 0).timestamp.tv_sec, 1);
    EXPECT_EQ(kept(windows, 10).count, 1u);

    // The same first value in a kept window leaves it as it was.
    const auto same = doubles({9.0, 4.0}, 15'000);
    timeseries_payload<double> again;
    ASSERT_FALSE(run(again, windows, same));
    EXPECT_EQ(values(again), (std::vector<double>{7.0, 9.0}));
    EXPECT_EQ(kept(windows, 10).count, 1u);
    EXPECT_EQ(kept(windows, 10).timestamp.tv_sec, 12);

    // Another value turns the window invalid, and its append is refused.
    const auto other = doubles({6.0}, 5'000);
    timeseries_payload<double> refused;
    EXPECT_EQ(run(refused, windows, other), out_of_domain);
    EXPECT_TRUE(refused.values.empty());
    EXPECT_EQ(windows.at(yvo::timespec{0, 0}).index(), 2u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
