#include "kernel/objects/window_object.hpp"

#include <gtest/gtest.h>

namespace yvo::kernel {
namespace {

window_info definition_with_results()
{
    window_info info;
    // Result columns of each table column type, keyed by result index.
    for (std::uint8_t type = 0; type <= 5; ++type)
        info.aggregations.emplace(10u + type, window_info::aggregation{1, 0, {"r", type}});
    info.window_size = std::uint64_t{4};
    return info;
}

TEST(window_object, new_objects_prepare_one_empty_payload_per_result_column)
{
    const row_window_object object{definition_with_results()};
    EXPECT_EQ(object.type(), window_object_type::row);
    EXPECT_TRUE(object.latest_timestamp.is_null());
    EXPECT_EQ(object.data_size(), 0u);
    EXPECT_EQ(std::get<0>(object.definition.window_size), 4u);
    ASSERT_EQ(object.open_columns.size(), 6u);
    // double, blob, int64, timestamp, string, symbol
    const std::size_t kinds[] = {0, 4, 1, 2, 4, 4};
    for (std::uint8_t type = 0; type <= 5; ++type) {
        const auto & payload = object.open_columns.at(10u + type);
        EXPECT_EQ(payload.index(), kinds[type]) << int{type};
        std::visit([](const auto & p) { EXPECT_TRUE(p.values.empty()); }, payload);
    }
    EXPECT_EQ(object.partitions.max_load_factor(), 1.0f);
}

TEST(window_object, kinds_report_their_number)
{
    const window_info info;
    EXPECT_EQ(static_cast<int>(time_window_object{info}.type()), 2);
    EXPECT_EQ(static_cast<int>(infinite_window_object{info}.type()), 3);
}

} // namespace
} // namespace yvo::kernel
