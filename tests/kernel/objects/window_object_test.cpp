#include "errors/kernel_error.hpp"
#include "kernel/insertion/table_insert.hpp"
#include "kernel/objects/updated_bucket.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace yvo::kernel {
namespace YVO_FILE_ID {

window_info definition_with_results()
{
    window_info info;
    // Result columns of each table column type, keyed by result index.
    for (std::uint8_t type = 0; type <= 5; ++type)
        info.aggregations.emplace(10u + type, window_info::aggregation{1, 0, "r", type});
    info.window_size = std::uint64_t{4};
    return info;
}

TEST(window_object, new_objects_prepare_one_empty_payload_per_result_column)
{
    const row_window_object object{definition_with_results()};
    EXPECT_EQ(object.type(), window_object_type::row);
    EXPECT_TRUE(object.last_time.is_null());
    EXPECT_EQ(std::get<0>(object.info.window_size), 4u);
    ASSERT_EQ(object.open_columns.size(), 6u);
    // double, blob, int64, timestamp, string, symbol (kept by id)
    const std::size_t kinds[] = {0, 4, 1, 2, 4, 1};
    for (std::uint8_t type = 0; type <= 5; ++type) {
        const auto & payload = object.open_columns.at(10u + type);
        EXPECT_EQ(payload.index(), kinds[type]) << int{type};
        std::visit(
            [](const auto & p) {
                EXPECT_TRUE(p.values.empty());
                EXPECT_EQ(p.shard_size, std::numeric_limits<std::int64_t>::max());
            },
            payload);
    }
    EXPECT_EQ(object.partitions.max_load_factor(), 1.0f);
    EXPECT_TRUE(object.empty_open_columns());
}

TEST(window_object, sizes_in_bytes)
{
    // 104 + 6 x (50 + 1) for the aggregations + 6 x (8 + 64) for the empty open columns + 16.
    row_window_object object{definition_with_results()};
    EXPECT_EQ(object.data_size(), 858u);
    auto & doubles = std::get<timeseries_payload<double>>(object.open_columns.at(10));
    doubles.time_offsets.reserve(2);
    doubles.values.reserve(2);
    doubles.time_offsets.push_back(std::chrono::nanoseconds{1});
    doubles.values.push_back(1.0);
    EXPECT_EQ(object.data_size(), 858u + 32);
    EXPECT_FALSE(object.empty_open_columns());
    object.clear_open_columns();
    EXPECT_TRUE(object.empty_open_columns());

    infinite_window_object infinite{window_info{}};
    const std::uint64_t base = infinite.data_size();
    EXPECT_EQ(base, 120u);
    memory_arena keys;
    std::uint8_t key_bytes[] = {5, 0, 0, 0, 0};
    aggregation::values_tuple key = aggregation::values_tuple::view_written(key_bytes);
    infinite.partitions[key].columns[ts_column_index{1}] = aggregation::count_result{1};
    EXPECT_EQ(infinite.data_size(), base + 5 + 176);
}

TEST(window_object, kinds_names_and_refused_inserts)
{
    const window_info info;
    EXPECT_EQ(static_cast<int>(time_window_object{info}.type()), 2);
    EXPECT_EQ(static_cast<int>(infinite_window_object{info}.type()), 3);
    EXPECT_EQ(to_string(window_object_type::unknown), "unknown");
    EXPECT_EQ(to_string(window_object_type::time), "time");
    EXPECT_EQ(to_string(static_cast<window_object_type>(9)), "unknown");
    time_window_object object{info};
    updated_buckets updated;
    // A row count is no duration for a time window.
    EXPECT_EQ(insert_rows(object, inserted_columns{}, 0, 0, yvo::timespec::null(), {}, updated),
              make_error_code(error::internal_error));
}

TEST(window_object, entry_name_and_directory_lookup)
{
    const auto & name = get_window_object_name();
    ASSERT_EQ(name.size(), 14u);
    EXPECT_EQ(name.data()[13], 0);
    entries_directory directory;
    EXPECT_FALSE(has_window_object(directory));
    entries_directory::entry_info info;
    info.alias = yvo::buffer{yvo::slice{std::string_view{"t.window_object"}}};
    directory.entries.emplace(yvo::buffer{name.view()}, std::move(info));
    EXPECT_TRUE(has_window_object(directory));
    directory.entries.begin()->second.type = static_cast<underlying_data_type>(255);
    EXPECT_FALSE(has_window_object(directory));
}

TEST(duration_difference, date_fields_apart_and_time_as_one_span)
{
    const time::duration d = time::duration{0, 1, 0, 20, 0} - time::duration{0, 0, 1, 10, 500'000'000};
    EXPECT_EQ(d, (time::duration{0, 1, -1, 9, 500'000'000}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
