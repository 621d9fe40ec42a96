#include "log_capture.hpp"
#include "serialization/aggregation/values_tuple_codec.hpp"
#include "serialization/kernel/window_info_codec.hpp"
#include "window_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xxhash.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

// Partition columns 3 and 1; 10 rows hopping 5; columns 5, 2, 2; two
// aggregations given out of order; watermark 60.
bytes sample_window()
{
    return concat({varint(2), fixed(std::int64_t{3}), fixed(std::int64_t{1}), row_count(10), row_count(5),
                   varint(3), window_column(5, "price", 0), window_column(2, "first", 2),
                   window_column(2, "second", 4), varint(2), window_aggregation(9, 7, 5, "max_price"),
                   window_aggregation(8, 3, 2, "count"), varint(60)});
}

TEST(window_info_codec, reads_every_field_sorting_the_maps)
{
    const bytes wire = sample_window();
    kernel::window_info info;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, info, &consumed));
    EXPECT_EQ(consumed, wire.size());
    EXPECT_THAT(info.partition_columns, ::testing::ElementsAre(3u, 1u));
    EXPECT_EQ(std::get<0>(info.window_size), 10u);
    EXPECT_EQ(std::get<0>(info.hop_size), 5u);
    ASSERT_EQ(info.columns.size(), 2u);
    EXPECT_EQ(info.columns.nth(0)->first, 2u);
    EXPECT_EQ(info.columns.nth(0)->second.name, "first");
    EXPECT_EQ(info.columns.nth(1)->second.type, 0u);
    ASSERT_EQ(info.aggregations.size(), 2u);
    EXPECT_EQ(info.aggregations.nth(0)->first, 8u);
    EXPECT_EQ(info.aggregations.nth(0)->second.source, 2u);
    EXPECT_EQ(info.aggregations.nth(1)->second.name, "max_price");
    EXPECT_EQ(info.aggregations.nth(1)->second.type, 7u);
    EXPECT_EQ(info.watermark, 60);
}

TEST(window_info_codec, durations)
{
    const bytes duration = concat({{1}, varint(0), varint(1), varint(2), varint(30), varint(0)});
    const bytes wire = concat({varint(0), duration, duration, varint(0), varint(0), varint(0)});
    kernel::window_info info;
    ASSERT_FALSE(decode_from(wire, info));
    const auto & size = std::get<1>(info.window_size);
    EXPECT_EQ(size.months, 1);
    EXPECT_EQ(size.days, 2);
    EXPECT_EQ(size.seconds, 30);
}

TEST(window_info_codec, undefined_size_kind_stops_the_decode)
{
    log_capture capture;
    const bytes wire = concat({varint(0), {2}, row_count(5)});
    kernel::window_info info;
    info.hop_size = std::uint64_t{77};
    std::size_t consumed = 0;
    EXPECT_EQ(decode_from(wire, info, &consumed), error::inconsistent_result);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(std::get<0>(info.hop_size), 77u);
    EXPECT_THAT(capture.messages(),
                ::testing::Contains("cannot deserialize variant: index 2 is undefined").Times(1));
}

TEST(window_info_codec, partition_count_beyond_the_input)
{
    const bytes wire = concat({varint(3), bytes(16, 0)});
    kernel::window_info info;
    std::size_t consumed = 0;
    EXPECT_EQ(decode_from(wire, info, &consumed), error::truncated_input);
    EXPECT_EQ(consumed, 1u);
}

TEST(window_info_codec, every_cut_fails_as_truncated)
{
    const bytes wire = sample_window();
    for (std::size_t cut = 0; cut < wire.size(); ++cut) {
        kernel::window_info info;
        EXPECT_EQ(decode_from(bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut)), info),
                  error::truncated_input)
            << cut;
    }
}

TEST(values_tuple_codec, zero_length_is_the_empty_tuple)
{
    aggregation::values_tuple tuple;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(concat({le32(0), {9, 9}}), tuple, &consumed));
    EXPECT_TRUE(tuple.empty());
    EXPECT_EQ(consumed, 4u);
}

TEST(values_tuple_codec, refers_to_the_input)
{
    const bytes wire = concat({int_tuple(42), {0xEE}});
    aggregation::values_tuple tuple;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, tuple, &consumed));
    EXPECT_EQ(consumed, 14u);
    EXPECT_EQ(tuple.data(), wire.data());
    EXPECT_EQ(tuple.count(), 1u);
}

TEST(values_tuple_codec, malformed_tuples_consume_nothing)
{
    struct row
    {
        bytes wire;
        error expected;
    };
    const row rows[] = {
        {{1, 2, 3}, error::truncated_input},
        {concat({le32(20), {1, 2}}), error::truncated_input},
        {concat({le32(10), {1, 2}, fixed(std::int64_t{42})}), error::unexpected_byte},
        {concat({le32(6), {1, 6}}), error::unexpected_byte},
        {concat({le32(7), {1, 0, 0}}), error::unexpected_byte},
        {concat({le32(3), {1, 0, 0}}), error::unexpected_byte},
    };
    for (const auto & [wire, expected] : rows) {
        aggregation::values_tuple tuple;
        std::size_t consumed = 99;
        EXPECT_EQ(decode_from(wire, tuple, &consumed), expected);
        EXPECT_EQ(consumed, 0u);
        EXPECT_TRUE(tuple.empty());
    }
}

TEST(values_tuple_codec, equality_and_hash_follow_the_bytes)
{
    const bytes a = int_tuple(42);
    const bytes b = a;
    aggregation::values_tuple first;
    aggregation::values_tuple second;
    ASSERT_FALSE(decode_from(a, first));
    ASSERT_FALSE(decode_from(b, second));
    ASSERT_NE(first.data(), second.data());
    const aggregation::values_tuple_hasher hash;
    EXPECT_EQ(first, second);
    EXPECT_EQ(hash(first), hash(second));
    EXPECT_FALSE(first == aggregation::values_tuple{});
    EXPECT_EQ(aggregation::values_tuple{}, aggregation::values_tuple{});
    EXPECT_EQ(hash(aggregation::values_tuple{}), XXH3_64bits(nullptr, 0));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
