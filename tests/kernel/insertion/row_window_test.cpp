#include "errors/kernel_error.hpp"
#include "kernel/objects/partition_key.hpp"
#include "log/logger.hpp"
#include "log/record_collector.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include <chrono>
#include <cmath>
#include <numeric>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

const yvo::timespec far_future{1'000'000, 0};

row_window_object row_sum(std::uint64_t window, std::uint64_t hop, bool partitioned = false)
{
    auto info = table_info();
    if (partitioned) info.partition_columns.push_back(1);
    info.window_size = window;
    info.hop_size = hop;
    aggregate(info, 10, aggregation_type::sum, 2, 0);
    return row_window_object{info};
}

std::vector<std::int64_t> iota_times(std::int64_t from, std::int64_t n)
{
    std::vector<std::int64_t> t(static_cast<std::size_t>(n));
    std::iota(t.begin(), t.end(), from);
    return t;
}

std::uint64_t pending_rows(const row_window_object & object)
{
    const auto & partition = object.partitions.at(aggregation::values_tuple{});
    return std::get<timeseries_payload<double>>(partition.columns.at(10)).time_offsets.size();
}

// Inserts rows at the given times with values equal to their times and the
// cut-off later than all of them.
boost::system::error_code insert(row_window_object & object, updated_buckets & buckets,
                                 const std::vector<std::int64_t> & times)
{
    std::vector<double> values(times.begin(), times.end());
    return insert_rows(object, rows(times, std::vector<std::int64_t>(times.size(), 1), values), 0,
                       times.size(), far_future, {}, buckets);
}

TEST(row_window_insert, windows_of_three_every_row)
{
    auto object = row_sum(3, 1);
    auto buckets = buckets_for(object);
    ASSERT_FALSE(insert(object, buckets, {1, 2, 3, 4, 5}));
    const auto & bucket = bucket_of<double>(buckets, 10);
    EXPECT_EQ(times_of(bucket), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(values_of(bucket), (std::vector<double>{6, 9, 12, 9, 5}));
    EXPECT_EQ(times_of(open_of<double>(object, 10)), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(pending_rows(object), 3u);

    // The next insertion recomputes from row 3 on.
    object.clear_open_columns();
    auto next = buckets_for(object);
    ASSERT_FALSE(insert(object, next, {6, 7}));
    EXPECT_EQ(times_of(bucket_of<double>(next, 10)), (std::vector<std::int64_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(values_of(bucket_of<double>(next, 10)), (std::vector<double>{12, 15, 18, 13, 7}));
    EXPECT_EQ(times_of(open_of<double>(object, 10)), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST(row_window_insert, only_whole_hops_are_dropped)
{
    struct row
    {
        std::uint64_t window, hop, rows;
        std::uint64_t kept;
        std::vector<std::int64_t> open;
    };
    const row cases[] = {
        {4, 2, 7, 3, {4, 6}}, // keep 3, D = 4, U = 2
        {3, 2, 6, 4, {2, 4}}, // D = 3 rounds down to one hop of 2
        {2, 5, 7, 2, {5}},    // hop above the window: a whole hop goes
        {4, 4, 10, 2, {8}},   // tumbling
    };
    for (const auto & r : cases) {
        auto object = row_sum(r.window, r.hop);
        auto buckets = buckets_for(object);
        ASSERT_FALSE(insert(object, buckets, iota_times(0, static_cast<std::int64_t>(r.rows))));
        EXPECT_EQ(pending_rows(object), r.kept) << r.window << "/" << r.hop;
        EXPECT_EQ(times_of(open_of<double>(object, 10)), r.open) << r.window << "/" << r.hop;
        const auto windows = (r.rows + r.hop - 1) / r.hop;
        EXPECT_EQ(bucket_of<double>(buckets, 10).time_offsets.size(), windows);
    }
}

TEST(row_window_insert, sizes_are_checked_first)
{
    log::init_logger(log::level::error, std::chrono::hours{1});
    log::test_support::record_collector collector;
    log::add_log_callback(log::test_support::record_collector::collect, &collector);

    // No hop, or windows of no row (which CREATE refuses too).
    for (const auto & [window, hop] : {std::pair{3, 0}, std::pair{0, 1}, std::pair{0, 3}}) {
        auto refused = row_sum(window, hop);
        auto buckets = buckets_for(refused);
        EXPECT_EQ(insert(refused, buckets, {1, 2, 3}), make_error_code(error::internal_error))
            << window << "/" << hop;
        EXPECT_TRUE(refused.partitions.empty()) << window << "/" << hop;
    }

    auto info = table_info();
    info.window_size = time::duration{0, 0, 0, 10, 0};
    info.hop_size = time::duration{0, 0, 0, 10, 0};
    row_window_object durations{info};
    updated_buckets none;
    EXPECT_EQ(insert_rows(durations, inserted_columns{}, 0, 0, far_future, {}, none),
              make_error_code(error::internal_error));
    log::flush();
    EXPECT_EQ(collector.messages(),
              std::vector<std::string>{"row window object window size is not an integer"});
    log::release_logger();
}

TEST(row_window_insert, combinations_that_always_fail_take_no_rows)
{
    auto info = table_info();
    info.window_size = std::uint64_t{2};
    info.hop_size = std::uint64_t{1};
    // An int64 output of double sums: every window's value is a double.
    aggregate(info, 10, aggregation_type::sum, 2, 2);
    row_window_object object{info};
    auto buckets = buckets_for(object);
    EXPECT_EQ(insert(object, buckets, {1, 2}), make_error_code(error::internal_error));
    EXPECT_TRUE(object.partitions.empty());

    // First over doubles into int64 may store NULLs; it fails only with a
    // value, and then the rows do not join.
    auto first_info = table_info();
    first_info.window_size = std::uint64_t{1};
    first_info.hop_size = std::uint64_t{1};
    aggregate(first_info, 10, aggregation_type::first, 2, 2);
    row_window_object first{first_info};
    auto first_buckets = buckets_for(first);
    const double nan = std::nan("");
    EXPECT_FALSE(insert_rows(first, rows({1}, {1}, {nan}), 0, 1, far_future, {}, first_buckets));
    EXPECT_EQ(values_of(bucket_of<std::int64_t>(first_buckets, 10)),
              (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(insert_rows(first, rows({2}, {1}, {2.0}), 0, 1, far_future, {}, first_buckets),
              make_error_code(error::internal_error));
    EXPECT_EQ(values_of(bucket_of<std::int64_t>(first_buckets, 10)),
              (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(times_of(std::get<timeseries_payload<double>>(
                  first.partitions.at(aggregation::values_tuple{}).columns.at(10))),
              (std::vector<std::int64_t>{1}));
}

TEST(row_window_insert, untouched_partitions_are_revisited)
{
    auto object = row_sum(2, 2, true);
    auto buckets = buckets_for(object);
    memory_arena arena;
    row_keys keys(2);
    timeseries_payload<std::int64_t> key_values;
    key_values.values = {1, 2};
    aggregation::partition_columns partition{&key_values.values};
    ASSERT_FALSE(aggregation::set_from_columns(keys[0], arena, partition, 0));
    ASSERT_FALSE(aggregation::set_from_columns(keys[1], arena, partition, 1));
    ASSERT_FALSE(
        insert_rows(object, rows({1, 2}, {1, 2}, {10, 20}), 0, 2, yvo::timespec::null(), keys, buckets));
    EXPECT_EQ(object.partitions.size(), 2u);
    EXPECT_EQ(times_of(bucket_of<double>(buckets, 10)), (std::vector<std::int64_t>{1, 2}));

    // Only key 1 now: key 2's pending row is recomputed with an empty range.
    auto next = buckets_for(object);
    const row_keys one{keys[0]};
    ASSERT_FALSE(insert_rows(object, rows({3}, {1}, {30}), 0, 1, yvo::timespec::null(), one, next));
    EXPECT_EQ(times_of(bucket_of<double>(next, 10)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(values_of(bucket_of<double>(next, 10)), (std::vector<double>{40, 20}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
