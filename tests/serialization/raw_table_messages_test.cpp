#include "serialization/protocol/common/expiry.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/raw_table.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

template <typename Message> bytes payload_of(const Message & message)
{
    const auto serialized = protocol::serialize_as_payload(message);
    EXPECT_FALSE(std::get<0>(serialized));
    const auto & owner = std::get<2>(serialized);
    return bytes(owner->data(), owner->data() + owner->size());
}

boost::asio::const_buffer with_zero(const char * text)
{
    return {text, std::char_traits<char>::length(text) + 1};
}

// A uuid whose time is {1, 2}, whose id has w0 = 3 and discriminator 4, as
// written by hand: two LEB128 numbers, four little-endian words, one LEB128.
yvo::uuid sample_uuid()
{
    yvo::uuid stamp;
    stamp.time = {1, 2};
    stamp.id.w0 = 3;
    stamp.discriminator = 4;
    return stamp;
}
const bytes sample_uuid_bytes = concat({{0x01, 0x02, 0x03}, repeat(0, 31), {0x04}});

TEST(entry_metadata_messages, golden_bytes)
{
    protocol::common::get_metadata by_alias;
    by_alias.name = with_zero("abc");
    EXPECT_EQ(payload_of(by_alias), (bytes{0x02, 0x00, 0x00, 0x04, 'a', 'b', 'c', 0x00}));
    EXPECT_EQ(payload_of(protocol::common::get_metadata{}), (bytes{0x02, 0x00, 0x00, 0x00}));

    protocol::common::expires_from_now later;
    later.alias = with_zero("a");
    later.delay = std::chrono::milliseconds{1000};
    EXPECT_EQ(payload_of(later), (bytes{0x0E, 0x00, 0x00, 0x02, 'a', 0x00, 0xE8, 0x07}));
    later.delay = std::chrono::milliseconds{-1};
    EXPECT_EQ(payload_of(later), concat({{0x0E, 0x00, 0x00, 0x02, 'a', 0x00}, repeat(0xFF, 9), {0x01}}));

    protocol::common::expires_at at;
    at.alias = with_zero("a");
    at.expiry = {2, 5};
    EXPECT_EQ(payload_of(at), (bytes{0x0B, 0x00, 0x00, 0x02, 'a', 0x00, 0x02, 0x05}));
}

TEST(raw_table_messages, golden_bytes)
{
    protocol::ts::raw_table_get_keys keys;
    keys.alias = with_zero("t");
    EXPECT_EQ(payload_of(keys), (bytes{0xC1, 0x00, 0x00, 0x02, 't', 0x00, 0x04}));
    keys.flag = true;
    EXPECT_EQ(payload_of(keys), (bytes{0xC1, 0x00, 0x00, 0x02, 't', 0x00, 0x80}));

    protocol::ts::raw_table_data_iteration_begin begin;
    begin.alias = with_zero("t");
    begin.flag = true;
    begin.uuid = sample_uuid();
    begin.parameter = 300;
    EXPECT_EQ(payload_of(begin),
              concat({{0xC2, 0x00, 0x00, 0x02, 't', 0x00, 0x80}, sample_uuid_bytes, {0xAC, 0x02}}));

    protocol::ts::raw_table_data_iteration_next next;
    next.uuid = sample_uuid();
    EXPECT_EQ(payload_of(next), concat({{0xC3, 0x00, 0x00}, sample_uuid_bytes}));

    protocol::ts::raw_table_data_iteration_close close_all;
    EXPECT_EQ(payload_of(close_all), concat({{0xC5, 0x00, 0x00, 0x00, 0x00}, repeat(0, 32), {0x00}}));
}

TEST(raw_table_messages, put_data_lengths)
{
    protocol::ts::raw_table_put_data put;
    put.alias = with_zero("t");
    EXPECT_EQ(payload_of(put), (bytes{0xC4, 0x00, 0x00, 0x02, 't', 0x00, 0x04, 0x00}));

    const std::string chunk(300, 'x');
    put.data = boost::asio::const_buffer{chunk.data(), chunk.size()};
    const bytes wire = payload_of(put);
    ASSERT_EQ(wire.size(), 7u + 2u + 300u);
    EXPECT_EQ((bytes{wire.begin() + 7, wire.begin() + 9}), (bytes{0xAC, 0x02}));
    EXPECT_EQ(wire.back(), 'x');
}

TEST(raw_table_messages, key_lists_decode_and_refuse_short_input)
{
    // Two keys: type 3, "k1", number 7; type 0, no bytes, number 300.
    const bytes two = {0x02, 0x03, 0x02, 'k', '1', 0x07, 0x00, 0x00, 0xAC, 0x02};
    auto input = view_of(two);
    persistence::raw_table_key_list keys;
    ASSERT_FALSE(serialization::decode(input, keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(static_cast<int>(keys[0].type), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(keys[0].key.data()), keys[0].key.size()), "k1");
    EXPECT_EQ(keys[0].number, 7u);
    EXPECT_EQ(keys[1].key.size(), 0u);
    EXPECT_EQ(keys[1].number, 300u);

    for (const bytes & bad : {bytes{0x0B, 0x00}, bytes{0x01, 0x03, 0x05, 'k'}, bytes{0x01, 0x03, 0x00}}) {
        auto cut = view_of(bad);
        persistence::raw_table_key_list refused;
        EXPECT_EQ(serialization::decode(cut, refused),
                  make_error_code(serialization::error::truncated_input));
    }
}

TEST(raw_table_messages, booleans_refuse_other_bytes)
{
    const bytes wire = {0x01};
    auto input = view_of(wire);
    bool flag = false;
    EXPECT_EQ(serialization::decode(input, flag), make_error_code(serialization::error::unexpected_byte));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
