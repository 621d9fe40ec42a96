#include "errors/kernel_error.hpp"
#include "serialization/kernel/window_object_codec.hpp"
#include "window_bytes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;
using object_pointer = std::shared_ptr<kernel::window_object>;

// No partition columns, 10 rows hopping 5, no source columns, one int64
// result column at index 3, no watermark.
bytes definition()
{
    return concat({varint(0), row_count(10), row_count(5), varint(0), varint(1),
                   window_aggregation(3, 1, 0, "r", 2), varint(0)});
}

// One byte-view payload under column 3 holding "ab".
bytes result_series()
{
    return concat({varint(1), varint(3), {3}, payload_header(1000, 0, {7}), varint(1), byte_string("ab")});
}

bytes body(const bytes & partitions)
{
    return concat({definition(), varint(5), varint(6), result_series(), partitions});
}

bytes infinite_state(std::uint64_t column, std::uint64_t count)
{
    return concat({varint(column), {0x01}, varint(count)});
}

bool lies_in(const void * pointer, const bytes & wire)
{
    const auto * p = static_cast<const std::uint8_t *>(pointer);
    return p >= wire.data() && p < wire.data() + wire.size();
}

template <typename Object> Object & decoded_as(const object_pointer & pointer)
{
    auto * object = dynamic_cast<Object *>(pointer.get());
    EXPECT_NE(object, nullptr);
    return *object;
}

TEST(window_object_codec, object_without_partitions_owns_its_result_series)
{
    const bytes wire = concat({{3}, body(varint(0))});
    object_pointer pointer;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, pointer, &consumed));
    EXPECT_EQ(consumed, wire.size());
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->type(), kernel::window_object_type::infinite);
    EXPECT_GE(pointer->data_size(), 120u); // bytes: the fixed part and the open column at least
    auto & object = decoded_as<kernel::infinite_window_object>(pointer);
    EXPECT_EQ(object.last_time, (yvo::timespec{5, 6}));
    EXPECT_EQ(std::get<0>(object.info.window_size), 10u);
    ASSERT_EQ(object.open_columns.size(), 1u);
    const auto & views = std::get<timeseries_payload<boost::asio::const_buffer>>(object.open_columns.at(3));
    ASSERT_EQ(views.values.size(), 1u);
    EXPECT_FALSE(lies_in(views.values[0].data(), wire));
    EXPECT_EQ((std::string_view{static_cast<const char *>(views.values[0].data()), views.values[0].size()}),
              "ab");
}

TEST(window_object_codec, body_ending_after_the_definition)
{
    const bytes wire = concat({{1}, definition()});
    object_pointer pointer;
    EXPECT_EQ(decode_from(wire, pointer), error::truncated_input);
    ASSERT_NE(pointer, nullptr);
    auto & object = decoded_as<kernel::row_window_object>(pointer);
    EXPECT_TRUE(object.last_time.is_null());
    ASSERT_EQ(object.open_columns.size(), 1u);
    EXPECT_EQ(object.open_columns.begin()->first, 3u);
    EXPECT_TRUE(
        std::holds_alternative<timeseries_payload<std::int64_t>>(object.open_columns.begin()->second));
}

TEST(window_object_codec, broken_definition_leaves_the_pointer)
{
    const auto previous = std::make_shared<kernel::infinite_window_object>(kernel::window_info{});
    object_pointer pointer = previous;
    EXPECT_EQ(decode_from(bytes{2, 0, 0}, pointer), error::truncated_input);
    EXPECT_EQ(pointer, previous);
}

TEST(window_object_codec, repeated_keys_keep_the_first_partition)
{
    const bytes partitions = concat({varint(2), int_tuple(9), varint(1), infinite_state(1, 4), int_tuple(9),
                                     varint(1), infinite_state(1, 8)});
    const bytes wire = concat({{3}, body(partitions)});
    object_pointer pointer;
    ASSERT_FALSE(decode_from(wire, pointer));
    auto & object = decoded_as<kernel::infinite_window_object>(pointer);
    ASSERT_EQ(object.partitions.size(), 1u);
    const auto & [key, partition] = *object.partitions.begin();
    EXPECT_FALSE(lies_in(key.data(), wire));
    EXPECT_EQ(key.count(), 1u);
    EXPECT_EQ(std::get<aggregation::count_result>(partition.columns.at(1)).count, 4u);
}

TEST(window_object_codec, per_column_maps_and_buckets_are_sorted)
{
    const auto bucket = [](std::int64_t seconds, std::uint64_t count) {
        return concat({varint(static_cast<std::uint64_t>(seconds)), varint(0), {0x01}, varint(count)});
    };
    const bytes columns = concat(
        {varint(2), varint(4), varint(2), bucket(10, 1), bucket(5, 2), varint(1), varint(1), bucket(7, 3)});
    const bytes wire = concat({{2}, body(concat({varint(1), le32(0), columns}))});
    object_pointer pointer;
    ASSERT_FALSE(decode_from(wire, pointer));
    auto & object = decoded_as<kernel::time_window_object>(pointer);
    ASSERT_EQ(object.partitions.size(), 1u);
    const auto & [key, partition] = *object.partitions.begin();
    EXPECT_TRUE(key.empty());
    ASSERT_EQ(partition.columns.size(), 2u);
    EXPECT_EQ(partition.columns.nth(0)->first, 1u);
    EXPECT_EQ(partition.columns.nth(1)->first, 4u);
    const auto & buckets = partition.columns.at(4);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets.nth(0)->first, (yvo::timespec{5, 0}));
    EXPECT_EQ(std::get<aggregation::count_result>(buckets.nth(0)->second).count, 2u);
}

TEST(window_object_codec, row_partitions_copy_their_byte_views)
{
    const bytes state = concat({varint(2), {3}, payload_header(1000, 0, {1}), varint(1), byte_string("xyz")});
    const bytes wire = concat({{1}, body(concat({varint(1), int_tuple(1), varint(1), state}))});
    object_pointer pointer;
    ASSERT_FALSE(decode_from(wire, pointer));
    auto & object = decoded_as<kernel::row_window_object>(pointer);
    const auto & rows = object.partitions.begin()->second.columns.at(2);
    const auto & views = std::get<timeseries_payload<boost::asio::const_buffer>>(rows);
    EXPECT_FALSE(lies_in(views.values[0].data(), wire));
    EXPECT_EQ(views.values[0].size(), 3u);
}

TEST(window_object_codec, kinds)
{
    object_pointer pointer = std::make_shared<kernel::infinite_window_object>(kernel::window_info{});
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(bytes{0, 9}, pointer, &consumed));
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(decode_from(bytes{4}, pointer), kernel::error::not_implemented);
    EXPECT_EQ(decode_from(bytes{}, pointer), error::truncated_input);
}

TEST(window_object_codec, partition_count_beyond_the_input)
{
    object_pointer pointer;
    EXPECT_EQ(decode_from(concat({{3}, body(concat({varint(1000), le32(0)}))}), pointer),
              error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
