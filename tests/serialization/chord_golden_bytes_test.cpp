// Golden bytes of the chord messages: every byte below is written by hand
// from the message layouts, never by the codec. The test node decodes with
// the client's own codec, so a layout fault that both sides share (two fields
// swapped, a wrong tag) passes every end-to-end test and only these catch it.

#include "errors/serialization_error.hpp"
#include "serialization/chord/chord_message_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <string_view>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;

// The four 64-bit words of an id, each little-endian; the words of these
// tests are below 256, so each is one byte and seven zeros.
bytes id_bytes(std::uint8_t w0, std::uint8_t w1 = 0, std::uint8_t w2 = 0, std::uint8_t w3 = 0)
{
    return {w0, 0, 0, 0, 0, 0, 0, 0, w1, 0, 0, 0, 0, 0, 0, 0,
            w2, 0, 0, 0, 0, 0, 0, 0, w3, 0, 0, 0, 0, 0, 0, 0};
}

chord::node_info node(std::uint8_t id_word, std::string_view address, std::uint16_t port)
{
    return {yvo::id{id_word, 0, 0, 0}, {boost::asio::ip::make_address(std::string{address}), port}};
}

// Node 0x11 at 10.0.0.7:24103: the id, kind 0x80 (IPv4), the address as a
// host-order u32 written little-endian, the port as u16.
const chord::node_info node_a = node(0x11, "10.0.0.7", 24103);
const bytes node_a_bytes = concat({id_bytes(0x11), {0x80, 0x07, 0x00, 0x00, 0x0A, 0x27, 0x5E}});
// Node 0x22 at 192.168.1.2:1.
const chord::node_info node_b = node(0x22, "192.168.1.2", 1);
const bytes node_b_bytes = concat({id_bytes(0x22), {0x80, 0x02, 0x01, 0xA8, 0xC0, 0x01, 0x00}});
// Node 0x33 at [::1]:258: kind 0x04 and the 16 address bytes in network order.
const chord::node_info node_c = node(0x33, "::1", 258);
const bytes node_c_bytes = concat({id_bytes(0x33), {0x04}, repeat(0, 15), {0x01}, {0x02, 0x01}});

// A stamp: seconds 5 and nanoseconds 300 (LEB128 AC 02), id 0x55, number 9.
const yvo::uuid stamp{{5, 300}, {0x55, 0, 0, 0}, 9};
const bytes stamp_bytes = concat({{0x05, 0xAC, 0x02}, id_bytes(0x55), {0x09}});
const bytes zero_stamp_bytes = concat({{0x00, 0x00}, repeat(0, 32), {0x00}});

// Predecessor, node, successor: three different nodes, so that any other
// order shows.
const chord::arc arc_abc{node_a, node_b, node_c};
const bytes arc_abc_bytes = concat({node_a_bytes, node_b_bytes, node_c_bytes});

const bytes content{'o', 'k'};

protocol::result sample_result()
{
    protocol::result result;
    result.error = serialization::make_error_code(serialization::error::inconsistent_result);
    result.content_buffers.emplace_back(content.data(), content.size());
    result.value = 0x0102;
    result.profile_name = "p";
    result.measurements.push_back({3, 1000});
    return result;
}

// Error 3 of the serialization category (id 10), content "ok", value 0x0102
// as 8 bytes, no stamp, profile "p" (u16 length), one measurement (label 3,
// value 1000 = E8 07).
const bytes result_bytes = concat({{0x03, 0x0A},
                                   {0x02, 'o', 'k'},
                                   {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                   zero_stamp_bytes,
                                   {0x01, 0x00, 'p'},
                                   {0x01, 0x03, 0xE8, 0x07}});

chord::chord_carrier_reply sample_reply()
{
    chord::chord_carrier_reply reply;
    reply.node = node_a;
    reply.uuid = stamp;
    reply.request_id = 200;
    reply.result = sample_result();
    return reply;
}

// Node, stamp, request index (200 = C8 01), result.
const bytes reply_bytes = concat({node_a_bytes, stamp_bytes, {0xC8, 0x01}, result_bytes});

const bytes payload_data{0x46, 0x00, 0x00, 0x2A};

chord::chord_carrier_request sample_request()
{
    chord::chord_carrier_request request;
    request.target = yvo::id{0x66, 0, 0, 0};
    request.request_id = 7;
    request.uuid = stamp;
    request.carrier_type = chord::carrier_type::transactional;
    request.marker = 1;
    request.payload = {5, payload_data.data(), payload_data.size()};
    return request;
}

// An all-zero node (zero id, IPv4 0.0.0.0 port 0), the target, request index
// 7, the stamp, carrier type 0x20 as u16, marker 1, payload encoding 5, length
// 4 and the bytes; no properties block.
const bytes request_bytes = concat({repeat(0, 32),
                                    {0x80, 0, 0, 0, 0, 0, 0},
                                    id_bytes(0x66),
                                    {0x07},
                                    stamp_bytes,
                                    {0x20, 0x00},
                                    {0x01},
                                    {0x05, 0x04},
                                    payload_data});

TEST(chord_golden_bytes, carrier_reply)
{
    EXPECT_EQ(encoded(chord::chord_message{sample_reply()}), concat({{0x0A}, reply_bytes}));

    chord::chord_carrier_reply decoded;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(reply_bytes, decoded, &consumed));
    EXPECT_EQ(consumed, reply_bytes.size());
    EXPECT_EQ(decoded.node, node_a);
    EXPECT_EQ(decoded.uuid, stamp);
    EXPECT_EQ(decoded.request_id, 200u);
    EXPECT_EQ(decoded.result.error,
              serialization::make_error_code(serialization::error::inconsistent_result));
    EXPECT_EQ(std::string_view(static_cast<const char *>(decoded.result.content.data()),
                               decoded.result.content.size()),
              "ok");
    EXPECT_EQ(decoded.result.value, 0x0102u);
    EXPECT_EQ(decoded.result.uuid, yvo::uuid{});
    EXPECT_EQ(decoded.result.profile_name, "p");
    ASSERT_EQ(decoded.result.measurements.size(), 1u);
    EXPECT_EQ(decoded.result.measurements[0], (perf::measurement{3, 1000}));
}

TEST(chord_golden_bytes, carrier_request)
{
    EXPECT_EQ(encoded(chord::chord_message{sample_request()}), concat({{0x08}, request_bytes}));

    chord::chord_carrier_request decoded;
    std::size_t consumed = 0;
    ASSERT_FALSE(decode_from(request_bytes, decoded, &consumed));
    EXPECT_EQ(consumed, request_bytes.size());
    EXPECT_EQ(decoded.target, (yvo::id{0x66, 0, 0, 0}));
    EXPECT_EQ(decoded.request_id, 7u);
    EXPECT_EQ(decoded.uuid, stamp);
    EXPECT_EQ(decoded.carrier_type, chord::carrier_type::transactional);
    EXPECT_EQ(decoded.marker, 1);
    EXPECT_EQ(decoded.payload.kind, 5u);
    EXPECT_EQ(bytes(decoded.payload.data, decoded.payload.data + decoded.payload.size), payload_data);
}

// The tag byte of every alternative the client sends or receives, with its
// body: the index is the wire tag.
TEST(chord_golden_bytes, tag_and_body_of_each_alternative)
{
    struct row
    {
        chord::chord_message message;
        bytes wire;
    };
    const row rows[] = {
        {chord::chord_request_timestamp{}, {0x01}},
        {chord::chord_request_config{}, {0x02}},
        {chord::chord_request_predecessor_changed{node_b}, concat({{0x03}, node_b_bytes})},
        {chord::chord_request_get_successor_of{{1, 2, 3, 4}}, concat({{0x04}, id_bytes(1, 2, 3, 4)})},
        {chord::chord_request_new_range{arc_abc, stamp}, concat({{0x05}, arc_abc_bytes, stamp_bytes})},
        {chord::chord_request_closest_preceding_finger{{9, 8, 7, 6}}, concat({{0x07}, id_bytes(9, 8, 7, 6)})},
        {sample_request(), concat({{0x08}, request_bytes})},
        {sample_reply(), concat({{0x0A}, reply_bytes})},
        {stamp, concat({{0x0C}, stamp_bytes})},
        {arc_abc, concat({{0x0D}, arc_abc_bytes})},
        {node_c, concat({{0x0E}, node_c_bytes})},
        {sample_result(), concat({{0x10}, result_bytes})},
    };
    for (const auto & r : rows) {
        EXPECT_EQ(encoded(r.message), r.wire) << r.message.index();
        chord::chord_message decoded;
        std::size_t consumed = 0;
        ASSERT_FALSE(decode_from(r.wire, decoded, &consumed)) << r.message.index();
        EXPECT_EQ(consumed, r.wire.size()) << r.message.index();
        EXPECT_EQ(decoded.index(), r.message.index());
    }

    // The decoded values, where the alternative compares.
    chord::chord_message decoded;
    ASSERT_FALSE(decode_from(concat({{0x0D}, arc_abc_bytes}), decoded));
    ASSERT_EQ(decoded.index(), 13u);
    EXPECT_EQ(std::get<chord::arc>(decoded), arc_abc);
    ASSERT_FALSE(decode_from(concat({{0x0C}, stamp_bytes}), decoded));
    EXPECT_EQ(std::get<yvo::uuid>(decoded), stamp);
    ASSERT_FALSE(decode_from(concat({{0x0E}, node_c_bytes}), decoded));
    EXPECT_EQ(std::get<chord::node_info>(decoded), node_c);
    ASSERT_FALSE(decode_from(concat({{0x05}, arc_abc_bytes, stamp_bytes}), decoded));
    EXPECT_EQ(std::get<chord::chord_request_new_range>(decoded).range, arc_abc);
    EXPECT_EQ(std::get<chord::chord_request_new_range>(decoded).uuid, stamp);
    ASSERT_FALSE(decode_from(concat({{0x04}, id_bytes(1, 2, 3, 4)}), decoded));
    EXPECT_EQ(std::get<chord::chord_request_get_successor_of>(decoded).id, (yvo::id{1, 2, 3, 4}));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
