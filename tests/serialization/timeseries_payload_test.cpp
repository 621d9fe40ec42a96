#include "log_capture.hpp"
#include "payload_bytes.hpp"
#include "serialization/timeseries_payload_codec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

std::vector<std::int64_t> offsets_of(const timeseries_payload_base<double> & payload)
{
    std::vector<std::int64_t> offsets;
    for (auto offset : payload.time_offsets)
        offsets.push_back(offset.count());
    return offsets;
}

TEST(timeseries_payload, fixed_width_values_are_copied_as_they_stand)
{
    const bytes wire = concat({payload_header(86400000, -86400000, {5, 3}), raw_list({1.5, -2.0})});
    timeseries_payload<double> payload;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(wire, payload, &consumed));
    EXPECT_EQ(consumed, wire.size());
    EXPECT_EQ(payload.shard_size, 86400000);
    EXPECT_EQ(payload.base_time, -86400000);
    // Offsets stay in wire order, even when not ascending.
    EXPECT_EQ(offsets_of(payload), (std::vector<std::int64_t>{5, 3}));
    EXPECT_EQ(payload.values, (column_vector<double>{1.5, -2.0}));

    const bytes stamps =
        concat({payload_header(1, 2, {7}), varint(1), fixed(std::int64_t{-1}), fixed(std::int64_t{9})});
    timeseries_payload<yvo::timespec> stamp_payload;
    ASSERT_FALSE(decode_from(stamps, stamp_payload));
    EXPECT_EQ(stamp_payload.values, (column_vector<yvo::timespec>{{-1, 9}}));
}

TEST(timeseries_payload, an_empty_payload_keeps_its_bucket)
{
    timeseries_payload<std::int64_t> payload;
    ASSERT_FALSE(decode_from(concat({payload_header(10, 20, {}), varint(0)}), payload));
    EXPECT_EQ(payload.shard_size, 10);
    EXPECT_EQ(payload.base_time, 20);
    EXPECT_TRUE(payload.time_offsets.empty());
    EXPECT_TRUE(payload.values.empty());
}

TEST(timeseries_payload, damaged_payloads_fail)
{
    const struct
    {
        const char * what;
        bytes wire;
        error expected;
    } cases[] = {
        {"timestamp values one byte short", concat({payload_header(1, 2, {7}), varint(1), repeat(0, 15)}),
         error::truncated_input},
        {"offsets cut short", concat({varint(1), varint(2), varint(2), repeat(0, 15)}),
         error::truncated_input},
        {"base time cut inside its LEB128", {0x01, 0x80}, error::truncated_input},
        {"more values than offsets", concat({payload_header(1, 2, {7}), varint(2), repeat(0, 32)}),
         error::inconsistent_result},
        {"fewer values than offsets", concat({payload_header(1, 2, {7, 8}), varint(1), repeat(0, 16)}),
         error::inconsistent_result},
    };
    for (const auto & c : cases) {
        timeseries_payload<yvo::timespec> payload;
        EXPECT_EQ(decode_from(c.wire, payload), c.expected) << c.what;
    }
}

TEST(timeseries_payload, byte_strings_in_both_layouts)
{
    const struct
    {
        const char * what;
        bytes values;
        std::vector<std::string> expected;
    } cases[] = {
        {"current layout", current_strings({"ab", "", "c"}), {"ab", "", "c"}},
        {"legacy layout",
         concat({varint(3), {0x04}, byte_string("ab"), {0x80}, {0x04}, byte_string("")}),
         {"ab", "", ""}},
        {"current layout, no value", current_strings({}), {}},
        {"legacy layout, no value", varint(0), {}},
    };
    for (const auto & c : cases) {
        std::initializer_list<std::int64_t> offsets{1, 2, 3};
        const bytes wire = concat(
            {payload_header(1, 0, c.expected.empty() ? std::initializer_list<std::int64_t>{} : offsets),
             c.values});
        timeseries_payload<slice> payload;
        ASSERT_FALSE(decode_from(wire, payload)) << c.what;
        EXPECT_EQ(texts_of(payload), c.expected) << c.what;
    }
}

TEST(timeseries_payload, empty_and_absent_values_are_null_slices_without_arena)
{
    const bytes wire = concat({payload_header(1, 0, {1, 2, 3}), varint(3), {0x04, 0x00, 0x80, 0x04, 0x00}});
    timeseries_payload<slice> payload;
    ASSERT_FALSE(decode_from(wire, payload));
    for (const slice value : payload.values)
        EXPECT_EQ(value.data(), nullptr);
    EXPECT_EQ(payload.arena.blocks(), nullptr);
}

TEST(timeseries_payload, damaged_byte_string_lists_fail)
{
    const struct
    {
        const char * what;
        bytes values;
        error expected;
    } cases[] = {
        {"legacy tag 0x05", concat({varint(1), {0x05}}), error::unexpected_byte},
        {"legacy entry without tag", varint(1), error::truncated_input},
        {"string longer than the bytes left", concat({repeat(0xFF, 9), {0x01}, varint(1), varint(5), {'a'}}),
         error::truncated_input},
        // One less than the marker is a legacy count no input can hold.
        {"huge legacy count", concat({repeat(0xFF, 9), {0x00}}), error::truncated_input},
        {"huge current count", concat({repeat(0xFF, 9), {0x01}, repeat(0xFF, 9), {0x00}}),
         error::truncated_input},
    };
    for (const auto & c : cases) {
        timeseries_payload<slice> payload;
        EXPECT_EQ(decode_from(concat({payload_header(1, 0, {1}), c.values}), payload), c.expected) << c.what;
    }
}

TEST(timeseries_payload, values_survive_moves_of_the_payload)
{
    std::vector<std::string> texts;
    bytes values = concat({repeat(0xFF, 9), {0x01}, varint(200)});
    for (int i = 0; i < 200; ++i) {
        texts.push_back(std::string(static_cast<std::size_t>(i % 50 + 1), static_cast<char>('a' + i % 26)));
        values = concat({values, byte_string(texts.back())});
    }
    bytes wire = concat({varint(1), varint(0), varint(200)});
    for (int i = 0; i < 200; ++i)
        wire = concat({wire, fixed(std::int64_t{i})});
    timeseries_payload<slice> payload;
    ASSERT_FALSE(decode_from(concat({wire, values}), payload));
    timeseries_payload<slice> moved = std::move(payload);
    timeseries_payload<slice> again;
    again = std::move(moved);
    EXPECT_TRUE(moved.values.empty());
    EXPECT_EQ(moved.arena.blocks(), nullptr);
    EXPECT_EQ(texts_of(again), texts);
}

// A set of double payloads, each telling its wire position by its shard size.
bytes double_set(std::initializer_list<std::int64_t> base_times)
{
    bytes wire = concat({{0x01}, varint(base_times.size())});
    std::int64_t position = 0;
    for (auto base_time : base_times)
        wire = concat({wire, payload_header(++position, base_time, {}), varint(0)});
    return wire;
}

TEST(timeseries_payload_set, payloads_end_sorted_by_base_time_in_wire_order)
{
    timeseries_payload_set_variant sets;
    ASSERT_FALSE(decode_from(double_set({300, -100, 300, 0}), sets));
    ASSERT_EQ(sets.index(), 1u);
    std::vector<std::pair<std::int64_t, std::int64_t>> order;
    for (const auto & payload : std::get<1>(sets))
        order.emplace_back(payload.base_time, payload.shard_size);
    EXPECT_EQ(order,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{-100, 2}, {0, 4}, {300, 1}, {300, 3}}));
}

TEST(timeseries_payload_set, an_undefined_kind_leaves_the_variant_as_it_was)
{
    for (std::uint8_t kind : {4, 255}) {
        log_capture log;
        timeseries_payload_set_variant sets;
        ASSERT_FALSE(decode_from(double_set({7}), sets));
        EXPECT_EQ(decode_from(bytes{kind, 0x00}, sets), error::inconsistent_result);
        ASSERT_EQ(sets.index(), 1u);
        ASSERT_EQ(std::get<1>(sets).size(), 1u);
        EXPECT_EQ(std::get<1>(sets).begin()->base_time, 7);
        EXPECT_THAT(log.messages(), ::testing::Contains("cannot deserialize variant: index " +
                                                        std::to_string(kind) + " is undefined"));
    }
}

TEST(timeseries_payload_set, a_failed_read_leaves_an_empty_set_of_the_kind)
{
    const bytes third_fails = concat({{0x01},
                                      varint(5),
                                      payload_header(1, 1, {}),
                                      varint(0),
                                      payload_header(1, 2, {}),
                                      varint(0),
                                      payload_header(1, 3, {1}),
                                      varint(0),
                                      repeat(0, 40)});
    const struct
    {
        const char * what;
        bytes wire;
        error expected;
    } cases[] = {
        {"count above what the bytes left hold", concat({{0x01}, varint(100), repeat(0, 20)}),
         error::truncated_input},
        {"count above the payloads present",
         concat({{0x01}, varint(3), payload_header(1, 1, {}), varint(0), {0, 0}}), error::truncated_input},
        {"third of five payloads inconsistent", third_fails, error::inconsistent_result},
        {"no kind byte", {}, error::truncated_input},
    };
    for (const auto & c : cases) {
        timeseries_payload_set_variant sets{std::in_place_index<3>};
        std::get<3>(sets).emplace();
        EXPECT_EQ(decode_from(c.wire, sets), c.expected) << c.what;
        if (!c.wire.empty()) {
            ASSERT_EQ(sets.index(), 1u) << c.what;
            EXPECT_TRUE(std::get<1>(sets).empty()) << c.what;
        }
    }
}

TEST(timeseries_payload_set, a_count_of_zero_replaces_what_the_variant_held)
{
    timeseries_payload_set_variant sets;
    ASSERT_FALSE(
        decode_from(concat({{0x00}, varint(1), payload_header(1, 0, {1}), current_strings({"x"})}), sets));
    ASSERT_EQ(std::get<0>(sets).size(), 1u);
    ASSERT_FALSE(decode_from(bytes{0x01, 0x00}, sets));
    ASSERT_EQ(sets.index(), 1u);
    EXPECT_TRUE(std::get<1>(sets).empty());
}

TEST(timeseries_payload_variant, kinds_in_their_own_order)
{
    timeseries_payload_variant payload;
    const bytes int64_payload = concat({{0x01}, payload_header(1, 5, {1}), raw_list({std::int64_t{-7}})});
    ASSERT_FALSE(decode_from(int64_payload, payload));
    ASSERT_EQ(payload.index(), 1u);
    EXPECT_EQ(std::get<1>(payload).values, column_vector<std::int64_t>{-7});

    const bytes views =
        concat({{0x03}, payload_header(1, 5, {1, 2}), varint(2), byte_string("ab"), byte_string("")});
    ASSERT_FALSE(decode_from(views, payload));
    const auto & values = std::get<3>(payload).values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(static_cast<const std::uint8_t *>(values[0].data()), views.data() + views.size() - 3);
    EXPECT_EQ(values[0].size(), 2u);
    EXPECT_EQ(values[1].size(), 0u);

    log_capture log;
    EXPECT_EQ(decode_from(bytes{0x05}, payload), error::inconsistent_result);
    EXPECT_EQ(payload.index(), 3u);
    EXPECT_THAT(log.messages(), ::testing::Contains("cannot deserialize variant: index 5 is undefined"));
}

TEST(timeseries_payload_variant, stored_byte_strings_are_all_present)
{
    timeseries_payload_variant payload;
    const bytes old = concat({{0x04}, payload_header(1, 0, {1, 2}), current_strings({"old", "values"})});
    ASSERT_FALSE(decode_from(old, payload));
    const bytes legacy = concat({{0x04}, payload_header(1, 0, {1}), varint(1), {0x04}, byte_string("new")});
    ASSERT_FALSE(decode_from(legacy, payload));
    EXPECT_EQ(texts_of(std::get<4>(payload)), std::vector<std::string>{"new"});

    const bytes absent = concat({{0x04}, payload_header(1, 0, {1}), varint(1), {0x80}});
    EXPECT_EQ(decode_from(absent, payload), error::inconsistent_result);
    const bytes views_too_many = concat({{0x03}, payload_header(1, 0, {}), varint(1000), repeat(0, 10)});
    EXPECT_EQ(decode_from(views_too_many, payload), error::truncated_input);
}

TEST(column_payload_map, one_payload_per_column_sorted_by_index)
{
    const auto entry = [](std::uint64_t column, std::int64_t base_time) {
        return concat({varint(column), {0x00}, payload_header(1, base_time, {}), varint(0)});
    };
    column_payload_map map;
    ASSERT_FALSE(decode_from(concat({varint(3), entry(7, 1), entry(2, 2), entry(7, 3)}), map));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, 2u);
    EXPECT_EQ(std::get<0>(map.begin()->second).base_time, 2);
    EXPECT_EQ(map.rbegin()->first, 7u);
    EXPECT_EQ(std::get<0>(map.rbegin()->second).base_time, 1);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
