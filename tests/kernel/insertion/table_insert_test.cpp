#include "errors/kernel_error.hpp"
#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include <cstring>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

// Records what the generic insertion hands on.
class probe_window final : public window_object
{
  public:
    explicit probe_window(const window_info & info) : window_object{info} {}
    window_object_type type() const noexcept override { return window_object_type::infinite; }

    boost::system::error_code do_table_insert(inserted_columns && columns, std::uint64_t first_row,
                                              std::uint64_t row_count, const yvo::timespec & cutoff,
                                              const row_keys & keys, window_changes &)
    {
        ++calls;
        seen_first = first_row;
        seen_count = row_count;
        seen_cutoff = cutoff;
        seen_keys.clear();
        for (const auto & key : keys)
            seen_keys.emplace_back(key.data(), key.data() + key.length());
        const auto & values = std::get<column<double>>(columns.columns.at(2)).values;
        seen_values.assign(values.begin(), values.end());
        return fail;
    }

    int calls = 0;
    std::uint64_t seen_first = 0;
    std::uint64_t seen_count = 0;
    yvo::timespec seen_cutoff{};
    std::vector<std::vector<std::uint8_t>> seen_keys;
    std::vector<double> seen_values;
    boost::system::error_code fail;
};

// The probe's record of what the generic insertion hands on, or the kernel's
// own insertion for a real window object.
insert_outcome insert(window_object & object, inserted_columns && columns, updated_buckets & buckets)
{
    auto * probe = dynamic_cast<probe_window *>(&object);
    if (probe == nullptr) return table_insert(object, std::move(columns), buckets);
    return table_insert(
        object, std::move(columns), buckets,
        [probe](window_object &, inserted_columns && rows, std::uint64_t first_row, std::uint64_t row_count,
                const yvo::timespec & cutoff, const row_keys & keys, window_changes & changes) {
            return probe->do_table_insert(std::move(rows), first_row, row_count, cutoff, keys, changes);
        });
}

window_info partitioned_sum()
{
    auto info = table_info();
    info.partition_columns.push_back(1);
    aggregate(info, 10, aggregation_type::sum, 2, 0);
    return info;
}

// One point in the open column, as after an earlier insert.
void put_open_point(window_object & object)
{
    auto & open = std::get<timeseries_payload<double>>(object.open_columns.at(10));
    open.time_offsets.push_back(std::chrono::nanoseconds{1});
    open.values.push_back(1.0);
}

TEST(table_insert, refusals_change_nothing)
{
    const auto internal = make_error_code(error::internal_error);
    struct row
    {
        const char * what;
        boost::system::error_code expected;
        std::function<void(window_info &, inserted_columns &)> spoil;
    };
    const row cases[] = {
        {"one column short", internal, [](window_info &, inserted_columns & c) { c.columns.erase(1); }},
        {"unknown column", make_error_code(error::column_not_found),
         [](window_info &, inserted_columns & c) { c.columns.emplace(7, column<double>{}); }},
        {"blob as double", make_error_code(error::incompatible_type),
         [](window_info & i, inserted_columns &) { i.columns.at(2).type = 1; }},
        {"symbol as int64 is fine, timestamp is not", make_error_code(error::incompatible_type),
         [](window_info & i, inserted_columns &) {
             i.columns.at(1).type = 5;
             i.columns.at(2).type = 3;
         }},
        {"255 partition columns", make_error_code(boost::system::errc::invalid_argument),
         [](window_info & i, inserted_columns &) { i.partition_columns.assign(255, 1); }},
        {"missing partition column", internal,
         [](window_info & i, inserted_columns &) { i.partition_columns.push_back(9); }},
        {"short partition column", make_error_code(boost::system::errc::invalid_argument), nullptr},
        {"a hop of 0 rows", internal, nullptr},
        {"no bucket for an open column", internal, nullptr},
    };
    for (const auto & r : cases) {
        auto info = partitioned_sum();
        auto columns = rows({1, 2}, {5, 6}, {1.0, 2.0});
        if (r.spoil) r.spoil(info, columns);
        std::unique_ptr<window_object> object = std::make_unique<probe_window>(info);
        put_open_point(*object);
        auto buckets = buckets_for(*object);
        const std::string what = r.what;
        if (what == "short partition column") {
            // The value column partitions and lacks its second row.
            object->info.partition_columns = {2};
            auto & values = std::get<column<double>>(columns.columns.at(2));
            values.values.pop_back();
            values.timestamps.pop_back();
        } else if (what == "a hop of 0 rows") {
            auto row_info = info;
            row_info.window_size = std::uint64_t{3};
            row_info.hop_size = std::uint64_t{0};
            object = std::make_unique<row_window_object>(row_info);
            put_open_point(*object);
        } else if (what == "no bucket for an open column") {
            buckets.clear();
        }
        const auto outcome = insert(*object, std::move(columns), buckets);
        EXPECT_EQ(outcome.error, r.expected) << r.what;
        EXPECT_FALSE(outcome.inserted) << r.what;
        EXPECT_TRUE(object->last_time.is_null()) << r.what;
        EXPECT_EQ(open_of<double>(*object, 10).values.size(), 1u) << r.what;
    }
}

TEST(table_insert, keys_group_rows_and_the_cutoff_trails_the_last_row)
{
    auto info = partitioned_sum();
    info.watermark = 30;
    probe_window object{info};
    auto buckets = buckets_for(object);
    // Keys 5, 256, 5: grouped by their bytes (256 = 00 01 sorts before 05).
    const auto outcome =
        insert(object, rows({10 * second, 50 * second, 100 * second}, {5, 256, 5}, {1.0, 2.0, 3.0}), buckets);
    ASSERT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.inserted);
    EXPECT_EQ(object.seen_first, 0u);
    EXPECT_EQ(object.seen_count, 3u);
    EXPECT_EQ(object.seen_cutoff, (yvo::timespec{70, 0}));
    EXPECT_EQ(object.last_time, (yvo::timespec{100, 0}));
    ASSERT_EQ(object.seen_keys.size(), 3u);
    EXPECT_EQ(object.seen_keys[0], (std::vector<std::uint8_t>{0x0E, 0, 0, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(object.seen_keys[1], (std::vector<std::uint8_t>{0x0E, 0, 0, 0, 1, 2, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(object.seen_keys[2], object.seen_keys[1]);
    EXPECT_EQ(object.seen_values[0], 2.0);

    // Rows before last time - watermark (70 s) are late; 70 s itself is
    // taken. The late limit stays where the newer insertion put it.
    const auto late =
        insert(object, rows({60 * second, 70 * second, 80 * second}, {5, 5, 5}, {1, 2, 3}), buckets);
    ASSERT_FALSE(late.error);
    EXPECT_EQ(object.seen_first, 1u);
    EXPECT_EQ(object.seen_count, 2u);
    EXPECT_EQ(object.seen_cutoff, (yvo::timespec{70, 0}));
    EXPECT_EQ(object.last_time, (yvo::timespec{100, 0}));

    // All late: nothing handed on, the late limit kept.
    const auto none = insert(object, rows({1 * second}, {5}, {1}), buckets);
    EXPECT_FALSE(none.error);
    EXPECT_FALSE(none.inserted);
    EXPECT_EQ(object.calls, 2);
    EXPECT_EQ(object.last_time, (yvo::timespec{100, 0}));
}

TEST(table_insert, negative_watermark_allows_no_lateness)
{
    auto info = partitioned_sum();
    info.partition_columns.clear();
    info.watermark = -30;
    probe_window object{info};
    auto buckets = buckets_for(object);
    ASSERT_FALSE(insert(object, rows({100 * second}, {1}, {1}), buckets).error);
    EXPECT_EQ(object.seen_cutoff, (yvo::timespec{100, 0}));
    // As with a watermark of 0: the last row time itself is taken, not later rows dropped.
    ASSERT_FALSE(
        insert(object, rows({90 * second, 100 * second, 110 * second}, {1, 1, 1}, {1, 2, 3}), buckets).error);
    EXPECT_EQ(object.seen_first, 1u);
    EXPECT_EQ(object.seen_count, 2u);
    EXPECT_EQ(object.seen_cutoff, (yvo::timespec{110, 0}));
}

TEST(table_insert, late_limit_uses_absolute_times_and_runs_on_before_the_epoch)
{
    auto info = partitioned_sum();
    info.partition_columns.clear();
    info.watermark = 30;
    probe_window object{info};
    auto buckets = buckets_for(object);
    ASSERT_FALSE(insert(object, rows({10 * second}, {1}, {1}), buckets).error);
    EXPECT_EQ(object.seen_cutoff, (yvo::timespec{-20, 0}));
    EXPECT_TRUE(object.seen_keys.empty());

    // Base time 100 s: offsets from 0 are still after the last row.
    object.last_time = {100, 0};
    auto columns = rows({0, second}, {1, 1}, {1, 2});
    for (auto & [index, column] : columns.columns)
        std::visit([](auto & c) { c.base_time = 100'000; }, column);
    ASSERT_FALSE(insert(object, std::move(columns), buckets).error);
    EXPECT_EQ(object.seen_first, 0u);
    EXPECT_EQ(object.last_time, (yvo::timespec{101, 0}));
}

TEST(table_insert, open_results_are_retracted_once_from_the_buckets)
{
    auto info = partitioned_sum();
    info.partition_columns.clear();
    probe_window object{info};
    put_open_point(object);
    auto buckets = buckets_for(object);
    auto & bucket = std::get<timeseries_payload<double>>(buckets.at(10).payload);
    bucket.time_offsets = {std::chrono::nanoseconds{1}, std::chrono::nanoseconds{1},
                           std::chrono::nanoseconds{2}};
    bucket.values = {1.0, 1.0, 1.0};
    ASSERT_FALSE(insert(object, rows({5}, {1}, {1}), buckets).error);
    EXPECT_EQ(times_of(bucket), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(object.empty_open_columns());

    // A failing kind's insertion keeps its error and the last time.
    object.fail = make_error_code(error::internal_error);
    const auto outcome = insert(object, rows({6}, {1}, {1}), buckets);
    EXPECT_EQ(outcome.error, object.fail);
    EXPECT_EQ(object.last_time, (yvo::timespec{0, 5}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
