#include "log_capture.hpp"
#include "payload_bytes.hpp"
#include "serialization/kernel/column_index_codec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::error;

constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
const double nan = std::numeric_limits<double>::quiet_NaN();
const std::string invalid_index = "deserialized column index type is not valid";

bytes stamp(std::int64_t seconds, std::int64_t nanoseconds)
{
    return concat({fixed(seconds), fixed(nanoseconds)});
}

bytes point(const bytes & timestamp, const bytes & value)
{
    return concat({timestamp, fixed(std::int64_t{1}), value});
}

bytes null_stamp()
{
    return stamp(smallest, smallest);
}

// Form byte, counts, four points with the same timestamp and value, scalar.
bytes index_bytes(std::uint64_t first, std::uint64_t second, const bytes & timestamp, const bytes & value,
                  const bytes & scalar, std::size_t points = 4)
{
    bytes out = concat({{0x02}, varint(first), varint(second)});
    for (std::size_t i = 0; i < points; ++i)
        out = concat({out, point(timestamp, value)});
    return concat({out, scalar});
}

template <typename T>
boost::system::error_code decode_entry(const bytes & record, kernel::column_index_map<T> & map)
{
    return decode_from(concat({varint(1), key_bytes("k"), record}), map);
}

TEST(column_index, numbers_follow_the_invariant)
{
    const struct
    {
        const char * what;
        bytes record;
        bool accepted;
    } cases[] = {
        {"empty index with any scalar", index_bytes(0, 0, null_stamp(), fixed(nan), fixed(nan)), true},
        {"second count above the first", index_bytes(3, 5, stamp(1, 0), fixed(1.0), fixed(2.0)), false},
        {"set index", index_bytes(5, 3, stamp(1, 0), fixed(1.0), fixed(2.0)), true},
        {"set index with a null scalar", index_bytes(5, 3, stamp(1, 0), fixed(1.0), fixed(nan)), false},
        {"set index with a null point value", index_bytes(5, 3, stamp(1, 0), fixed(nan), fixed(2.0)), false},
        {"empty index with a set point", index_bytes(0, 0, stamp(1, 0), fixed(nan), fixed(nan)), false},
        {"timestamp whose nanoseconds are set", index_bytes(5, 3, stamp(smallest, 0), fixed(1.0), fixed(2.0)),
         true},
    };
    for (const auto & c : cases) {
        log_capture log;
        kernel::column_index_map<double> map;
        const auto ec = decode_entry(c.record, map);
        if (c.accepted) {
            EXPECT_FALSE(ec) << c.what;
            EXPECT_EQ(map.size(), 1u) << c.what;
        } else {
            EXPECT_EQ(ec, error::inconsistent_result) << c.what;
            EXPECT_THAT(log.messages(), ::testing::Contains(invalid_index)) << c.what;
        }
    }
    kernel::column_index_map<std::int64_t> integers;
    EXPECT_EQ(decode_entry(index_bytes(2, 1, stamp(1, 0), fixed(smallest), fixed(std::int64_t{4})), integers),
              error::inconsistent_result);
}

TEST(column_index, the_form_byte_must_be_two)
{
    for (std::uint8_t form : {1, 3}) {
        log_capture log;
        bytes record = index_bytes(0, 0, null_stamp(), fixed(nan), fixed(nan));
        record[0] = form;
        kernel::column_index_map<double> map;
        EXPECT_EQ(decode_entry(record, map), error::unsupported);
        EXPECT_THAT(log.messages(), ::testing::Not(::testing::Contains(invalid_index)));
    }
}

TEST(column_index, buffers_and_timestamps)
{
    kernel::column_index_map<shared_buffer> buffers;
    const bytes absent = index_bytes(0, 0, null_stamp(), {0x04}, {}, 2);
    const bytes empty_present = index_bytes(0, 0, null_stamp(), concat({{0x80}, byte_string("")}), {}, 2);
    const bytes set = index_bytes(1, 1, stamp(1, 0), {0x04}, {}, 2);
    for (const auto & record : {absent, empty_present, set})
        EXPECT_FALSE(decode_entry(record, buffers));
    EXPECT_EQ(
        decode_entry(index_bytes(1, 1, null_stamp(), concat({{0x80}, byte_string("x")}), {}, 2), buffers),
        error::inconsistent_result);

    kernel::column_index_map<yvo::timespec> stamps;
    ASSERT_FALSE(decode_entry(index_bytes(1, 1, stamp(1, 0), stamp(7, 8), {}), stamps));
    EXPECT_EQ(stamps.begin()->second.points[3].value, (yvo::timespec{7, 8}));
    EXPECT_EQ(decode_entry(index_bytes(1, 1, stamp(1, 0), null_stamp(), {}), stamps),
              error::inconsistent_result);
}

TEST(column_index, the_first_of_a_key_wins_but_later_ones_are_checked)
{
    const bytes good = index_bytes(2, 1, stamp(1, 0), fixed(1.0), fixed(2.0));
    const bytes other = index_bytes(4, 1, stamp(1, 0), fixed(1.0), fixed(2.0));
    kernel::column_index_map<double> map;
    ASSERT_FALSE(decode_from(concat({varint(2), key_bytes("k"), good, key_bytes("k"), other}), map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.first_count, 2u);
    const bytes bad = index_bytes(3, 5, stamp(1, 0), fixed(1.0), fixed(2.0));
    EXPECT_EQ(decode_from(concat({varint(2), key_bytes("k"), good, key_bytes("k"), bad}), map),
              error::inconsistent_result);
}

TEST(time_vector_map, vectors_with_their_own_table)
{
    kernel::time_vector_map map;
    ASSERT_FALSE(decode_from(
        concat({varint(1), key_bytes("k"), varint(0), raw_list({std::int64_t{3}, std::int64_t{9}})}), map));
    ASSERT_EQ(map.begin()->second.size(), 2u);
    EXPECT_EQ(map.begin()->second[1].count(), 9);

    log_capture log;
    EXPECT_EQ(decode_from(concat({varint(1), key_bytes("k"), varint(20), varint(0)}), map),
              error::unsupported);
    EXPECT_THAT(log.messages(), ::testing::Contains("Unsupported persistence compression algorithm "
                                                    "(identifier 20 is out of range, max supported 20)"));
}

TEST(time_vector_tracker_map, trackers_count_the_columns_of_each_time_vector)
{
    kernel::time_vector_tracker_map map;
    const bytes tracker = concat({varint(7), varint(3), varint(1), byte_string("abcd"), varint(4), varint(2),
                                  byte_string("abcd"), varint(4), varint(5), byte_string("xy"), varint(2)});
    ASSERT_FALSE(decode_from(concat({varint(1), key_bytes("k"), tracker}), map));
    const auto & decoded = map.begin()->second;
    EXPECT_EQ(decoded.version, 7);
    EXPECT_EQ(decoded.columns.size(), 3u);
    EXPECT_EQ(decoded.get_ref_count(yvo::buffer{slice{std::string_view{"abcd"}}}), 2u);
    EXPECT_EQ(decoded.columns.at(5).key, 2u);
    EXPECT_EQ(decoded.get_time_vector(2).view().as_string_view(), "abcd");

    ASSERT_FALSE(decode_from(concat({varint(1), key_bytes("k"), varint(0xFFFFFFFF), varint(0)}), map));
    EXPECT_TRUE(map.begin()->second.is_fixed_time_vector());
    EXPECT_TRUE(map.begin()->second.columns.empty());

    EXPECT_EQ(decode_from(concat({varint(1), key_bytes("k"), varint(1), varint(1000), repeat(0, 30)}), map),
              error::truncated_input);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
