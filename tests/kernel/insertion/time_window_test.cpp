#include "errors/kernel_error.hpp"
#include "kernel/objects/partition_key.hpp"
#include "log/logger.hpp"
#include "log/record_collector.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

constexpr std::int64_t minute = 60 * second;

time_window_object time_window(time::duration window, time::duration hop, aggregation_type type)
{
    auto info = table_info();
    info.window_size = window;
    info.hop_size = hop;
    aggregate(info, 10, type, 2, 0);
    return time_window_object{info};
}

time::duration seconds(std::int64_t s)
{
    return {0, 0, 0, s, 0};
}

TEST(time_window_insert, open_results_start_at_the_start_bound)
{
    // 12:05:00 lies on the 5-minute grid: the bound looks back a whole
    // window (11:55); 12:07:30 does not: window less hop (12:00).
    struct row
    {
        std::int64_t cutoff;
        std::vector<std::int64_t> open;
    };
    const std::int64_t noon = 12 * 60 * minute;
    for (const auto & r :
         {row{noon + 5 * minute, {noon - 5 * minute, noon}}, row{noon + 7 * minute + 30 * second, {noon}}}) {
        auto object = time_window(seconds(600), seconds(300), aggregation_type::sum);
        auto buckets = buckets_for(object);
        const yvo::timespec cutoff{r.cutoff / second, r.cutoff % second};
        ASSERT_FALSE(insert_rows(object, rows({noon - 10 * minute, noon + 4 * minute}, {1, 1}, {1.0, 2.0}), 0,
                                 2, cutoff, {}, buckets));
        EXPECT_EQ(
            times_of(bucket_of<double>(buckets, 10)),
            (std::vector<std::int64_t>{noon - 15 * minute, noon - 10 * minute, noon - 5 * minute, noon}));
        EXPECT_EQ(times_of(open_of<double>(object, 10)), r.open);
        const auto & windows = object.partitions.at(aggregation::values_tuple{}).columns.at(10);
        ASSERT_FALSE(windows.empty());
        EXPECT_EQ(windows.begin()->first.tv_sec * second, r.open.front());
    }
}

TEST(time_window_insert, hopping_windows_of_one_row)
{
    auto object = time_window(seconds(30), seconds(10), aggregation_type::max);
    auto buckets = buckets_for(object);
    ASSERT_FALSE(
        insert_rows(object, rows({25 * second}, {1}, {4.0}), 0, 1, yvo::timespec::null(), {}, buckets));
    EXPECT_EQ(times_of(bucket_of<double>(buckets, 10)),
              (std::vector<std::int64_t>{0, 10 * second, 20 * second}));
    EXPECT_EQ(values_of(bucket_of<double>(buckets, 10)), (std::vector<double>{4, 4, 4}));
}

TEST(time_window_insert, sizes_must_be_positive_durations)
{
    log::init_logger(log::level::error, std::chrono::hours{1});
    log::test_support::record_collector collector;
    log::add_log_callback(log::test_support::record_collector::collect, &collector);
    auto info = table_info();
    info.window_size = std::uint64_t{3};
    info.hop_size = seconds(1);
    time_window_object counted{info};
    updated_buckets none;
    EXPECT_EQ(insert_rows(counted, inserted_columns{}, 0, 0, yvo::timespec::null(), {}, none),
              make_error_code(error::internal_error));
    log::flush();
    EXPECT_EQ(collector.messages(),
              std::vector<std::string>{"time window object window size is not a duration"});
    log::release_logger();

    // A hop of a month and a second has no grid: refused, not thrown amid
    // the insertion.
    const time::duration month_and_second{0, 1, 0, 1, 0};
    for (const auto & [window, hop] : {std::pair{seconds(0), seconds(1)}, std::pair{seconds(1), seconds(-1)},
                                       std::pair{month_and_second, month_and_second}}) {
        auto object = time_window(window, hop, aggregation_type::sum);
        auto buckets = buckets_for(object);
        EXPECT_EQ(table_insert(object, rows({1}, {1}, {1}), buckets).error,
                  make_error_code(error::internal_error));
        EXPECT_TRUE(object.last_time.is_null());
    }
}

TEST(infinite_window_insert, one_running_value_per_partition)
{
    auto info = table_info();
    info.partition_columns.push_back(1);
    aggregate(info, 10, aggregation_type::sum, 2, 0);
    infinite_window_object object{info};
    auto buckets = buckets_for(object);
    timeseries_payload<std::int64_t> key_values;
    key_values.values = {1, 2};
    memory_arena arena;
    aggregation::values_tuple a;
    aggregation::values_tuple b;
    ASSERT_FALSE(aggregation::set_from_columns(a, arena, {&key_values.values}, 0));
    ASSERT_FALSE(aggregation::set_from_columns(b, arena, {&key_values.values}, 1));
    ASSERT_FALSE(insert_rows(object, rows({1, 2, 3, 4}, {1, 1, 2, 1}, {1, 2, 10, 4}), 0, 4,
                             yvo::timespec::null(), {a, a, b, a}, buckets));
    EXPECT_EQ(times_of(bucket_of<double>(buckets, 10)), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(values_of(bucket_of<double>(buckets, 10)), (std::vector<double>{3, 10, 7}));
    EXPECT_EQ(values_of(open_of<double>(object, 10)), (std::vector<double>{3, 10, 7}));

    object.clear_open_columns();
    auto next = buckets_for(object);
    ASSERT_FALSE(insert_rows(object, rows({5}, {2}, {5}), 0, 1, yvo::timespec::null(), {b}, next));
    EXPECT_EQ(values_of(bucket_of<double>(next, 10)), (std::vector<double>{15, 7}));
}

TEST(infinite_window_insert, array_accum_keeps_and_appends_nothing)
{
    auto info = table_info();
    aggregate(info, 10, aggregation_type::array_accum, 2, 0);
    infinite_window_object object{info};
    auto buckets = buckets_for(object);
    ASSERT_FALSE(insert_rows(object, rows({1}, {1}, {1}), 0, 1, yvo::timespec::null(), {}, buckets));
    EXPECT_TRUE(bucket_of<double>(buckets, 10).time_offsets.empty());
    EXPECT_FALSE(object.partitions.at(aggregation::values_tuple{}).columns.contains(10));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
