#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/duration_codec.hpp"
#include "serialization/measurement.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variant_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

TEST(container, count_above_ten_per_byte_left_fails_before_allocating)
{
    const bytes wire{31, 0x01, 0x02, 0x03};
    auto view = view_of(wire);
    std::vector<std::uint64_t> list{7, 8};
    EXPECT_EQ(codec<std::vector<std::uint64_t>>::decode(view, list), error::truncated_input);
    EXPECT_EQ(list, (std::vector<std::uint64_t>{7, 8}));
}

// The bound also holds per element kind: measurements take at least two bytes
// each, so 20 of them cannot fit in 30 bytes' worth of 10.
TEST(container, count_the_bytes_cannot_hold_is_refused_untouched)
{
    const auto wire = concat({{20}, repeat(0x01, 10)});
    auto view = view_of(wire);
    std::vector<perf::measurement> list(1);
    EXPECT_EQ(codec<std::vector<perf::measurement>>::decode(view, list), error::truncated_input);
    EXPECT_EQ(list.size(), 1u);
}

TEST(container, zero_count_empties_the_list)
{
    const bytes wire{0x00};
    auto view = view_of(wire);
    std::vector<std::uint64_t> list{1, 2, 3};
    ASSERT_FALSE(codec<std::vector<std::uint64_t>>::decode(view, list));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(view.empty());
}

TEST(container, elements_round_trip)
{
    const std::vector<perf::measurement> list{{1, 300}, {2, 5}};
    const auto wire = encoded(list);
    EXPECT_EQ(wire, (bytes{0x02, 0x01, 0xAC, 0x02, 0x02, 0x05}));
    std::vector<perf::measurement> decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<std::vector<perf::measurement>>::decode(view, decoded));
    EXPECT_EQ(decoded, list);
}

TEST(memcopyable_container, block_of_words)
{
    const std::vector<std::int64_t> values{1, -1};
    const auto wire = encoded(values);
    EXPECT_EQ(wire, concat({{0x02, 0x01}, repeat(0, 7), repeat(0xFF, 8)}));
    std::vector<std::int64_t> decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<std::vector<std::int64_t>>::decode(view, decoded));
    EXPECT_EQ(decoded, values);

    const auto short_wire = concat({{0x03}, repeat(0, 16)});
    view = view_of(short_wire);
    EXPECT_EQ(codec<std::vector<std::int64_t>>::decode(view, decoded), error::truncated_input);
    EXPECT_EQ(view.size(), 16u);

    // A count whose byte size overflows 64 bits is refused, not wrapped.
    const auto huge = concat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, repeat(0, 16)});
    view = view_of(huge);
    std::vector<yvo::timespec> times;
    EXPECT_EQ(codec<std::vector<yvo::timespec>>::decode(view, times), error::truncated_input);
    EXPECT_TRUE(times.empty());
}

TEST(maps, first_of_two_equal_keys_wins)
{
    const bytes wire{0x02, 0x01, 'k', 0x01, 'a', 0x01, 'k', 0x01, 'b'};
    auto view = view_of(wire);
    std::unordered_map<std::string, std::string> map{{"old", "x"}};
    ASSERT_FALSE(codec<decltype(map)>::decode(view, map));
    EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{{"k", "a"}}));

    const bytes empty{0x00};
    view = view_of(empty);
    ASSERT_FALSE(codec<decltype(map)>::decode(view, map));
    EXPECT_TRUE(map.empty());
}

TEST(maps, flat_map_is_sorted_and_left_untouched_on_failure)
{
    const bytes wire{0x03, 0x03, 0x1E, 0x01, 0x0A, 0x02, 0x14};
    auto view = view_of(wire);
    boost::container::flat_map<std::uint64_t, std::uint64_t> map;
    ASSERT_FALSE(codec<decltype(map)>::decode(view, map));
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.nth(0)->first, 1u);
    EXPECT_EQ(map.nth(2)->second, 30u);

    const bytes cut{0x02, 0x05, 0x01, 0x06};
    view = view_of(cut);
    EXPECT_EQ(codec<decltype(map)>::decode(view, map), error::truncated_input);
    EXPECT_EQ(map.size(), 3u);
}

using sample_variant = std::variant<std::uint64_t, std::string>;

TEST(variant_codec, index_then_alternative)
{
    EXPECT_EQ(encoded(sample_variant{std::string{"ab"}}), (bytes{0x01, 0x02, 'a', 'b'}));

    const bytes wire{0x00, 0x05};
    auto view = view_of(wire);
    sample_variant value{std::string{"old"}};
    ASSERT_FALSE(codec<sample_variant>::decode(view, value));
    EXPECT_EQ(std::get<0>(value), 5u);
}

TEST(variant_codec, undefined_index_leaves_the_variant)
{
    for (const bytes & wire : {bytes{0x02, 0x00}, bytes{}}) {
        auto view = view_of(wire);
        sample_variant value{std::string{"old"}};
        const auto expected = wire.empty() ? error::truncated_input : error::inconsistent_result;
        EXPECT_EQ(codec<sample_variant>::decode(view, value), expected);
        EXPECT_EQ(std::get<1>(value), "old");
    }
}

TEST(record_codec, stops_at_the_first_failing_field)
{
    // A measurement is a record: label (1 byte) then value (LEB128).
    const bytes wire{0x07, 0x80};
    auto view = view_of(wire);
    perf::measurement m{1, 99};
    EXPECT_EQ(codec<perf::measurement>::decode(view, m), error::truncated_input);
    EXPECT_EQ(m.label, 7);
    EXPECT_EQ(view.size(), 1u);
}

TEST(append_buffer, merges_adjacent_pieces)
{
    const char text[16] = {};
    serialization::growable_buffer_list list;
    serialization::append_buffer(list, serialization::piece{text, 4});
    serialization::append_buffer(list, serialization::piece{text + 4, 6});
    serialization::append_buffer(list, serialization::piece{text, 0});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size(), 10u);
}

TEST(append_buffer, fixed_list_refuses_a_piece_beyond_its_room)
{
    const char text[64] = {};
    serialization::fixed_buffer_list<4> list;
    for (int i = 0; i < 4; ++i)
        serialization::append_buffer(list, serialization::piece{text + 10 * i, 2});
    serialization::append_buffer(list, serialization::piece{text + 32, 3});
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.back().size(), 5u);
    EXPECT_THROW(serialization::append_buffer(list, serialization::piece{text + 50, 1}),
                 boost::container::bad_alloc);
}

TEST(append_buffer, message_list_grows_past_its_inline_room)
{
    const char text[400] = {};
    serialization::message_buffer_list list;
    for (int i = 0; i < 100; ++i)
        serialization::append_buffer(list, serialization::piece{text + 4 * i, 2});
    EXPECT_EQ(list.size(), 100u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test

namespace yvo::test {
namespace YVO_FILE_ID {

TEST(decoder, visits_the_alternative_a_variant_already_holds)
{
    const bytes wire{0x01, 0x02, 0x03, 0x04, 0x05};
    auto view = view_of(wire);
    const serialization::decoder read{view};
    std::variant<std::uint64_t, yvo::time::duration> value{yvo::time::duration{}};
    ASSERT_FALSE(std::visit([&](auto & alternative) { return read(alternative); }, value));
    EXPECT_EQ(std::get<1>(value), (yvo::time::duration{1, 2, 3, 4, 5}));
    EXPECT_TRUE(view.empty());
}

TEST(write_scratch, never_writes_past_the_scratch_area)
{
    std::uint8_t area[4] = {};
    serialization::scratch_view scratch{area, sizeof area};
    serialization::growable_buffer_list list;
    EXPECT_THROW(codec<std::int64_t>::encode(list, scratch, 1), std::length_error);
    EXPECT_TRUE(list.empty());
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
