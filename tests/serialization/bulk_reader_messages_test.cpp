#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <gtest/gtest.h>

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
    const std::vector<std::uint8_t> expected{0x9A, 0x00, 0x01, 0x07, 0x74, 0x72, 0x61, 0x64, 0x65, 0x73, 0x00,
                                             0x80, 0xB8, 0x99, 0x29, 0x02, 0x02, 0x00, 0x00, 0x01, 0x01, 0x80,
                                             0xE2, 0xCF, 0xAA, 0x06, 0x00, 0x90, 0xFE, 0xCF, 0xAA, 0x06, 0x80,
                                             0xCA, 0xB5, 0xEE, 0x01, 0x00};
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
    0x01,                                           // one bucket
    0xE8, 0x07,                                     // base time 1000
    0x02,                                           // two offsets
    0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, //
    0x02,                                           // two columns
    0x05, 0x02, 0x02, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0x80, //
    0x06, 0x00, 0x02, 0x02, 'h', 'i', 0x00,         //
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
        0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, // one bucket, two rows
        0x01, 0x04, 0x00, 0x02, 0x03, 'a', 'b', 0x00, 0x01, 0x00,            // "ab\0", "\0"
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
        {{0xFF, 0xFF, 0x03}, 2},     // bucket count above ten times what is left
        {{0x01, 0x00, 0xFF, 0x01}, 2}, // 255 offsets in no bytes
        {fewer_values, 3},
        {bad_alternative, 3},
        {{0x00}, 0},
    };
    for (const auto & c : cases)
        EXPECT_EQ(code(c.bytes), c.error);
}

} // namespace YVO_FILE_ID
