#include "serialization/aggregation/partial_result_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

using aggregation::partial_result;
using serialization::error;

// Seconds, nanoseconds and count of a data point, 8 bytes each.
bytes point_head()
{
    return concat({fixed(std::int64_t{5}), fixed(std::int64_t{6}), fixed(std::int64_t{1})});
}

// A present shared buffer in the form outside data points.
bytes present(std::string_view text)
{
    bytes out = concat({{0x04}, varint(text.size())});
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// A timestamp of an accumulation or a change count: two LEB128 numbers.
bytes stamp(std::uint64_t seconds, std::uint64_t nanoseconds)
{
    return concat({varint(seconds), varint(nanoseconds)});
}

bytes digest(const bytes & bounds)
{
    return concat({fixed(0.5), bounds, varint(4), varint(1), varint(19), varint(0), varint(4)});
}

// One well-formed image of every alternative, index byte first.
std::vector<bytes> every_alternative()
{
    const bytes eight = fixed(std::int64_t{-2});
    const bytes number = fixed(2.5);
    const bytes data_point_of_double = concat({point_head(), number});
    const bytes header = concat({eight, eight, eight});
    return {
        {0},
        {1, 0x85, 0x01},
        {2},
        concat({{3}, point_head(), {0x80, 2, 'a', 'b'}}),
        concat({{4}, data_point_of_double}),
        concat({{5}, point_head(), eight}),
        concat({{6}, point_head(), eight, eight}),
        concat({{7}, point_head(), {0x80, 1, 's'}}),
        concat({{8}, point_head(), {0x04}}),
        concat({{9}, varint(2), present("ab")}),
        concat({{10}, varint(2), number}),
        concat({{11}, varint(2), number, eight}),
        concat({{12}, varint(2), present("t")}),
        concat({{13}, varint(2), {0x80}}),
        concat({{14}, varint(2), stamp(300, 5)}),
        concat({{15}, varint(2), present("a"), {0x80}, stamp(1, 2), varint(1)}),
        concat({{16}, varint(2), number, number, stamp(1, 2), varint(1)}),
        concat({{17}, varint(2), eight, eight, stamp(1, 2), varint(1)}),
        concat({{18}, varint(2), stamp(1, 0), stamp(2, 0), stamp(1, 0), varint(1)}),
        concat({{19}, varint(2), number, number, stamp(1, 2), number}),
        concat({{20}, varint(2), eight, eight, stamp(1, 2), eight}),
        concat({{21}, varint(2), number, eight}),
        concat({{22}, varint(2), data_point_of_double, data_point_of_double}),
        concat({{23}, varint(2), point_head(), eight, point_head(), eight}),
        concat({{24}, varint(2), number, number}),
        concat({{25}, varint(2), number, number, number}),
        concat({{26}, varint(2), number, number, number, number}),
        concat({{27}, varint(2), present("k"), varint(1), {0x80}, varint(3)}),
        concat({{28}, varint(1), number, varint(4)}),
        concat({{29}, varint(1), eight, varint(4)}),
        concat({{30}, varint(1), stamp(7, 8), varint(4)}),
        concat({{31}, header}),
        concat({{32}, header}),
        concat({{33}, header}),
        concat({{34}, header}),
        concat({{35}, header}),
        concat({{36}, header}),
        concat({{37}, digest(concat({fixed(std::int64_t{-3}), fixed(std::int64_t{9})}))}),
        concat({{38}, digest(concat({fixed(1.0), fixed(2.0)}))}),
        concat({{39}, varint(50), varint(1), number, varint(7)}),
    };
}

TEST(partial_result_forms, every_alternative_reads_its_fields_and_nothing_more)
{
    const auto images = every_alternative();
    ASSERT_EQ(images.size(), aggregation::partial_result_alternatives);
    for (std::size_t index = 0; index < images.size(); ++index) {
        const bytes & wire = images[index];
        partial_result result;
        std::size_t consumed = 0;
        ASSERT_FALSE(decode_from(concat({wire, {0xEE}}), result, &consumed)) << index;
        EXPECT_EQ(result.index(), index);
        EXPECT_EQ(consumed, wire.size()) << index;
        // Every field is required: any shorter input ends inside one.
        for (std::size_t cut = 1; cut < wire.size(); ++cut) {
            partial_result shorter;
            const bytes head(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(decode_from(head, shorter), error::truncated_input) << index << " cut at " << cut;
        }
    }
}

// Decoding a change count of texts over one the result already holds drops
// the old buffers: the new values share nothing with them.
TEST(partial_result_forms, a_change_count_of_texts_decodes_into_fresh_buffers)
{
    const auto images = every_alternative();
    partial_result result;
    auto & held = result.as_variant().emplace<15>();
    const shared_buffer outside = std::make_shared<yvo::buffer>(slice{std::string_view{"old"}});
    held.first = outside;
    held.last = outside;
    held.adjacent_count = 9;
    ASSERT_EQ(outside.use_count(), 3);

    ASSERT_FALSE(decode_from(images[15], result));
    EXPECT_EQ(outside.use_count(), 1);
    const auto & texts = std::get<aggregation::adjacent_count_result<shared_buffer>>(result);
    ASSERT_NE(texts.first, nullptr);
    EXPECT_NE(texts.first, outside);
    EXPECT_EQ(texts.first->view().as_string_view(), "a");
    EXPECT_EQ(texts.adjacent_count, 1u);
}

TEST(partial_result_forms, values_land_in_their_fields)
{
    const auto images = every_alternative();
    partial_result result;
    ASSERT_FALSE(decode_from(images[11], result));
    const auto & integers = std::get<aggregation::accumulation_result<std::int64_t>>(result);
    EXPECT_EQ(integers.value, 2.5);
    EXPECT_EQ(integers.int_value, -2);

    ASSERT_FALSE(decode_from(images[14], result));
    EXPECT_EQ((std::get<aggregation::accumulation_result<yvo::timespec>>(result).value),
              (yvo::timespec{300, 5}));

    ASSERT_FALSE(decode_from(images[15], result));
    const auto & texts = std::get<aggregation::adjacent_count_result<shared_buffer>>(result);
    EXPECT_EQ(texts.first->view().as_string_view(), "a");
    EXPECT_EQ(texts.last, nullptr);
    EXPECT_EQ(texts.first_timestamp, (yvo::timespec{1, 2}));
    EXPECT_EQ(texts.adjacent_count, 1u);

    ASSERT_FALSE(decode_from(images[20], result));
    EXPECT_EQ((std::get<aggregation::sum_of_abs_changes_result<std::int64_t>>(result).sum), -2);

    ASSERT_FALSE(decode_from(images[27], result));
    const auto & blobs = std::get<frequency_map<shared_buffer>>(result).counts;
    EXPECT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs.at(nullptr), 3u);

    ASSERT_FALSE(decode_from(images[37], result));
    const auto & quantiles = std::get<qdigest<std::int64_t>>(result);
    EXPECT_EQ(quantiles.compression, 0.5);
    EXPECT_EQ(quantiles.range, 13);
    EXPECT_EQ(quantiles.universe, 16u);
    EXPECT_EQ(quantiles.total, 4u);
    EXPECT_EQ(quantiles.nodes.at(absl::uint128{19}), 4u);
}

TEST(data_point_codec, a_double_point_takes_32_bytes)
{
    const bytes wire = concat({point_head(), fixed(2.5)});
    data_point<double> point;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, point, &consumed));
    EXPECT_EQ(consumed, 32u);
    EXPECT_EQ(point.timestamp, (yvo::timespec{5, 6}));
    EXPECT_EQ(point.count, 1u);
    EXPECT_EQ(point.value, 2.5);

    data_point<double> cut;
    EXPECT_EQ(decode_from(bytes(wire.begin(), wire.end() - 1), cut, &consumed), error::truncated_input);
    EXPECT_EQ(consumed, 24u);
    EXPECT_TRUE(std::isnan(cut.value));
}

TEST(data_point_codec, buffer_values_take_0x80_when_present)
{
    data_point<shared_buffer> point;
    ASSERT_FALSE(decode_from(concat({point_head(), {0x80, 0x00}}), point));
    ASSERT_NE(point.value, nullptr);
    EXPECT_TRUE(point.value->empty());

    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(concat({point_head(), {0x04, 0x01}}), point, &consumed));
    EXPECT_EQ(point.value, nullptr);
    EXPECT_EQ(consumed, 25u);

    EXPECT_EQ(decode_from(concat({point_head(), {0x05}}), point, &consumed), error::unexpected_byte);
    EXPECT_EQ(consumed, 25u);
    EXPECT_EQ(decode_from(point_head(), point), error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
