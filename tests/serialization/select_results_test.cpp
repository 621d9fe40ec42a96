// Select replies as nodes write them: every image below is written out by
// hand from the layout (counter; bucket count; per bucket its base time, its
// offsets as 8-byte words and its columns, each an index, an alternative byte
// and the values).

#include "log_capture.hpp"
#include "support/largest_allocation.hpp"

#include "serialization/protocol/ts/select_results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::protocol::ts;
using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes word(std::uint64_t value)
{
    bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

bytes repeated(std::size_t count, std::uint8_t value)
{
    return bytes(count, value);
}

std::string text_of(slice value)
{
    return {reinterpret_cast<const char *>(value.data()), value.size()};
}

template <std::size_t Index>
const auto & values_of(const protocol::ts::detail::bucket_result & bucket, kernel::ts_column_index index)
{
    return std::get<Index>(bucket.values.at(index));
}

int decode_error(const bytes & image)
{
    serialization::read_view input{image.data(), image.size()};
    evaluate_select_result result;
    return decode_select_reply(input, result).value();
}

TEST(select_results, one_bucket_of_every_payload_kind)
{
    // Counter 7 (points scanned); one bucket based at 1 000 ms (E8 07) with
    // rows at 0, 0.5 s and 1.5 s after it.
    const auto reply = concat({{0x07, 0x01},
                               {0xE8, 0x07},
                               {0x03},
                               word(0),
                               word(500'000'000),
                               word(1'500'000'000),
                               {0x04},
                               // Column 2: int64 values 10, -1, 30.
                               {0x02, 0x02, 0x03},
                               word(10),
                               word(~std::uint64_t{0}),
                               word(30),
                               // Column 0: strings "ab", "", "c".
                               {0x00, 0x00, 0x03, 0x02, 'a', 'b', 0x00, 0x01, 'c'},
                               // Column 5: doubles 1.5 (3FF8...), 0, -2 (C000...).
                               {0x05, 0x01, 0x03},
                               word(0x3FF8'0000'0000'0000),
                               word(0),
                               word(0xC000'0000'0000'0000),
                               // Column 9: timestamps {1, 2}, {-1, 999 999 999}, {0, 0}.
                               {0x09, 0x03, 0x03},
                               word(1),
                               word(2),
                               word(~std::uint64_t{0}),
                               word(999'999'999),
                               word(0),
                               word(0),
                               // Not looked at.
                               {0xEE, 0xFF}});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_select_result result;
    ASSERT_FALSE(decode_select_reply(input, result));
    EXPECT_EQ(input.size(), 2u);
    EXPECT_EQ(result.count, 7u);
    EXPECT_EQ(result.arena.blocks(), nullptr);
    ASSERT_EQ(result.buckets.size(), 1u);
    const auto & bucket = *result.buckets.begin();
    EXPECT_EQ(bucket.base_time, 1000);
    EXPECT_THAT(bucket.offsets, testing::ElementsAre(0, 500'000'000, 1'500'000'000));
    ASSERT_EQ(bucket.values.size(), 4u);
    EXPECT_THAT(values_of<2>(bucket, 2), testing::ElementsAre(10, -1, 30));
    const auto & strings = values_of<0>(bucket, 0);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(text_of(strings[0]), "ab");
    // An empty value is the null slice, as a copy of it would be.
    EXPECT_EQ(strings[1].size(), 0u);
    EXPECT_EQ(strings[1].data(), nullptr);
    EXPECT_EQ(text_of(strings[2]), "c");
    EXPECT_EQ(result.viewed_bytes, 3u);
    // Slices view the reply in place.
    EXPECT_GE(strings[0].data(), reply.data());
    EXPECT_LT(strings[0].data(), reply.data() + reply.size());
    EXPECT_THAT(values_of<1>(bucket, 5), testing::ElementsAre(1.5, 0.0, -2.0));
    EXPECT_THAT(
        values_of<3>(bucket, 9),
        testing::ElementsAre(yvo::timespec{1, 2}, yvo::timespec{-1, 999'999'999}, yvo::timespec{0, 0}));

    std::vector<yvo::timespec> times;
    for (const auto offset : bucket.offsets)
        times.push_back(yvo::time::row_time(bucket.base_time, offset));
    EXPECT_THAT(times, testing::ElementsAre(yvo::timespec{1, 0}, yvo::timespec{1, 500'000'000},
                                            yvo::timespec{2, 500'000'000}));
}

// Buckets come out by base time; equal base times stay in the order they
// arrived (told apart here by their single offset).
TEST(select_results, buckets_by_base_time_in_arrival_order)
{
    const auto bucket = [](bytes base, std::uint64_t offset) {
        return concat({base, {0x01}, word(offset), {0x00}});
    };
    const bytes five{0x05};
    const bytes minus_one(9, 0xFF);
    auto minus_one_image = minus_one;
    minus_one_image.push_back(0x01);
    const auto reply = concat(
        {{0x00, 0x04}, bucket(five, 1), bucket(minus_one_image, 2), bucket(five, 3), bucket({0x00}, 4)});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_select_result result;
    ASSERT_FALSE(decode_select_reply(input, result, 1));
    EXPECT_TRUE(input.empty());
    std::vector<std::pair<std::int64_t, std::int64_t>> order;
    for (const auto & each : result.buckets) {
        order.emplace_back(each.base_time, each.offsets.at(0));
        // Every bucket names the reply's node, which the reader gives.
        EXPECT_EQ(each.answered_by, 1u);
    }
    EXPECT_THAT(result.nodes, testing::ElementsAre(yvo::id{}, yvo::id{}));
    EXPECT_THAT(order, testing::ElementsAre(std::pair<std::int64_t, std::int64_t>{-1, 2},
                                            std::pair<std::int64_t, std::int64_t>{0, 4},
                                            std::pair<std::int64_t, std::int64_t>{5, 1},
                                            std::pair<std::int64_t, std::int64_t>{5, 3}));

    // A second decode into the same result starts from nothing.
    result.nodes.assign(1, yvo::id{1, 0, 0, 0});
    const bytes empty{0x02, 0x00};
    serialization::read_view again{empty.data(), empty.size()};
    ASSERT_FALSE(decode_select_reply(again, result));
    EXPECT_EQ(result.count, 2u);
    EXPECT_TRUE(result.buckets.empty());
    EXPECT_THAT(result.nodes, testing::ElementsAre(yvo::id{}));
}

TEST(select_results, announcements_the_bytes_cannot_hold)
{
    // 1 000 buckets (E8 07) with 50 bytes left: refused before any room is
    // made for them.
    {
        const auto reply = concat({{0x00, 0xE8, 0x07}, repeated(50, 0x00)});
        test::heap_watch watch;
        EXPECT_EQ(decode_error(reply), 2);
        if (test::heap_watch::available()) {
            EXPECT_LT(watch.largest(), 1000u);
        }
    }
    // 500 buckets (F4 03) and 200 column entries (C8 01) pass the check,
    // and run out: what is kept grows with what arrives, not with what was
    // announced (a bucket or an entry takes far more room than its bytes).
    // Room for either announcement would be at least the smaller of the two.
    const std::size_t announced_room = std::min(500 * sizeof(protocol::ts::detail::bucket_result),
                                                200 * sizeof(protocol::ts::detail::select_column_entry));
    for (const auto & image : {concat({{0x00, 0xF4, 0x03}, repeated(50, 0x00)}),
                               concat({{0x00, 0x01, 0x00, 0x00, 0xC8, 0x01}, repeated(20, 0x00)})}) {
        test::heap_watch watch;
        EXPECT_EQ(decode_error(image), 2);
        if (test::heap_watch::available()) {
            EXPECT_LT(watch.largest(), announced_room);
        }
    }

    struct refusal
    {
        const char * what;
        bytes image;
        int error;
    };
    const bytes head{0x00, 0x01, 0x00};
    const refusal refusals[] = {
        {"nothing", {}, 2},
        {"no bucket count", {0x00}, 2},
        {"a base time cut short", {0x00, 0x01, 0x80}, 2},
        {"two offsets in 15 bytes", concat({head, {0x02}, word(0), repeated(7, 0)}), 2},
        {"eleven columns in one byte", concat({head, {0x00, 0x0B, 0x00}}), 2},
        {"a column without its alternative", concat({head, {0x00, 0x01, 0x00}}), 2},
        {"alternative 4", concat({head, {0x00, 0x01, 0x00, 0x04, 0x00}}), 3},
        {"a string longer than what is left", concat({head, {0x00, 0x01, 0x00, 0x00, 0x01, 0x05, 'a', 'b'}}),
         2},
        {"eleven strings in one byte", concat({head, {0x00, 0x01, 0x00, 0x00, 0x0B, 0x00}}), 2},
        {"two doubles in 15 bytes", concat({head, {0x00, 0x01, 0x00, 0x01, 0x02}, word(0), repeated(7, 0)}),
         2},
        {"two int64 values in 15 bytes",
         concat({head, {0x00, 0x01, 0x00, 0x02, 0x02}, word(0), repeated(7, 0)}), 2},
        {"a timestamp in 15 bytes", concat({head, {0x00, 0x01, 0x00, 0x03, 0x01}, word(0), repeated(7, 0)}),
         2},
        {"a second bucket missing", concat({{0x00, 0x02, 0x00, 0x00, 0x00}}), 2},
    };
    test::log_capture logs;
    for (const auto & [what, image, error] : refusals)
        EXPECT_EQ(decode_error(image), error) << what;
    EXPECT_THAT(logs.messages(), testing::Contains("cannot deserialize variant: index 4 is undefined"));
}

TEST(select_results, a_column_sent_twice_keeps_its_last_values)
{
    // One bucket at 0 ms, two rows; six columns: 1 doubles, 2 strings, 3
    // int64, then 1 again as int64, 2 as doubles and 3 as strings.
    const auto reply = concat({{0x00, 0x01, 0x00, 0x02},
                               word(0),
                               word(1),
                               {0x06},
                               {0x01, 0x01, 0x02},
                               word(0x3FF0'0000'0000'0000),
                               word(0x4000'0000'0000'0000),
                               {0x02, 0x00, 0x02, 0x01, 'a', 0x01, 'b'},
                               {0x03, 0x02, 0x02},
                               word(5),
                               word(6),
                               {0x01, 0x02, 0x02},
                               word(7),
                               word(8),
                               {0x02, 0x01, 0x02},
                               word(0x4008'0000'0000'0000),
                               word(0),
                               {0x03, 0x00, 0x02, 0x01, 'x', 0x02, 'y', 'z'}});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_select_result result;
    ASSERT_FALSE(decode_select_reply(input, result));
    ASSERT_EQ(result.buckets.size(), 1u);
    const auto & bucket = *result.buckets.begin();
    ASSERT_EQ(bucket.values.size(), 3u);
    EXPECT_THAT(values_of<2>(bucket, 1), testing::ElementsAre(7, 8));
    EXPECT_THAT(values_of<1>(bucket, 2), testing::ElementsAre(3.0, 0.0));
    const auto & texts = values_of<0>(bucket, 3);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(text_of(texts[0]), "x");
    EXPECT_EQ(text_of(texts[1]), "yz");
    // Values sent and then replaced count as viewed all the same.
    EXPECT_EQ(result.viewed_bytes, 5u);
}

// Buckets of more values than one thread copies on its own, with their
// columns in a different order each, come out whole.
TEST(select_results, large_buckets_come_out_whole)
{
    constexpr std::uint64_t rows = 70'000;
    const auto words = [](std::uint64_t first, std::uint64_t step) {
        bytes out;
        for (std::uint64_t r = 0; r < rows; ++r) {
            const auto part = word(first + r * step);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    // 70 000 as a count: F0 A2 04.
    const bytes count{0xF0, 0xA2, 0x04};
    const auto bucket = [&](bytes base, std::uint64_t first, bool doubles_first) {
        const bytes integers = concat({{0x04, 0x02}, count, words(first, 3)});
        const bytes doubles = concat({{0x05, 0x01}, count, words(0x3FF0'0000'0000'0000, 0)});
        const bytes times = concat({{0x06, 0x03}, count, [&] {
                                        bytes out;
                                        for (std::uint64_t r = 0; r < rows; ++r)
                                            for (const auto & part : {word(first + r), word(r % 1000)})
                                                out.insert(out.end(), part.begin(), part.end());
                                        return out;
                                    }()});
        return concat({base,
                       count,
                       words(first, 1),
                       {0x03},
                       doubles_first ? doubles : integers,
                       doubles_first ? integers : doubles,
                       times});
    };
    const auto reply = concat({{0x09, 0x02}, bucket({0x0A}, 100, true), bucket({0x05}, 900'000, false)});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_select_result result;
    ASSERT_FALSE(decode_select_reply(input, result));
    EXPECT_TRUE(input.empty());
    ASSERT_EQ(result.buckets.size(), 2u);
    std::uint64_t first = 900'000;
    for (const auto & bucket : result.buckets) {
        SCOPED_TRACE(bucket.base_time);
        ASSERT_EQ(bucket.offsets.size(), rows);
        const auto & integers = values_of<2>(bucket, 4);
        const auto & doubles = values_of<1>(bucket, 5);
        const auto & times = values_of<3>(bucket, 6);
        ASSERT_EQ(integers.size(), rows);
        ASSERT_EQ(doubles.size(), rows);
        ASSERT_EQ(times.size(), rows);
        std::size_t wrong = 0;
        for (std::uint64_t r = 0; r < rows; ++r) {
            const auto at = static_cast<std::int64_t>(first + r);
            wrong += bucket.offsets[r] != at || integers[r] != static_cast<std::int64_t>(first + 3 * r) ||
                     doubles[r] != 1.0 || times[r] != yvo::timespec{at, static_cast<std::int64_t>(r % 1000)};
        }
        EXPECT_EQ(wrong, 0u);
        first = 100;
    }
}

// Long string columns whose values all have one length are read at their
// stride; one value of another length anywhere (among the first values or
// near the end) reads the column value by value, with the same outcome.
TEST(select_results, long_string_columns_of_one_length_and_of_lengths_that_change)
{
    constexpr std::size_t rows = 70'000;
    struct string_case
    {
        const char * name;
        std::size_t length;
        std::size_t other_at; // rows: none
        std::size_t sent;
    };
    const std::vector<string_case> cases{
        {"all of four bytes", 4, rows, rows},
        {"all empty", 0, rows, rows},
        {"one of six bytes near the end", 3, rows - 1, rows},
        {"one of six bytes among the first", 3, 10, rows},
        {"one value short of the count", 4, rows, rows - 1},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        // One bucket at 0 ms with one row time, and column 7 of strings.
        bytes reply = concat({{0x00, 0x01, 0x00, 0x01}, word(0), {0x01, 0x07, 0x00, 0xF0, 0xA2, 0x04}});
        for (std::size_t r = 0; r < c.sent; ++r) {
            const std::size_t length = r == c.other_at ? 6 : c.length;
            reply.push_back(static_cast<std::uint8_t>(length));
            for (std::size_t k = 0; k < length; ++k)
                reply.push_back(static_cast<std::uint8_t>('a' + (r + k) % 26));
        }
        serialization::read_view input{reply.data(), reply.size()};
        evaluate_select_result result;
        if (c.sent < rows) {
            EXPECT_TRUE(decode_select_reply(input, result));
            continue;
        }
        ASSERT_FALSE(decode_select_reply(input, result));
        EXPECT_TRUE(input.empty());
        ASSERT_EQ(result.buckets.size(), 1u);
        const auto & strings = values_of<0>(*result.buckets.begin(), 7);
        ASSERT_EQ(strings.size(), rows);
        std::size_t wrong = 0;
        std::uint64_t viewed = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t length = r == c.other_at ? 6 : c.length;
            std::string expected;
            for (std::size_t k = 0; k < length; ++k)
                expected.push_back(static_cast<char>('a' + (r + k) % 26));
            wrong += text_of(strings[r]) != expected || (length == 0) != (strings[r].data() == nullptr);
            viewed += length;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(result.viewed_bytes, viewed);
    }
}

// A long column copied on the side and a short one copied in place, each
// sent again as the other.
TEST(select_results, a_long_column_sent_twice_keeps_its_last_values)
{
    constexpr std::uint64_t rows = 70'000;
    const bytes count{0xF0, 0xA2, 0x04};
    bytes long_integers{0x01, 0x02};
    long_integers.insert(long_integers.end(), count.begin(), count.end());
    bytes long_doubles{0x02, 0x01};
    long_doubles.insert(long_doubles.end(), count.begin(), count.end());
    for (std::uint64_t r = 0; r < rows; ++r) {
        const auto integer = word(r);
        long_integers.insert(long_integers.end(), integer.begin(), integer.end());
        const auto one = word(0x3FF0'0000'0000'0000);
        long_doubles.insert(long_doubles.end(), one.begin(), one.end());
    }
    // One bucket at 0 ms with two rows; column 1 long, then short doubles;
    // column 2 short strings, then long doubles.
    const auto reply = concat({{0x00, 0x01, 0x00, 0x02},
                               word(0),
                               word(1),
                               {0x04},
                               long_integers,
                               {0x01, 0x01, 0x02},
                               word(0x4000'0000'0000'0000),
                               word(0),
                               {0x02, 0x00, 0x02, 0x01, 'a', 0x01, 'b'},
                               long_doubles});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_select_result result;
    ASSERT_FALSE(decode_select_reply(input, result));
    ASSERT_EQ(result.buckets.size(), 1u);
    const auto & bucket = *result.buckets.begin();
    EXPECT_THAT(bucket.offsets, testing::ElementsAre(0, 1));
    EXPECT_THAT(values_of<1>(bucket, 1), testing::ElementsAre(2.0, 0.0));
    const auto & doubles = values_of<1>(bucket, 2);
    ASSERT_EQ(doubles.size(), rows);
    EXPECT_EQ(std::count(doubles.begin(), doubles.end(), 1.0), static_cast<std::ptrdiff_t>(rows));
}

TEST(select_results, row_times_are_canonical_and_never_wrap)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    struct row
    {
        std::int64_t base;
        std::int64_t offset;
        yvo::timespec time;
    };
    const row rows[] = {
        {1000, 0, {1, 0}},
        {1000, 1'500'000'000, {2, 500'000'000}},
        {-1000, 500'000'000, {-1, 500'000'000}},
        // Before 1970 the nanoseconds stay in [0, 10^9).
        {-1, 0, {-1, 999'000'000}},
        {0, -1, {-1, 999'999'999}},
        {-1500, 0, {-2, 500'000'000}},
        {1, -1, {0, 999'999}},
        {largest, largest, {9'223'381'260'226'812, 661'775'807}},
        {smallest, smallest, {-9'223'381'260'226'813, 337'224'192}},
    };
    for (const auto & [base, offset, time] : rows)
        EXPECT_EQ(yvo::time::row_time(base, offset), time) << base << " ms + " << offset << " ns";
}

// A consumer holds the received bytes instead of copying the strings only
// where those bytes hold the reply and the strings are a quarter of it or
// more: holding keeps the numbers' bytes alive too.
TEST(select_results, a_reply_is_held_where_its_strings_are_a_large_share)
{
    const bytes received(400, 7);
    const shared_buffer held = make_shared_buffer(slice{received.data(), received.size()});
    const bytes elsewhere(400, 7);
    const slice whole{held->data(), held->size()};
    const slice middle{held->data() + 100, 200};
    const struct
    {
        const char * name;
        shared_buffer buffer;
        slice content;
        std::uint64_t viewed;
        bool holds;
    } cases[] = {
        {"no received buffer", nullptr, whole, 400, false},
        {"content elsewhere", held, slice{elsewhere.data(), elsewhere.size()}, 400, false},
        {"no strings", held, whole, 0, false},
        {"strings under a quarter", held, whole, 99, false},
        {"strings a quarter", held, whole, 100, true},
        {"strings all of it", held, whole, 400, true},
        {"content inside, strings a quarter of it", held, middle, 50, true},
        {"content inside, strings under a quarter of it", held, middle, 49, false},
    };
    for (const auto & c : cases)
        EXPECT_EQ(holds_reply_rather_than_copying(c.buffer, c.content, c.viewed), c.holds) << c.name;
}

} // namespace YVO_FILE_ID
