#include "serialization/chord/carrier_codec.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

const bytes payload_bytes{0x73, 0x00, 0x01, 0xAA};

chord::chord_carrier_request sample_request()
{
    chord::chord_carrier_request request;
    request.target = yvo::id{0x11, 0, 0, 0};
    request.request_id = 0;
    request.carrier_type = chord::carrier_type::none;
    request.marker = 1;
    request.payload = {2, payload_bytes.data(), payload_bytes.size()};
    request.properties_version = 1;
    return request;
}

const bytes empty_node = concat({repeat(0, 32), {0x80, 0, 0, 0, 0, 0, 0}});
const bytes zero_uuid = concat({{0, 0}, repeat(0, 32), {0}});
const bytes target_bytes = concat({{0x11}, repeat(0, 31)});

TEST(carrier_request_codec, without_properties)
{
    const auto wire = encoded(sample_request());
    EXPECT_EQ(wire, concat({empty_node,
                            target_bytes,
                            {0x00},
                            zero_uuid,
                            {0x00, 0x00},
                            {0x01},
                            {0x02, 0x04},
                            payload_bytes}));

    chord::chord_carrier_request decoded;
    decoded.properties = {{"stale", "x"}};
    decoded.properties_version = 9;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::chord_carrier_request>::decode(view, decoded));
    EXPECT_TRUE(view.empty());
    EXPECT_EQ(decoded.properties_version, 0);
    EXPECT_TRUE(decoded.properties.empty());
    EXPECT_EQ(decoded.target, sample_request().target);
    EXPECT_EQ(decoded.marker, 1);
    EXPECT_EQ(decoded.payload.kind, 2u);
    EXPECT_EQ(decoded.payload.data, wire.data() + wire.size() - payload_bytes.size());
    EXPECT_EQ(decoded.payload.size, payload_bytes.size());
}

// A payload in runs travels as the one run of the same bytes does.
TEST(carrier_request_codec, a_payload_in_runs_is_written_run_after_run)
{
    const boost::asio::const_buffer runs[] = {{payload_bytes.data(), 1}, {payload_bytes.data() + 1, 3}};
    auto request = sample_request();
    request.payload.runs = runs;
    request.payload.run_count = 2;
    EXPECT_EQ(encoded(request), encoded(sample_request()));
}

TEST(carrier_request_codec, with_one_property)
{
    auto request = sample_request();
    request.carrier_type = chord::carrier_type::has_properties;
    request.properties = {{"k", "v"}};
    const auto wire = encoded(request);
    const bytes tail{0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x6B, 0x01, 0x00, 0x76};
    ASSERT_GT(wire.size(), tail.size());
    EXPECT_EQ(bytes(wire.end() - static_cast<std::ptrdiff_t>(tail.size()), wire.end()), tail);

    chord::chord_carrier_request decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::chord_carrier_request>::decode(view, decoded));
    EXPECT_EQ(decoded.properties_version, 1);
    EXPECT_EQ(decoded.properties, request.properties);
}

// A batch of many requests keeps each one's properties as their bytes: they
// travel as the map of the same pairs does, and the worst case counts no
// scratch for them.
TEST(carrier_request_codec, properties_encoded_beforehand_travel_as_their_map)
{
    const chord::request_properties properties{{"k", "v"}};
    const bytes block{0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x6B, 0x01, 0x00, 0x76};
    ASSERT_EQ(codec<chord::chord_carrier_request>::properties_size(properties), block.size());
    bytes written(block.size(), 0xEE);
    codec<chord::chord_carrier_request>::write_properties(written.data(), 1, properties);
    EXPECT_EQ(written, block);

    auto request = sample_request();
    request.carrier_type = chord::carrier_type::has_properties;
    request.encoded_properties = {written.data(), written.size()};
    auto mapped = request;
    mapped.encoded_properties = {};
    mapped.properties = properties;
    EXPECT_EQ(encoded(request), encoded(mapped));

    std::size_t pieces = 0, scratch = 0;
    codec<chord::chord_carrier_request>::required(pieces, scratch, request);
    EXPECT_EQ(pieces, 3u);
    EXPECT_EQ(scratch, 173u);

    chord::chord_carrier_request decoded;
    const auto wire = encoded(request);
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::chord_carrier_request>::decode(view, decoded));
    EXPECT_EQ(decoded.properties, properties);
    EXPECT_EQ(decoded.encoded_properties.size(), 0u);
}

bytes with_properties_block(const bytes & block)
{
    return concat({empty_node, target_bytes, {0x00}, zero_uuid, {0x40, 0x00}, {0x01}, {0x02, 0x00}, block});
}

bytes properties_block(std::uint16_t version, std::uint16_t count, std::uint16_t present)
{
    bytes block{static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
                static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (std::uint16_t i = 0; i < present; ++i) {
        const auto key = std::to_string(i);
        block.insert(block.end(), {static_cast<std::uint8_t>(key.size()), 0});
        block.insert(block.end(), key.begin(), key.end());
        block.insert(block.end(), {0x00, 0x00});
    }
    return block;
}

TEST(carrier_request_codec, properties_limits)
{
    struct limit_case
    {
        bytes wire;
        bool ok;
    };
    for (const auto & [wire, ok] : {
             limit_case{with_properties_block(properties_block(1, 256, 256)), true},
             limit_case{with_properties_block(properties_block(1, 257, 257)), false},
             limit_case{with_properties_block(properties_block(2, 1, 1)), false},
         }) {
        chord::chord_carrier_request decoded;
        auto view = view_of(wire);
        const auto ec = codec<chord::chord_carrier_request>::decode(view, decoded);
        if (ok) {
            EXPECT_FALSE(ec);
            EXPECT_EQ(decoded.properties.size(), 256u);
        } else {
            EXPECT_EQ(ec, error::unsupported);
        }
    }
}

TEST(carrier_request_codec, duplicate_keys_keep_the_first_value)
{
    const auto wire = with_properties_block(
        {0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 'k', 0x01, 0x00, 'a', 0x01, 0x00, 'k', 0x01, 0x00, 'b'});
    chord::chord_carrier_request decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::chord_carrier_request>::decode(view, decoded));
    EXPECT_EQ(decoded.properties, (chord::request_properties{{"k", "a"}}));
}

TEST(carrier_request_codec, payload_longer_than_the_input)
{
    auto wire = encoded(sample_request());
    wire.pop_back();
    chord::chord_carrier_request decoded;
    auto view = view_of(wire);
    EXPECT_EQ(codec<chord::chord_carrier_request>::decode(view, decoded), error::truncated_input);
}

TEST(carrier_request_codec, worst_case_sizes)
{
    auto request = sample_request();
    std::size_t pieces = 0, scratch = 0;
    codec<chord::chord_carrier_request>::required(pieces, scratch, request);
    EXPECT_EQ(pieces, 2u);
    EXPECT_EQ(scratch, 173u);

    request.carrier_type = chord::carrier_type::has_properties;
    request.properties = {{"key", "value"}, {std::string(70000, 'x'), ""}};
    pieces = 0;
    scratch = 0;
    codec<chord::chord_carrier_request>::required(pieces, scratch, request);
    EXPECT_EQ(pieces, 3u);
    EXPECT_EQ(scratch, 173u + 4u + (2 + 3 + 2 + 5) + (2 + 65535 + 2 + 0));

    // The encoding fits a scratch area of exactly that size.
    std::vector<std::uint8_t> area(scratch);
    serialization::scratch_view view{area.data(), area.size()};
    serialization::message_buffer_list list;
    codec<chord::chord_carrier_request>::encode(list, view, request);
    EXPECT_LE(list.size(), pieces);
}

TEST(carrier_reply_codec, round_trip)
{
    chord::chord_carrier_reply reply;
    reply.request_id = 300;
    reply.result.value = 5;
    const auto wire = encoded(reply);
    EXPECT_EQ(wire.size(), 39u + 35u + 2u + 49u);
    chord::chord_carrier_reply decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<chord::chord_carrier_reply>::decode(view, decoded));
    EXPECT_EQ(decoded.request_id, 300u);
    EXPECT_EQ(decoded.result.value, 5u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
