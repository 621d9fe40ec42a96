#include "kernel/aggregators/time_window_aggregate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace yvo::kernel {
namespace YVO_FILE_ID {

using ns = std::chrono::nanoseconds;
constexpr std::int64_t s = 1'000'000'000;

column<double> rows_at(std::vector<std::int64_t> seconds, std::int64_t base_ms = 0)
{
    column<double> c;
    c.base_time = base_ms;
    for (const auto t : seconds) {
        c.timestamps.push_back(ns{t * s});
        c.values.push_back(1.0);
    }
    return c;
}

std::vector<std::int64_t> seconds_of(const timeseries_payload<std::int64_t> & series)
{
    std::vector<std::int64_t> out;
    for (const auto o : series.time_offsets)
        out.push_back(o.count() / s);
    return out;
}

std::vector<std::int64_t> keys_of(const window_map & windows)
{
    std::vector<std::int64_t> out;
    for (const auto & [start, result] : windows)
        out.push_back(start.tv_sec);
    return out;
}

std::vector<std::int64_t> counts_of(const timeseries_payload<std::int64_t> & series)
{
    return {series.values.begin(), series.values.end()};
}

boost::system::error_code run(timeseries_payload<std::int64_t> & series, window_map & windows,
                              const column<double> & c, time::duration window, time::duration hop,
                              yvo::timespec limit = yvo::timespec::null())
{
    return time_window_aggregate(series, windows, aggregation::count_aggregator{}, aggregation_type::count,
                                 window, hop, limit, c, c.timestamps.begin(), c.timestamps.end());
}

TEST(time_window_aggregate, overlapping_windows_and_a_second_call)
{
    timeseries_payload<std::int64_t> series;
    window_map windows;
    ASSERT_FALSE(
        run(series, windows, rows_at({103, 107, 112}), {0, 0, 0, 20, 0}, {0, 0, 0, 10, 0}, {100, 0}));
    EXPECT_EQ(seconds_of(series), (std::vector<std::int64_t>{90, 100, 110}));
    EXPECT_EQ(counts_of(series), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(keys_of(windows), (std::vector<std::int64_t>{100, 110}));

    timeseries_payload<std::int64_t> more;
    ASSERT_FALSE(run(more, windows, rows_at({125}), {0, 0, 0, 20, 0}, {0, 0, 0, 10, 0}, {100, 0}));
    EXPECT_EQ(seconds_of(more), (std::vector<std::int64_t>{100, 110, 120}));
    EXPECT_EQ(counts_of(more), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(time_window_aggregate, tumbling_windows_table)
{
    const time::duration ten{0, 0, 0, 10, 0};
    struct row
    {
        std::vector<std::int64_t> rows, held, points, counts, map;
    };
    const row rows[] = {
        {{3, 7, 12, 35}, {}, {0, 10, 30}, {2, 1, 1}, {0, 10, 30}},
        {{3, 7, 10, 35}, {}, {0, 10, 30}, {2, 1, 1}, {0, 10, 30}},
        {{}, {40, 50}, {40, 50}, {9, 9}, {40, 50}},
        {{55}, {0, 100}, {0, 50, 100}, {9, 1, 9}, {0, 50, 100}},
    };
    for (const auto & r : rows) {
        timeseries_payload<std::int64_t> series;
        window_map windows;
        for (const auto h : r.held)
            windows.emplace(yvo::timespec{h, 0}, aggregation::count_result{9});
        ASSERT_FALSE(run(series, windows, rows_at(r.rows), ten, ten));
        EXPECT_EQ(seconds_of(series), r.points);
        EXPECT_EQ(counts_of(series), r.counts);
        EXPECT_EQ(keys_of(windows), r.map);
    }
}

TEST(time_window_aggregate, held_window_before_the_open_limit_keeps_its_value)
{
    const time::duration ten{0, 0, 0, 10, 0};
    timeseries_payload<std::int64_t> series;
    window_map windows;
    windows.emplace(yvo::timespec{0, 0}, aggregation::count_result{4});
    ASSERT_FALSE(run(series, windows, rows_at({5}), ten, ten, {50, 0}));
    EXPECT_EQ(counts_of(series), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(std::get<aggregation::count_result>(windows.begin()->second.as_variant()).count, 4u);
}

TEST(time_window_aggregate, anchoring_runs_on_before_the_epoch_and_rows_use_absolute_times)
{
    // Windows of 20 s every 10 s: the row at 3 s is also in the window of
    // -10 s (the grid does not stop at the epoch).
    timeseries_payload<std::int64_t> series;
    window_map windows;
    ASSERT_FALSE(run(series, windows, rows_at({3, 15}), {0, 0, 0, 20, 0}, {0, 0, 0, 10, 0}));
    EXPECT_EQ(seconds_of(series), (std::vector<std::int64_t>{-10, 0, 10}));
    EXPECT_EQ(counts_of(series), (std::vector<std::int64_t>{1, 2, 1}));

    // A bucket based at 100 s: offsets 3 s and 12 s are the rows at 103 s and 112 s.
    timeseries_payload<std::int64_t> based;
    window_map w;
    ASSERT_FALSE(run(based, w, rows_at({3, 12}, 100'000), {0, 0, 0, 10, 0}, {0, 0, 0, 10, 0}));
    EXPECT_EQ(seconds_of(based), (std::vector<std::int64_t>{100, 110}));
}

// Window starts before 1970 round down, never toward the epoch: a row at
// -0.5 s ({-1 s, 500 000 000 ns}) lies in the 1 s window that starts at -1 s.
TEST(time_window_aggregate, window_starts_before_the_epoch_round_down)
{
    const time::duration one{0, 0, 0, 1, 0};
    struct start_case
    {
        std::int64_t row_ns;
        time::duration window;
        yvo::timespec start;
    };
    const start_case cases[] = {
        {-500'000'000, one, {-1, 0}},
        {-1'000'000'000, one, {-1, 0}},
        {-1'000'000'001, one, {-2, 0}},
        {-1, one, {-1, 0}},
        {500'000'000, one, {0, 0}},
        {-1'500'000'000, {0, 0, 0, 0, 250'000'000}, {-2, 500'000'000}},
        {-25'000'000'000, {0, 0, 0, 10, 0}, {-30, 0}},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(window_time::anchored_start(c.row_ns, c.window, c.window), c.start) << c.row_ns;
        // Through the kernel: a bucket based at -2 s holds the row.
        column<double> rows;
        rows.base_time = -30'000;
        rows.timestamps.push_back(ns{c.row_ns + 30 * s});
        rows.values.push_back(1.0);
        timeseries_payload<std::int64_t> series;
        window_map windows;
        ASSERT_FALSE(run(series, windows, rows, c.window, c.window)) << c.row_ns;
        ASSERT_EQ(windows.size(), 1u) << c.row_ns;
        EXPECT_EQ(windows.begin()->first, c.start) << c.row_ns;
    }
}

TEST(time_window_aggregate, calendar_hops_and_refusals)
{
    // 2024-01-15 and 2024-02-10: windows at the 1st of January and of February.
    timeseries_payload<std::int64_t> series;
    window_map windows;
    ASSERT_FALSE(
        run(series, windows, rows_at({1'705'276'800, 1'707'523'200}), {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}));
    EXPECT_EQ(seconds_of(series), (std::vector<std::int64_t>{1'704'067'200, 1'706'745'600}));

    for (const auto & [window, hop] :
         {std::pair{time::duration{}, time::duration{0, 0, 0, 10, 0}},
          std::pair{time::duration{0, 0, 0, 10, 0}, time::duration{0, 0, 0, -1, 0}}}) {
        timeseries_payload<std::int64_t> untouched;
        window_map held;
        held.emplace(yvo::timespec{0, 0}, aggregation::count_result{1});
        EXPECT_EQ(run(untouched, held, rows_at({1}), window, hop), make_error_code(error::internal_error));
        EXPECT_TRUE(untouched.values.empty());
    }
}

TEST(time_window_aggregate, rows_in_gaps_belong_to_no_window)
{
    // Window 5 s every 10 s ends on the hop grid: [5, 10), [15, 20), ...; rows at 1 s and 12 s lie in gaps.
    timeseries_payload<std::int64_t> series;
    window_map windows;
    ASSERT_FALSE(run(series, windows, rows_at({1, 7, 12, 16}), {0, 0, 0, 5, 0}, {0, 0, 0, 10, 0}));
    EXPECT_EQ(seconds_of(series), (std::vector<std::int64_t>{5, 15}));
    EXPECT_EQ(counts_of(series), (std::vector<std::int64_t>{1, 1}));
}

TEST(time_window_aggregate, a_failed_append_stops_the_call)
{
    timeseries_payload<double> doubles; // a count cannot go into a double series
    window_map windows;
    const auto c = rows_at({1, 12});
    EXPECT_EQ(time_window_aggregate(doubles, windows, aggregation::count_aggregator{},
                                    aggregation_type::count, {0, 0, 0, 10, 0}, {0, 0, 0, 10, 0},
                                    yvo::timespec::null(), c, c.timestamps.begin(), c.timestamps.end()),
              make_error_code(error::internal_error));
    EXPECT_EQ(windows.size(), 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
