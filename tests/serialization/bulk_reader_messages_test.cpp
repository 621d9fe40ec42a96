#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using protocol::ts::bulk_reader;
using protocol::ts::bulk_reply::bucket_result;
using protocol::ts::bulk_reply::decoded_bucket;

std::vector<std::uint8_t> bytes_of(const protocol::opaque_payload & payload)
{
    const auto * data = static_cast<const std::uint8_t *>(payload.data);
    return {data, data + payload.size};
}

TEST(bulk_reader_messages, request_payload_matches_the_hand_written_bytes)
{
    static const char name[] = "trades";
    bulk_reader message;
    message.table = {name, sizeof name};
    message.shard_size = 86'400'000;
    message.columns = {{2, 0}, {0, 1}};
    message.ranges = {{{1'700'000'000, 0}, {1'700'003'600, 500'000'000}}};
    auto [error, payload, owner] = protocol::ts::serialize_as_payload(message);
    ASSERT_FALSE(error);
    const std::vector<std::uint8_t> expected{0x9A, 0x00, 0x01, 0x07, 0x74, 0x72, 0x61, 0x64, 0x65, 0x73,
                                             0x00, 0x80, 0xB8, 0x99, 0x29, 0x02, 0x02, 0x00, 0x00, 0x01,
                                             0x01, 0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x00, 0x90, 0xFE, 0xCF,
                                             0xAA, 0x06, 0x80, 0xCA, 0xB5, 0xEE, 0x01, 0x00};
    EXPECT_EQ(bytes_of(payload), expected);

    protocol::ts::decoded_bulk_reader decoded;
    ASSERT_FALSE(protocol::ts::decode_bulk_reader(slice{expected.data(), expected.size()}, decoded));
    EXPECT_EQ(decoded.table, "trades");
    EXPECT_EQ(decoded.shard_size, 86'400'000);
    EXPECT_EQ(decoded.columns, message.columns);
    EXPECT_EQ(decoded.ranges, message.ranges);
}

// Reply bytes written by hand: one bucket at base 1000 ms with two rows,
// an int64 column 5 and a string column 6.
const std::vector<std::uint8_t> two_rows{
    0x01,                                                                                // one bucket
    0xE8, 0x07,                                                                          // base time 1000
    0x02,                                                                                // two offsets
    0x01, 0,    0,    0,    0,   0,   0,    0, 0x02, 0, 0, 0,    0, 0, 0, 0,             //
    0x02,                                                                                // two columns
    0x05, 0x02, 0x02, 0x2A, 0,   0,   0,    0, 0,    0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0x80, //
    0x06, 0x00, 0x02, 0x02, 'h', 'i', 0x00,                                              //
};

template <typename T> std::vector<T> values_of(const protocol::ts::bulk_reply::packed_values<T> & packed)
{
    std::vector<T> out(packed.size());
    packed.copy_to(out.data(), 0, packed.size());
    return out;
}

std::string_view text_of(const protocol::ts::bulk_reply::byte_value & value)
{
    return {reinterpret_cast<const char *>(value.data), value.size};
}

TEST(bulk_reader_messages, reply_decodes_buckets_of_every_row)
{
    std::vector<decoded_bucket> buckets;
    ASSERT_FALSE(protocol::ts::decode_bulk_reader_reply(slice{two_rows.data(), two_rows.size()}, buckets));
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].base_time, 1000);
    EXPECT_EQ(values_of(buckets[0].time_offsets), (std::vector<std::int64_t>{1, 2}));
    const auto ints = values_of(std::get<2>(buckets[0].columns.at(5)));
    EXPECT_EQ(ints, (std::vector<std::int64_t>{42, std::numeric_limits<std::int64_t>::min()}));
    const auto & texts = std::get<0>(buckets[0].columns.at(6));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(text_of(texts[0]), "hi");
    // An empty value has no address.
    EXPECT_EQ(texts[1].data, nullptr);
    EXPECT_EQ(texts[1].size, 0u);
    // The values' sizes summed; none ends in a zero.
    EXPECT_EQ(texts.bytes, 2u);
    EXPECT_EQ(texts.zero_ended, 0u);

    // Values that end in a zero are counted as such.
    const std::vector<std::uint8_t> zero_ended{
        0x01, 0x00, 0x02, 0,    0,    0,   0,   0,    0,    0,
        0,    0x01, 0,    0,    0,    0,   0,   0,    0,          // one bucket, two rows
        0x01, 0x04, 0x00, 0x02, 0x03, 'a', 'b', 0x00, 0x01, 0x00, // "ab\0", "\0"
    };
    std::vector<decoded_bucket> zero_buckets;
    ASSERT_FALSE(
        protocol::ts::decode_bulk_reader_reply(slice{zero_ended.data(), zero_ended.size()}, zero_buckets));
    const auto & zero_texts = std::get<0>(zero_buckets.at(0).columns.at(4));
    EXPECT_EQ(zero_texts.bytes, 4u);
    EXPECT_EQ(zero_texts.zero_ended, 2u);

    // What the node writes reads back the same.
    bucket_result written_bucket;
    written_bucket.base_time = 1000;
    written_bucket.time_offsets = {1, 2};
    written_bucket.columns.emplace(5, ints);
    written_bucket.columns.emplace(6, std::vector<slice>{slice{std::string_view{"hi"}}, slice{}});
    const auto written = protocol::ts::encode_bulk_reader_reply({written_bucket});
    std::vector<decoded_bucket> again;
    ASSERT_FALSE(protocol::ts::decode_bulk_reader_reply(slice{std::string_view{written}}, again));
    EXPECT_EQ(values_of(std::get<2>(again[0].columns.at(5))), ints);
    EXPECT_EQ(text_of(std::get<0>(again[0].columns.at(6))[0]), "hi");
}

// A bucket's columns are kept by index whatever order the reply names them
// in; of two with one index the first stays, and an index the bucket lacks
// is not found.
TEST(bulk_reader_messages, reply_columns_are_kept_by_index_and_the_first_of_an_index_stays)
{
    const std::vector<std::uint8_t> bytes{
        0x01, 0x00, 0x01, 0,    0,    0,    0,    0,    0,    0,    0, // one bucket, one row
        0x04,                                                          // four columns
        0x06, 0x02, 0x01, 0x03, 0,    0,    0,    0,    0,    0,    0, // 6: 3
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,    // -2, as its 64 bits
        0x00, 0x01, 0x01, 'n',                                         // "n"
        0x05, 0x02, 0x01, 0x01, 0,    0,    0,    0,    0,    0,    0, // 5: 1
        0x06, 0x02, 0x01, 0x04, 0,    0,    0,    0,    0,    0,    0, // 6 again: 4
    };
    std::vector<decoded_bucket> buckets;
    ASSERT_FALSE(protocol::ts::decode_bulk_reader_reply(slice{bytes.data(), bytes.size()}, buckets));
    ASSERT_EQ(buckets.size(), 1u);
    const auto & columns = buckets[0].columns;
    std::vector<std::int64_t> indexes;
    for (const auto & [index, values] : columns)
        indexes.push_back(index);
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{-2, 5, 6}));
    EXPECT_EQ(values_of(std::get<2>(columns.at(6))), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(values_of(std::get<2>(columns.at(5))), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(text_of(std::get<0>(columns.at(-2))[0]), "n");
    EXPECT_EQ(columns.find(4), columns.end());
    EXPECT_EQ(columns.find(7), columns.end());
    EXPECT_THROW((void)columns.at(0), std::out_of_range);
}

// A bucket of `rows` rows with a byte column 4 whose value r is `length(r)`
// bytes (LEB128 length first), each byte 'a' + r % 26, and the last byte of
// every 7th one a zero; then, unless the byte column ends the reply, an int64
// column 1 holding the row numbers. The column's value views and counts as
// reading value after value gives them.
struct byte_column_reply
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> lengths;
    std::size_t total = 0;
    std::size_t zero_ended = 0;

    static void varint(std::vector<std::uint8_t> & out, std::uint64_t value)
    {
        for (; value >= 0x80; value >>= 7)
            out.push_back(static_cast<std::uint8_t>(value | 0x80));
        out.push_back(static_cast<std::uint8_t>(value));
    }
    static void word(std::vector<std::uint8_t> & out, std::uint64_t value)
    {
        for (int k = 0; k < 8; ++k)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }

    template <typename Length>
    byte_column_reply(std::size_t rows, Length && length, bool numbers_after = true)
    {
        bytes = {0x01, 0x00};
        varint(bytes, rows);
        for (std::size_t r = 0; r < rows; ++r)
            word(bytes, r);
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(numbers_after ? 2 : 1), 0x04, 0x00});
        varint(bytes, rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t size = length(r);
            varint(bytes, size);
            starts.push_back(bytes.size());
            lengths.push_back(size);
            bytes.insert(bytes.end(), size, static_cast<std::uint8_t>('a' + r % 26));
            if (size != 0 && r % 7 == 0) {
                bytes.back() = 0;
                ++zero_ended;
            }
            total += size;
        }
        if (!numbers_after) return;
        bytes.insert(bytes.end(), {0x01, 0x02});
        varint(bytes, rows);
        for (std::size_t r = 0; r < rows; ++r)
            word(bytes, r);
    }
};

// Long byte columns are read in pieces side by side while every value has
// the first one's length; where one differs, in any piece, the rest is read
// value after value. Either way every view, the sizes' sum, the zero-ended
// count and the column after it are what the bytes hold; damage anywhere
// gives the error reading value after value gives.
TEST(bulk_reader_messages, long_byte_columns_view_every_value_wherever_their_lengths_change)
{
    constexpr std::size_t rows = 3 * 65'536 + 10;
    const struct
    {
        const char * name;
        std::size_t (*length)(std::size_t);
    } cases[] = {
        {"one length", [](std::size_t) -> std::size_t { return 16; }},
        {"all empty", [](std::size_t) -> std::size_t { return 0; }},
        {"the longest one-byte length", [](std::size_t) -> std::size_t { return 127; }},
        {"another length inside the second piece",
         [](std::size_t r) -> std::size_t { return r == 70'000 ? 3 : 16; }},
        {"another length first in the third piece",
         [](std::size_t r) -> std::size_t { return r == 131'072 ? 200 : 16; }},
        {"another length in the last row",
         [](std::size_t r) -> std::size_t { return r + 1 == rows ? 0 : 16; }},
        {"a two-byte first length", [](std::size_t r) -> std::size_t { return r == 0 ? 128 : 5; }},
        {"lengths that change every row", [](std::size_t r) -> std::size_t { return r % 41; }},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        const byte_column_reply reply{rows, c.length};
        std::vector<decoded_bucket> buckets;
        ASSERT_FALSE(
            protocol::ts::decode_bulk_reader_reply(slice{reply.bytes.data(), reply.bytes.size()}, buckets));
        const auto & values = std::get<0>(buckets.at(0).columns.at(4));
        ASSERT_EQ(values.size(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            // An empty value has no address.
            const std::uint8_t * where =
                reply.lengths[r] == 0 ? nullptr : reply.bytes.data() + reply.starts[r];
            ASSERT_EQ(values[r].data, where) << r;
            ASSERT_EQ(values[r].size, reply.lengths[r]) << r;
        }
        EXPECT_EQ(values.bytes, reply.total);
        EXPECT_EQ(values.zero_ended, reply.zero_ended);
        const auto numbers = values_of(std::get<2>(buckets[0].columns.at(1)));
        ASSERT_EQ(numbers.size(), rows);
        EXPECT_EQ(numbers[rows - 1], static_cast<std::int64_t>(rows - 1));
    }

    const byte_column_reply whole{rows, [](std::size_t) -> std::size_t { return 16; }};
    const auto code = [](std::vector<std::uint8_t> bytes) {
        std::vector<decoded_bucket> buckets;
        return protocol::ts::decode_bulk_reader_reply(slice{bytes.data(), bytes.size()}, buckets).value();
    };
    // Cut inside the last value: the values would run past the end.
    auto cut = whole.bytes;
    cut.resize(whole.starts[rows - 1] + 8);
    // A length inside the second piece that is no number (eleven bytes of
    // continuation), every later value whole.
    auto no_number = whole.bytes;
    std::fill_n(no_number.begin() + static_cast<std::ptrdiff_t>(whole.starts[100'000] - 1), 11,
                std::uint8_t{0xFF});
    // The byte column ending the reply, its last but one length running past
    // the end; and that with the fault above too.
    const byte_column_reply last{rows, [](std::size_t) -> std::size_t { return 16; }, false};
    auto past_the_end = last.bytes;
    past_the_end[last.starts[rows - 2] - 1] = 0x7F;
    auto both = past_the_end;
    std::fill_n(both.begin() + static_cast<std::ptrdiff_t>(last.starts[100'000] - 1), 11, std::uint8_t{0xFF});
    // The string column's count one less than the rows: an inconsistent
    // result before any value is read.
    auto fewer = whole.bytes;
    const std::size_t count_at = 2 + 3 + rows * 8 + 3;
    fewer[count_at] = static_cast<std::uint8_t>(fewer[count_at] - 1);
    const struct
    {
        const char * name;
        std::vector<std::uint8_t> bytes;
        int error;
    } damaged[] = {
        {"cut inside the last value", cut, 2},
        {"a length that is no number", no_number, 2},
        {"a length past the end", past_the_end, 2},
        {"a length that is no number, then one past the end", both, 2},
        {"one value fewer than the rows", fewer, 3},
        {"the reply whole", last.bytes, 0},
    };
    for (const auto & d : damaged)
        EXPECT_EQ(code(d.bytes), d.error) << d.name;
}

TEST(bulk_reader_messages, damaged_replies_are_refused_before_anything_is_sized)
{
    const auto code = [](std::vector<std::uint8_t> bytes) {
        std::vector<decoded_bucket> buckets;
        return protocol::ts::decode_bulk_reader_reply(slice{bytes.data(), bytes.size()}, buckets).value();
    };
    auto cut = two_rows;
    cut.resize(10); // inside the offsets
    auto fewer_values = two_rows;
    fewer_values[23] = 0x01; // the int column claims one value for two rows
    auto bad_alternative = two_rows;
    bad_alternative[22] = 0x04;
    const struct
    {
        std::vector<std::uint8_t> bytes;
        int error;
    } cases[] = {
        {cut, 2},
        {{0xFF, 0xFF, 0x03}, 2},       // bucket count above ten times what is left
        {{0x01, 0x00, 0xFF, 0x01}, 2}, // 255 offsets in no bytes
        {fewer_values, 3},
        {bad_alternative, 3},
        {{0x00}, 0},
    };
    for (const auto & c : cases)
        EXPECT_EQ(code(c.bytes), c.error);
}

} // namespace YVO_FILE_ID
