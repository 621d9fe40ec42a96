#include "payload_bytes.hpp"
#include "serialization/kernel/column_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

// Duration 0, base time 0, two uncompressed timestamps (1 and 2 ns), then
// the values' part.
bytes bucket_with(const bytes & values)
{
    return concat({{0x00, 0x00, 0x00, 0x02}, fixed(std::int64_t{1}), fixed(std::int64_t{2}), values});
}

const bytes all_ones = concat({repeat(0xFF, 9), {0x01}});

TEST(stored_bucket, value_lists_of_every_version)
{
    const struct
    {
        const char * what;
        bytes values;
        std::vector<std::string> expected;
    } cases[] = {
        {"version 2", concat({{0x00}, all_ones, {0x02, 0x00, 0x02, 0x01, 0x61, 0x00}}), {"a", ""}},
        {"legacy", {0x00, 0x01, 0x04, 0x01, 0x61}, {"a"}},
        {"legacy, no value", {0x00, 0x00}, {}},
        {"version 1, no value", concat({{0x00}, all_ones, {0x01, 0x00}, fixed(std::int64_t{0})}), {}},
        {"version 2, no value", concat({{0x00}, all_ones, {0x02, 0x00, 0x00}}), {}},
        {"version 3, no value", concat({{0x00}, all_ones, {0x03, 0x00}, fixed(std::int64_t{0})}), {}},
        {"version 1, sizes only zero",
         concat({{0x00},
                 all_ones,
                 {0x01, 0x00},
                 fixed(std::int64_t{2}),
                 fixed(std::int64_t{0}),
                 fixed(std::int64_t{0})}),
         {"", ""}},
        {"version 1, values in chunks",
         concat({{0x00},
                 all_ones,
                 {0x01, 0x00},
                 fixed(std::int64_t{3}),
                 fixed(std::int64_t{3}),
                 fixed(std::int64_t{3}),
                 fixed(std::int64_t{5}),
                 byte_string("abcdefg"),
                 byte_string("hijkl")}),
         {"abc", "def", "hijkl"}},
        {"version 3",
         concat({{0x00}, all_ones, {0x03, 0x00}, fixed(std::int64_t{1}), fixed(std::int64_t{2}), {'x', 'y'}}),
         {"xy"}},
    };
    for (const auto & c : cases) {
        timeseries<slice> bucket;
        std::size_t consumed = 0;
        const bytes wire = bucket_with(c.values);
        ASSERT_FALSE(decode_from(wire, bucket, &consumed)) << c.what;
        EXPECT_EQ(consumed, wire.size()) << c.what;
        EXPECT_EQ(bucket.time_offsets.size(), 2u) << c.what;
        EXPECT_EQ(bucket.time_offsets[1].count(), 2) << c.what;
        EXPECT_EQ(texts_of(bucket), c.expected) << c.what;
    }
}

TEST(stored_bucket, refused_value_lists)
{
    const struct
    {
        const char * what;
        bytes values;
        error expected;
    } cases[] = {
        {"version 0", concat({{0x00}, all_ones, {0x00, 0x00}}), error::unsupported},
        {"version 4", concat({{0x00}, all_ones, {0x04, 0x00}}), error::unsupported},
        {"compressed values", concat({{0x01}, all_ones, {0x02, 0x00}}), error::unsupported},
        {"legacy absent value", {0x00, 0x01, 0x80}, error::inconsistent_result},
        {"legacy unknown tag", {0x00, 0x01, 0x05}, error::unexpected_byte},
        {"version 1 sizes cut short",
         concat({{0x00}, all_ones, {0x01, 0x00}, fixed(std::int64_t{2}), repeat(0, 8)}),
         error::truncated_input},
        {"version 1 chunk shorter than its value",
         concat({{0x00},
                 all_ones,
                 {0x01, 0x00},
                 fixed(std::int64_t{1}),
                 fixed(std::int64_t{4}),
                 byte_string("abc")}),
         error::truncated_input},
        {"version 3 value cut short",
         concat({{0x00}, all_ones, {0x03, 0x00}, fixed(std::int64_t{1}), fixed(std::int64_t{5}), {'x'}}),
         error::truncated_input},
        {"version 3 count beyond the bytes left",
         concat({{0x00}, all_ones, {0x03, 0x00}, fixed(std::int64_t{1000})}), error::truncated_input},
    };
    for (const auto & c : cases) {
        timeseries<slice> bucket;
        EXPECT_EQ(decode_from(bucket_with(c.values), bucket), c.expected) << c.what;
    }
}

// Duration, base time, uncompressed timestamps.
bytes series_head(std::initializer_list<std::int64_t> timestamps)
{
    return concat({varint(10), varint(20), varint(0), raw_list(timestamps)});
}

TEST(column_map, first_series_of_a_key_wins)
{
    kernel::column_map<std::int64_t> map;
    const bytes first = concat({key_bytes("k"), series_head({1}), varint(0), raw_list({std::int64_t{7}})});
    const bytes second = concat({key_bytes("k"), series_head({1}), varint(0), raw_list({std::int64_t{8}})});
    const bytes other = concat({key_bytes("j"), series_head({}), varint(0), varint(0)});
    ASSERT_FALSE(decode_from(concat({varint(3), first, second, other}), map));
    ASSERT_EQ(map.size(), 2u);
    kernel::data_key key;
    key.name = yvo::buffer{slice{std::string_view{"k"}}};
    key.number_a = 1;
    key.number_b = 2;
    key.number_c = 3;
    ASSERT_EQ(map.count(key), 1u);
    EXPECT_EQ(map.at(key).values, column_vector<std::int64_t>{7});
    EXPECT_EQ(map.at(key).shard_size, 10);
    EXPECT_EQ(map.at(key).base_time, 20);

    ASSERT_FALSE(decode_from(bytes{0x00}, map));
    EXPECT_TRUE(map.empty());
}

TEST(column_map, a_count_beyond_the_bytes_left_leaves_the_map)
{
    kernel::column_map<double> map;
    ASSERT_FALSE(
        decode_from(concat({varint(1), key_bytes("k"), series_head({}), varint(0), varint(0)}), map));
    EXPECT_EQ(decode_from(concat({varint(1000), repeat(0, 90)}), map), error::truncated_input);
    EXPECT_EQ(map.size(), 1u);
}

TEST(column_map, timestamp_values_in_both_forms)
{
    const bytes current = concat({varint(0),
                                  all_ones,
                                  {0x01, 0x00},
                                  varint(0),
                                  varint(1),
                                  fixed(std::int64_t{5}),
                                  fixed(std::int64_t{6})});
    const bytes legacy = concat({varint(0), varint(1), fixed(std::int64_t{5}), fixed(std::int64_t{6})});
    for (const auto & values : {current, legacy}) {
        kernel::column_map<yvo::timespec> map;
        ASSERT_FALSE(decode_from(concat({varint(1), key_bytes("t"), series_head({1}), values}), map));
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map.begin()->second.values, (column_vector<yvo::timespec>{{5, 6}}));
    }
    const struct
    {
        const char * what;
        bytes values;
    } refused[] = {
        {"version 2", concat({varint(0), all_ones, {0x02, 0x00}})},
        {"identifier 1", concat({varint(1), all_ones, {0x01, 0x00}})},
    };
    for (const auto & c : refused) {
        kernel::column_map<yvo::timespec> map;
        EXPECT_EQ(decode_from(concat({varint(1), key_bytes("t"), series_head({1}), c.values}), map),
                  error::unsupported)
            << c.what;
    }
}

TEST(column_map, blob_series_are_stored_buckets)
{
    const bytes legacy = {0x00, 0x01, 0x04, 0x02, 'h', 'i'};
    const bytes version_1 = concat(
        {{0x00}, all_ones, {0x01, 0x00}, fixed(std::int64_t{1}), fixed(std::int64_t{2}), byte_string("hi")});
    const bytes version_2 = concat({{0x00}, all_ones, {0x02, 0x00, 0x01}, byte_string("hi")});
    const bytes version_3 =
        concat({{0x00}, all_ones, {0x03, 0x00}, fixed(std::int64_t{1}), fixed(std::int64_t{2}), {'h', 'i'}});
    for (const auto & values : {legacy, version_1, version_2, version_3}) {
        kernel::column_map<slice> map;
        ASSERT_FALSE(decode_from(concat({varint(1), key_bytes("b"), series_head({1}), values}), map));
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(texts_of(map.begin()->second), std::vector<std::string>{"hi"});
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
