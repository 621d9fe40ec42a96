#include "window_test_support.hpp"

#include "query_results/window/lead_lag.hpp"

#include <gtest/gtest.h>

#include <random>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;

// Three tables of 1 000 rows in time order (some stamps repeated), keyed into
// 10 partitions; each window function against a naive loop over each row's
// partition, on every run the same.
struct table_rows
{
    std::vector<yvo::timespec> times;
    std::vector<std::int64_t> x;
    std::vector<std::int64_t> k;
};

table_rows make_table(std::uint64_t seed)
{
    std::mt19937_64 random{seed};
    table_rows t;
    std::int64_t ns = 0;
    for (int i = 0; i < 1'000; ++i) {
        ns += static_cast<std::int64_t>(random() % 3) * 400'000'000;
        t.times.push_back({ns / ns_per_s, ns % ns_per_s});
        t.x.push_back(random() % 17 == 0 ? null_int : static_cast<std::int64_t>(random() % 1'000) - 500);
        t.k.push_back(static_cast<std::int64_t>(random() % 10));
    }
    return t;
}

std::vector<std::size_t> rows_with_key(const table_rows & t, std::int64_t key)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < t.k.size(); ++i)
        if (t.k[i] == key) rows.push_back(i);
    return rows;
}

TEST(window_recomputation, equals_a_naive_loop_per_partition)
{
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        const auto t = make_table(seed);
        const auto x = stamped<std::int64_t>(yvo_query_result_int64, t.times, t.x);
        const auto k = stamped<std::int64_t>(yvo_query_result_int64, t.times, t.k);
        range_clause up_to_row;
        up_to_row.end = range_clause::timestamp_offset{};

        const auto sums = values_of<std::int64_t>(window(aggregation_type::sum, x, up_to_row, {k}));
        const auto numbers = values_of<std::int64_t>(window(aggregation_type::row_number, x, {}, {k}));
        const auto leads = values_of<std::int64_t>(
            yvo::query::apply_lead_lag(yvo::query::shift_direction::lead, x, nullptr, 1, {k}));
        const auto lags = values_of<std::int64_t>(
            yvo::query::apply_lead_lag(yvo::query::shift_direction::lag, x, ints({0}), 2, {k}));

        for (std::int64_t key = 0; key < 10; ++key) {
            const auto rows = rows_with_key(t, key);
            for (std::size_t p = 0; p < rows.size(); ++p) {
                const std::size_t row = rows[p];
                std::int64_t sum = 0;
                bool any = false;
                for (const std::size_t other : rows) {
                    if (t.times[row] < t.times[other] || t.x[other] == null_int) continue;
                    sum += t.x[other];
                    any = true;
                }
                EXPECT_EQ(sums[row], any ? sum : null_int) << seed << " row " << row;
                EXPECT_EQ(numbers[row], static_cast<std::int64_t>(p + 1)) << seed << " row " << row;
                EXPECT_EQ(leads[row], p + 1 < rows.size() ? t.x[rows[p + 1]] : null_int)
                    << seed << " row " << row;
                EXPECT_EQ(lags[row], p >= 2 ? t.x[rows[p - 2]] : 0) << seed << " row " << row;
            }
        }
    }
}

// Sliding frames of several widths and offsets against a recomputation of
// every frame.
TEST(window_recomputation, sliding_frames_equal_a_recomputation)
{
    const auto t = make_table(9);
    const auto x = stamped<std::int64_t>(yvo_query_result_int64, t.times, t.x);
    struct frame_case
    {
        std::int64_t back_ns;
        std::int64_t ahead_ns;
    };
    for (const auto [back, ahead] : {frame_case{1'000'000'000, 0}, frame_case{400'000'000, 400'000'000},
                                     frame_case{0, 0}, frame_case{-800'000'000, 2'000'000'000}}) {
        const auto frame =
            around_row(yvo::time::duration{.nanoseconds = back}, yvo::time::duration{.nanoseconds = ahead});
        const auto counts = values_of<std::int64_t>(window(aggregation_type::count, x, frame));
        const auto maxima = values_of<std::int64_t>(window(aggregation_type::max, x, frame));
        for (std::size_t row = 0; row < t.times.size(); ++row) {
            const auto to_ns = [](const yvo::timespec & s) { return s.tv_sec * ns_per_s + s.tv_nsec; };
            const std::int64_t lower = to_ns(t.times[row]) - back;
            const std::int64_t upper = to_ns(t.times[row]) + ahead;
            std::int64_t count = 0;
            std::int64_t most = null_int;
            for (std::size_t other = 0; other < t.times.size(); ++other) {
                const std::int64_t at_ns = to_ns(t.times[other]);
                if (at_ns < lower || at_ns > upper || t.x[other] == null_int) continue;
                ++count;
                most = std::max(most, t.x[other]);
            }
            EXPECT_EQ(counts[row], lower > upper ? 0 : count) << back << " " << ahead << " row " << row;
            EXPECT_EQ(maxima[row], most) << back << " " << ahead << " row " << row;
        }
    }
}

} // namespace YVO_FILE_ID
