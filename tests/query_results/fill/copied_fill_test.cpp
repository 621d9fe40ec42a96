// Timestamp, blob, string and array points: filled by copying the earlier
// known value, whatever the method.

#include "query_results/columns/timestamped_column.hpp"
#include "query_results/fill/interpolate_range.hpp"

#include "query_results/fill/point_storage.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

// Named after the file, so that its helpers and using-directives stay its
// own when several test files are compiled as one unit.
namespace copied_fill_test {

namespace YVO_FILE_ID {

using namespace point_storage;
using yvo::query::interpolate_empty_results;
using yvo::query::interpolation_direction;
using yvo::query::interpolation_spec;
using yvo::query::interpolation_type;
using yvo::query::result_array;

yvo::shared_buffer bytes_of(std::string_view text)
{
    return yvo::make_shared_buffer(
        yvo::slice{reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

TEST(copied_fill, buffers_share_the_earlier_value_for_every_method_and_direction)
{
    const struct
    {
        interpolation_direction direction;
        bool first_filled;
        bool last_filled;
    } cases[] = {{interpolation_direction::none, false, false},
                 {interpolation_direction::forward, false, true},
                 {interpolation_direction::backward, true, false},
                 {interpolation_direction::both, true, true}};
    for (const auto method : every_method) {
        for (const auto & c : cases) {
            const auto a = bytes_of("A");
            const auto b = bytes_of("B");
            const auto empty = bytes_of("");
            auto s = points_at_seconds<yvo::shared_buffer>(
                {{0, empty}, {1, a}, {2, bytes_of("")}, {3, nullptr}, {4, b}, {5, bytes_of("")}});
            interpolate_empty_results(s, interpolation_spec{method, c.direction});
            EXPECT_EQ(s.values[0] == a, c.first_filled);
            EXPECT_EQ(s.values[2], a);
            EXPECT_EQ(s.values[3], a);
            EXPECT_EQ(s.values[5] == b, c.last_filled);
            EXPECT_EQ(a.use_count(), c.first_filled ? 5 : 4);
        }
    }
}

TEST(copied_fill, timestamps_are_never_blended)
{
    const yvo::timespec null = yvo::timespec::null();
    for (const auto method : every_method) {
        auto s = points_at_seconds<yvo::timespec>({{0, {100, 0}}, {1, null}, {2, {200, 0}}, {3, null}});
        interpolate_empty_results(s, interpolation_spec{method, interpolation_direction::none});
        EXPECT_EQ(s.values[1], (yvo::timespec{100, 0}));
        EXPECT_TRUE(s.values[3].is_null());
    }
    // One field at the smallest value is still a value.
    const yvo::timespec half_null{std::numeric_limits<std::int64_t>::min(), 0};
    auto half = points_at_seconds<yvo::timespec>({{0, half_null}, {1, null}});
    interpolate_empty_results(
        half, interpolation_spec{interpolation_type::linear, interpolation_direction::forward});
    EXPECT_EQ(half.values[1], half_null);
}

TEST(copied_fill, an_empty_array_is_a_value_and_is_shared)
{
    const auto empty_array = std::make_shared<const std::vector<double>>();
    auto s = points_at_seconds<result_array<double>>({{0, empty_array}, {1, nullptr}, {2, nullptr}});
    interpolate_empty_results(
        s, interpolation_spec{interpolation_type::cubic, interpolation_direction::forward});
    EXPECT_EQ(s.values[1], empty_array);
    EXPECT_EQ(s.values[2], empty_array);
    EXPECT_EQ(empty_array.use_count(), 4);
}

TEST(copied_fill, points_sharing_a_time_are_taken_in_turn)
{
    const auto a = std::make_shared<const std::vector<std::int64_t>>(1, 1);
    const auto b = std::make_shared<const std::vector<std::int64_t>>(1, 2);
    auto s = points_at_seconds<result_array<std::int64_t>>(
        {{10, a}, {10, b}, {10, nullptr}, {10, nullptr}, {10, nullptr}});
    interpolate_empty_results(
        s, interpolation_spec{interpolation_type::constant, interpolation_direction::none});
    EXPECT_EQ(s.values[2], a);
    EXPECT_EQ(s.values[3], b);
    EXPECT_EQ(s.values[4], a);
}

TEST(copied_fill, every_storage_kind_of_a_column)
{
    for (const auto kind : {yvo_query_result_array_timestamp, yvo_query_result_array_string,
                            yvo_query_result_array_blob, yvo_query_result_string}) {
        yvo::query::timestamped_column column{kind};
        std::visit(
            [](auto & s) {
                using value = typename std::remove_cvref_t<decltype(s)>::value_type;
                s.push_back({0, 0}, value{});
                s.push_back({1, 0}, value{});
            },
            column.storage);
        // Without a known point nothing changes.
        yvo::query::interpolate_empty_results(
            column, interpolation_spec{interpolation_type::linear, interpolation_direction::both});
        EXPECT_EQ(column.size(), 2U);
    }
}

} // namespace YVO_FILE_ID

} // namespace copied_fill_test
