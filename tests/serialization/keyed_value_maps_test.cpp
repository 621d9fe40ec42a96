#include "errors/kernel_error.hpp"
#include "payload_bytes.hpp"
#include "serialization/kernel/keyed_value_maps_codec.hpp"

#include <gtest/gtest.h>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

bytes key(std::string_view name)
{
    return concat({byte_string(name), varint(0), varint(0), bytes(32, 0), varint(0)});
}

kernel::data_key key_named(std::string_view name)
{
    kernel::data_key k;
    k.name = buffer{slice{name}};
    return k;
}

TEST(keyed_value_maps, doubles_cut_short)
{
    kernel::double_map map;
    EXPECT_EQ(decode_from(concat({varint(1), key("a"), bytes(7, 0)}), map), error::truncated_input);
    EXPECT_TRUE(map.empty());
}

TEST(keyed_value_maps, window_object_kinds)
{
    kernel::window_object_map map;
    ASSERT_FALSE(decode_from(concat({varint(1), key("a"), {0}}), map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(key_named("a")), nullptr);

    EXPECT_EQ(decode_from(concat({varint(1), key("a"), {4}}), map), kernel::error::not_implemented);
    EXPECT_TRUE(map.empty());
}

TEST(keyed_value_maps, buffers)
{
    kernel::buffer_map map;
    ASSERT_FALSE(decode_from(
        concat({varint(3), key("a"), {0x80}, key("b"), {0x04, 0x00}, key("a"), {0x04, 0x00}}), map));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(key_named("a")), nullptr);
    ASSERT_NE(map.at(key_named("b")), nullptr);
    EXPECT_TRUE(map.at(key_named("b"))->empty());
    EXPECT_EQ(decode_from(concat({varint(1), key("a"), {0x05}}), map), error::unexpected_byte);
}

TEST(keyed_value_maps, negative_timestamps_take_ten_bytes)
{
    kernel::timestamp_map map;
    ASSERT_FALSE(decode_from(concat({varint(1), key("t"), repeat(0xFF, 9), {0x01, 0x00}}), map));
    EXPECT_EQ(map.at(key_named("t")), (yvo::timespec{-1, 0}));
}

TEST(keyed_value_maps, count_beyond_the_bytes_leaves_the_map)
{
    kernel::integer_map map;
    map.emplace(key_named("x"), 1);
    EXPECT_EQ(decode_from(concat({varint(1000), key("a")}), map), error::truncated_input);
    EXPECT_EQ(map.size(), 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
