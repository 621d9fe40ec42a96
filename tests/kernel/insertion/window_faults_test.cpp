// One test per fault that a recomputation of the window objects found: each
// failed before the fault was mended.

#include "errors/kernel_error.hpp"
#include "kernel/objects/partition_key.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <variant>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

time::duration seconds(std::int64_t s)
{
    return {0, 0, 0, s, 0};
}

window_info sum_of(ts_column_index source = 2, std::uint8_t result = 0)
{
    auto info = table_info();
    aggregate(info, 10, aggregation_type::sum, source, result);
    return info;
}

std::vector<std::pair<std::int64_t, double>> points_of(const updated_buckets & buckets,
                                                       ts_column_index i = 10)
{
    const auto & p = bucket_of<double>(buckets, i);
    std::vector<std::pair<std::int64_t, double>> out;
    for (std::size_t k = 0; k < p.values.size(); ++k)
        out.emplace_back(p.time_offsets[k].count(), p.values[k]);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::int64_t> seconds_apart(std::int64_t from, std::int64_t n)
{
    std::vector<std::int64_t> t(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        t[static_cast<std::size_t>(i)] = (from + i) * second;
    return t;
}

// The source table with a third column w (3) of `type`, partitioned by the
// key.
window_info partitioned_beside(std::uint8_t type)
{
    auto info = table_info();
    info.columns.emplace(ts_column_index{3}, window_info::column{"w", type});
    info.partition_columns.push_back(1);
    return info;
}

// Rows of the key and value columns, and of a third column (3) beside them.
template <typename W>
inserted_columns rows_beside(const std::vector<std::int64_t> & times, const std::vector<std::int64_t> & keys,
                             const std::vector<double> & v, const std::vector<W> & w)
{
    auto columns = rows(times, keys, v);
    columns.columns.emplace(ts_column_index{3}, column_of<W>(times, w));
    return columns;
}

TEST(window_faults, rows_of_a_partition_stay_in_time_order)
{
    // 40 rows of two partitions, alternating, valued by their time: a row
    // window of 2 every 2 rows sums pairs of consecutive rows of a partition.
    auto info = sum_of();
    info.partition_columns.push_back(1);
    info.window_size = std::uint64_t{2};
    info.hop_size = std::uint64_t{2};
    row_window_object object{info};
    auto table = buckets_for(object);
    const auto times = seconds_apart(1, 40);
    std::vector<std::int64_t> keys;
    std::vector<double> values;
    for (std::size_t i = 0; i < times.size(); ++i) {
        keys.push_back(static_cast<std::int64_t>(i % 2));
        values.push_back(static_cast<double>(i + 1));
    }
    ASSERT_FALSE(table_insert(object, rows(times, keys, values), table).error);
    std::vector<std::pair<std::int64_t, double>> expected;
    for (std::int64_t first = 1; first <= 40; first += 4) {
        expected.emplace_back(first * second, static_cast<double>(2 * first + 2)); // first, first + 2
        expected.emplace_back((first + 1) * second,
                              static_cast<double>(2 * first + 4)); // first + 1, first + 3
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(points_of(table), expected);

    // Equal keys keep their rows' order, below and above the radix sort's
    // threshold.
    for (const std::size_t n : {20, 2000}) {
        memory_arena arena;
        timeseries_payload<std::int64_t> key_values;
        for (std::size_t i = 0; i < n; ++i)
            key_values.values.push_back(static_cast<std::int64_t>((i * 7) % 3));
        aggregation::key_vector sorted(n);
        aggregation::row_vector order(n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_FALSE(aggregation::set_from_columns(sorted[i], arena, {&key_values.values}, i));
            order[i] = i;
        }
        aggregation::sort_keys_with_rows(sorted, order);
        for (std::size_t i = 1; i < n; ++i)
            if (sorted[i] == sorted[i - 1]) {
                EXPECT_LT(order[i - 1], order[i]) << n;
            }
    }
}

TEST(window_faults, time_windows_hold_the_rows_before_1970)
{
    struct row
    {
        std::int64_t window, hop;
        std::vector<std::int64_t> times;
        std::vector<std::pair<std::int64_t, double>> expected; // window start, sum
    };
    const row cases[] = {
        // A row at -1 000 000 887 s is in the window of -1 000 000 890 s.
        {10, 10, {-1'000'000'887 * second}, {{-1'000'000'890 * second, 1.0}}},
        // Across the epoch, windows of 10 s every 5 s.
        {10, 5, {-3 * second, 2 * second}, {{-10 * second, 1.0}, {-5 * second, 2.0}, {0, 1.0}}},
        // Half a second before the epoch: the window of -1 s.
        {1, 1, {-second / 2}, {{-second, 1.0}}},
    };
    for (const auto & r : cases) {
        auto info = sum_of();
        info.window_size = seconds(r.window);
        info.hop_size = seconds(r.hop);
        time_window_object object{info};
        auto table = buckets_for(object);
        const auto outcome = table_insert(object,
                                          rows(r.times, std::vector<std::int64_t>(r.times.size(), 1),
                                               std::vector<double>(r.times.size(), 1.0)),
                                          table);
        ASSERT_FALSE(outcome.error) << outcome.error.message();
        EXPECT_EQ(points_of(table), r.expected) << r.times.front();
    }
}

TEST(window_faults, an_insertion_never_moves_the_late_limit_back)
{
    // Row windows of 2 rows every 3, watermark 1 s: rows at 666 to 671 s,
    // then 673 s, then none. A row at 667 s is then late and changes nothing.
    auto info = sum_of();
    info.window_size = std::uint64_t{2};
    info.hop_size = std::uint64_t{3};
    info.watermark = 1;
    row_window_object object{info};
    auto table = buckets_for(object);
    const auto insert = [&](const std::vector<std::int64_t> & times) {
        std::vector<double> values;
        for (const auto t : times)
            values.push_back(static_cast<double>(t / second));
        return table_insert(object, rows(times, std::vector<std::int64_t>(times.size(), 1), values), table);
    };
    ASSERT_FALSE(insert(seconds_apart(666, 6)).error);
    ASSERT_FALSE(insert({673 * second}).error);
    const auto before = points_of(table);
    EXPECT_EQ(before, (std::vector<std::pair<std::int64_t, double>>{
                          {666 * second, 1333.0}, {669 * second, 1339.0}, {673 * second, 673.0}}));
    const auto empty = insert({});
    EXPECT_FALSE(empty.error);
    EXPECT_FALSE(empty.inserted);
    EXPECT_EQ(object.last_time, (yvo::timespec{673, 0}));
    const auto late = insert({667 * second});
    EXPECT_FALSE(late.error);
    EXPECT_FALSE(late.inserted);
    EXPECT_EQ(points_of(table), before);
    // Nor does an insertion of older rows (still within the watermark).
    ASSERT_FALSE(insert({672 * second}).error);
    EXPECT_EQ(object.last_time, (yvo::timespec{673, 0}));

    // A fresh object keeps no late limit after an empty insertion.
    row_window_object fresh{info};
    auto fresh_table = buckets_for(fresh);
    ASSERT_FALSE(table_insert(fresh, rows({}, {}, {}), fresh_table).error);
    EXPECT_TRUE(fresh.last_time.is_null());
}

// An infinite window over first and sum of two partitions, one of which
// holds only NULLs in the first column's source: it is shown once its sum
// has something to show, in every column, and every insertion replaces
// exactly the rows it retracts.
TEST(window_faults, infinite_windows_retract_exactly_what_they_replace)
{
    auto info = partitioned_beside(0);
    aggregate(info, 10, aggregation_type::first, 2, 0);
    aggregate(info, 11, aggregation_type::sum, 3, 0);
    aggregate(info, 12, aggregation_type::count, 3, 2);
    infinite_window_object object{info};
    auto table = buckets_for(object);
    const double nan = std::nan("");
    const auto insert = [&](std::vector<std::int64_t> times, std::vector<std::int64_t> keys,
                            std::vector<double> v, std::vector<double> w) {
        return table_insert(object, rows_beside(times, keys, v, w), table);
    };
    ASSERT_FALSE(insert({1 * second}, {1}, {nan}, {2.0}).error);
    ASSERT_FALSE(insert({2 * second, 3 * second, 4 * second, 5 * second, 6 * second}, {1, 2, 1, 2, 2},
                        {nan, 5.0, nan, 6.0, 7.0}, {-3.0, 1.0, 4.0, 1.0, 1.0})
                     .error);
    ASSERT_FALSE(insert({7 * second}, {2}, {8.0}, {1.0}).error);
    ASSERT_FALSE(insert({8 * second, 9 * second}, {1, 1}, {nan, nan}, {nan, 1.0}).error);

    // Partition 1: first NULL, sum 2 - 3 + 4 + 1, count 4; partition 2:
    // first 5, sum 4, count 4.
    const auto & first = bucket_of<double>(table, 10);
    const auto & sum = bucket_of<double>(table, 11);
    const auto & count = bucket_of<std::int64_t>(table, 12);
    ASSERT_EQ(first.values.size(), 2u);
    ASSERT_EQ(sum.values.size(), 2u);
    ASSERT_EQ(count.values.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        if (std::isnan(first.values[i])) {
            EXPECT_EQ(sum.values[i], 4.0);
            EXPECT_EQ(count.values[i], 4);
        } else {
            EXPECT_EQ(first.values[i], 5.0);
            EXPECT_EQ(sum.values[i], 4.0);
            EXPECT_EQ(count.values[i], 4);
        }
    }
}

// A partition that took only NULLs under first and last alone is a row of
// NULLs in the insertion that brings its rows, as a time window of them is,
// and no row in one that leaves it out (in every column or in none); without
// partition columns it is the window's one row at every insertion. It was no
// row at all.
TEST(window_faults, a_partition_of_nulls_is_a_row_of_nulls_where_it_takes_rows)
{
    // The values of a bucket, NULL (NaN) first.
    const auto sorted_values = [](const auto & bucket) {
        auto values = values_of(bucket);
        std::sort(values.begin(), values.end(), [](double a, double b) {
            return std::isnan(a) ? !std::isnan(b) : !std::isnan(b) && a < b;
        });
        return values;
    };
    const auto is_nan = [](double v) { return std::isnan(v); };
    auto info = table_info();
    info.partition_columns.push_back(1);
    aggregate(info, 10, aggregation_type::first, 2, 0);
    aggregate(info, 11, aggregation_type::last, 2, 0);
    infinite_window_object object{info};
    auto table = buckets_for(object);
    const double nan = std::nan("");
    ASSERT_FALSE(table_insert(object, rows({1, 2}, {1, 2}, {nan, 3.0}), table).error);
    for (const ts_column_index column : {10, 11}) {
        const auto values = sorted_values(bucket_of<double>(table, column));
        ASSERT_EQ(values.size(), 2u) << column;
        EXPECT_TRUE(is_nan(values[0])) << column;
        EXPECT_EQ(values[1], 3.0) << column;
    }
    ASSERT_FALSE(table_insert(object, rows({3}, {2}, {4.0}), table).error);
    EXPECT_EQ(values_of(bucket_of<double>(table, 10)), (std::vector<double>{3.0}));
    EXPECT_EQ(values_of(bucket_of<double>(table, 11)), (std::vector<double>{4.0}));
    // Its first value shows it.
    ASSERT_FALSE(table_insert(object, rows({4}, {1}, {9.0}), table).error);
    EXPECT_EQ(sorted_values(bucket_of<double>(table, 10)), (std::vector<double>{3.0, 9.0}));

    // No partition: the one row, NULL, and the value once one comes.
    auto alone = table_info();
    aggregate(alone, 10, aggregation_type::first, 2, 0);
    infinite_window_object window{alone};
    auto held = buckets_for(window);
    ASSERT_FALSE(table_insert(window, rows({1}, {1}, {nan}), held).error);
    const auto only = values_of(bucket_of<double>(held, 10));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_TRUE(is_nan(only[0]));
    ASSERT_FALSE(table_insert(window, rows({2}, {1}, {nan}), held).error);
    ASSERT_EQ(values_of(bucket_of<double>(held, 10)).size(), 1u);
    ASSERT_FALSE(table_insert(window, rows({3}, {1}, {6.0}), held).error);
    EXPECT_EQ(values_of(bucket_of<double>(held, 10)), (std::vector<double>{6.0}));
}

TEST(window_faults, a_failed_insertion_changes_nothing)
{
    // Rows within 0.85 s above the smallest int64 nanosecond time: their
    // seconds alone overflow, their times do not. A row window takes them.
    auto row_info = sum_of();
    row_info.window_size = std::uint64_t{1};
    row_info.hop_size = std::uint64_t{1};
    row_window_object rows_object{row_info};
    auto row_table = buckets_for(rows_object);
    const std::int64_t early = smallest + second / 2;
    ASSERT_FALSE(table_insert(rows_object, rows({early}, {1}, {1.0}), row_table).error);
    ASSERT_FALSE(table_insert(rows_object, rows({early + 1}, {1}, {2.0}), row_table).error);
    EXPECT_EQ(points_of(row_table),
              (std::vector<std::pair<std::int64_t, double>>{{early, 1.0}, {early + 1, 2.0}}));

    // A time window of 1 s would start them below that time: refused before
    // anything changes, open results and late limit included.
    auto time_info = sum_of();
    time_info.watermark = 10;
    time_info.window_size = seconds(1);
    time_info.hop_size = seconds(1);
    time_window_object times_object{time_info};
    auto time_table = buckets_for(times_object);
    ASSERT_FALSE(table_insert(times_object, rows({smallest + 2 * second}, {1}, {1.0}), time_table).error);
    const auto held = points_of(time_table);
    const auto open = times_of(open_of<double>(times_object, 10));
    ASSERT_FALSE(open.empty());
    const auto refused = table_insert(times_object, rows({early}, {1}, {5.0}), time_table);
    EXPECT_EQ(refused.error, make_error_code(error::out_of_bounds));
    EXPECT_EQ(points_of(time_table), held);
    EXPECT_EQ(times_of(open_of<double>(times_object, 10)), open);
    EXPECT_EQ(times_object.last_time, (yvo::timespec{-9'223'372'035, 145'224'192}));

    // A failure amid the windows (plain values that differ in one window)
    // retracts nothing and keeps the partitions.
    auto plain_info = table_info();
    plain_info.window_size = seconds(10);
    plain_info.hop_size = seconds(10);
    aggregate(plain_info, 10, aggregation_type::none, 2, 0);
    time_window_object plain{plain_info};
    auto plain_table = buckets_for(plain);
    ASSERT_FALSE(table_insert(plain, rows({1 * second}, {1}, {1.0}), plain_table).error);
    const auto failed = table_insert(plain, rows({2 * second}, {1}, {2.0}), plain_table);
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(points_of(plain_table), (std::vector<std::pair<std::int64_t, double>>{{0, 1.0}}));
    EXPECT_EQ(values_of(open_of<double>(plain, 10)), (std::vector<double>{1.0}));
    EXPECT_EQ(plain.last_time, (yvo::timespec{1, 0}));
    ASSERT_FALSE(table_insert(plain, rows({3 * second}, {1}, {1.0}), plain_table).error);
    EXPECT_EQ(points_of(plain_table), (std::vector<std::pair<std::int64_t, double>>{{0, 1.0}}));
}

// Rows at 10:10 and 12:10, then one at 09:00, then one at 10:20: both later
// insertions are late, in every window kind, and the windows keep the one
// row each that the first insertion wrote (count, sum).
TEST(window_faults, a_late_row_never_opens_a_closed_window_again)
{
    constexpr std::int64_t hour = 3600 * second;
    const auto at = [](std::int64_t hours, std::int64_t minutes) {
        return hours * hour + minutes * 60 * second;
    };
    struct window_case
    {
        const char * kind;
        window_object_type type;
        std::variant<std::uint64_t, time::duration> size, hop;
        std::vector<std::pair<std::int64_t, double>> sums;
        std::vector<std::int64_t> counts;
    };
    const window_case cases[] = {
        {"tumbling",
         window_object_type::time,
         seconds(3600),
         seconds(3600),
         {{at(10, 0), 1.0}, {at(12, 0), 2.0}},
         {1, 1}},
        {"hopping",
         window_object_type::time,
         seconds(7200),
         seconds(3600),
         {{at(9, 0), 1.0}, {at(10, 0), 1.0}, {at(11, 0), 2.0}, {at(12, 0), 2.0}},
         {1, 1, 1, 1}},
        {"rows", window_object_type::row, std::uint64_t{2}, std::uint64_t{2}, {{at(10, 10), 3.0}}, {2}},
        {"infinite", window_object_type::infinite, {}, {}, {{0, 3.0}}, {2}},
    };
    for (const auto & c : cases) {
        auto info = sum_of();
        aggregate(info, 11, aggregation_type::count, 2, 2);
        if (c.type != window_object_type::infinite) {
            std::visit([&](const auto & v) { info.window_size = v; }, c.size);
            std::visit([&](const auto & v) { info.hop_size = v; }, c.hop);
        }
        std::unique_ptr<window_object> object;
        if (c.type == window_object_type::time)
            object = std::make_unique<time_window_object>(info);
        else if (c.type == window_object_type::row)
            object = std::make_unique<row_window_object>(info);
        else
            object = std::make_unique<infinite_window_object>(info);
        auto table = buckets_for(*object);
        ASSERT_FALSE(table_insert(*object, rows({at(10, 10), at(12, 10)}, {1, 1}, {1.0, 2.0}), table).error)
            << c.kind;
        for (const auto late : {at(9, 0), at(10, 20)}) {
            const auto outcome = table_insert(*object, rows({late}, {1}, {8.0}), table);
            EXPECT_FALSE(outcome.error) << c.kind;
            EXPECT_FALSE(outcome.inserted) << c.kind;
        }
        EXPECT_EQ(points_of(table), c.sums) << c.kind;
        EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 11)), c.counts) << c.kind;
        EXPECT_EQ(object->last_time, (yvo::timespec{at(12, 10) / second, 0})) << c.kind;
    }
}

// Partition 2 holds only NULLs in the sources of first (a double) and last
// (an int64); the plain key column has a value to show, so partition 2 is
// written in every column, by the insertion that brought its rows and by the
// one after that leaves it out, in infinite and in time windows alike.
TEST(window_faults, a_partition_of_nulls_beside_a_plain_column_is_written_in_every_column)
{
    constexpr std::int64_t int_null = std::numeric_limits<std::int64_t>::min();
    for (const bool infinite : {true, false}) {
        auto info = partitioned_beside(2);
        aggregate(info, 10, aggregation_type::none, 1, 2);
        aggregate(info, 11, aggregation_type::first, 2, 0);
        aggregate(info, 12, aggregation_type::last, 3, 2);
        if (!infinite) {
            info.window_size = seconds(3600);
            info.hop_size = seconds(3600);
        }
        std::unique_ptr<window_object> object;
        if (infinite)
            object = std::make_unique<infinite_window_object>(info);
        else
            object = std::make_unique<time_window_object>(info);
        auto table = buckets_for(*object);
        const auto insert = [&](std::vector<std::int64_t> times, std::vector<std::int64_t> keys,
                                std::vector<double> v, std::vector<std::int64_t> w) {
            return table_insert(*object, rows_beside(times, keys, v, w), table);
        };
        const double nan = std::nan("");
        ASSERT_FALSE(insert({1 * second, 2 * second}, {1, 2}, {1.5, nan}, {1, int_null}).error);
        for (int step = 0; step < 2; ++step) {
            EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 10)), (std::vector<std::int64_t>{1, 2}))
                << infinite << step;
            const auto firsts = values_of(bucket_of<double>(table, 11));
            ASSERT_EQ(firsts.size(), 2u) << infinite << step;
            EXPECT_EQ(firsts[0], 1.5);
            EXPECT_TRUE(std::isnan(firsts[1]));
            EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 12)),
                      (std::vector<std::int64_t>{step == 0 ? 1 : 3, int_null}))
                << infinite << step;
            if (step == 0) {
                ASSERT_FALSE(insert({3 * second}, {1}, {2.5}, {3}).error);
            }
        }
    }
}

// The int64 average of a window divides its sum wrapped in two's complement,
// truncating toward zero, also over several insertions: the mean a query
// gives of the same values.
TEST(window_faults, the_int64_average_of_windows_divides_the_wrapped_sum)
{
    auto info = table_info();
    aggregate(info, 10, aggregation_type::arithmetic_mean, 1, 2);
    infinite_window_object object{info};
    auto table = buckets_for(object);
    ASSERT_FALSE(table_insert(object, rows({1, 2}, {-largest, -largest}, {0, 0}), table).error);
    // -2 (2^63 - 1) wraps to 2.
    EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 10)), (std::vector<std::int64_t>{1}));
    ASSERT_FALSE(table_insert(object, rows({3}, {-largest}, {0}), table).error);
    // 2 - (2^63 - 1) over 3.
    EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 10)),
              (std::vector<std::int64_t>{-3'074'457'345'618'258'601}));
    ASSERT_FALSE(table_insert(object, rows({4}, {largest}, {0}), table).error);
    EXPECT_EQ(values_of(bucket_of<std::int64_t>(table, 10)), (std::vector<std::int64_t>{0}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
