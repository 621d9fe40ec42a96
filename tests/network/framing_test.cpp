#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/serialization_error.hpp"
#include "network/compression.hpp"
#include "network/framing.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/chord/chord_message_codec.hpp"

#include "frame_bytes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

namespace YVO_FILE_ID {

using yvo::protocol::compression_codec;
using yvo::test::bytes;
using yvo::test::gather;
using yvo::test::pattern;
namespace protocol = yvo::protocol;
namespace serialization = yvo::serialization;

const auto invalid_version = make_error_code(protocol::error::invalid_version);
const auto not_implemented = make_error_code(protocol::error::not_implemented);
const auto invalid_header = make_error_code(protocol::error::invalid_header);
const auto compression_error = make_error_code(protocol::error::compression_error);
const auto truncated = make_error_code(serialization::error::truncated_input);

bytes frame(compression_codec codec, const bytes & payload)
{
    yvo::network::scratch_buffers scratch;
    serialization::message_buffer_list out;
    const auto ec = protocol::detail::marshal_to_buffers_list(
        scratch, out, codec, boost::asio::const_buffer{payload.data(), payload.size()});
    EXPECT_FALSE(ec) << ec.message();
    return gather(out);
}

// The body of a version-49 frame restored, or the error of reading it.
boost::system::error_code unframe(const bytes & framed, bytes & body, std::uint8_t & codec)
{
    serialization::read_view input{framed.data(), framed.size()};
    std::uint16_t version = 0;
    if (auto ec = protocol::versioned_codec<boost::asio::const_buffer>::check_version(input, version))
        return ec;
    EXPECT_EQ(version, 49);
    yvo::buffer out;
    if (auto ec = protocol::detail::read_header_and_decompress(input, out, codec)) return ec;
    EXPECT_TRUE(input.empty());
    body.assign(out.begin(), out.end());
    return {};
}

// A byte string's body: its LEB128 length, then the bytes.
bytes byte_string_body(const bytes & payload)
{
    serialization::message_buffer_list list;
    bytes area(16);
    serialization::scratch_view cursor{area.data(), area.size()};
    serialization::codec<boost::asio::const_buffer>::encode(
        list, cursor, boost::asio::const_buffer{payload.data(), payload.size()});
    return gather(list);
}

TEST(framing, three_bytes_without_compression)
{
    const bytes framed = frame(compression_codec::none, {'a', 'b', 'c'});
    EXPECT_EQ(framed, (bytes{0x27, 0x5E, 0x30, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x61, 0x62, 0x63}));
}

TEST(framing, lz4_sends_short_bodies_raw)
{
    // 1021 payload bytes and a two-byte length make a 1023-byte body.
    const bytes payload = pattern(1021);
    const bytes framed = frame(compression_codec::lz4, payload);
    const bytes body = byte_string_body(payload);
    ASSERT_EQ(body.size(), 1023u);
    const bytes header{0x27, 0x5E, 0x31, 0x00, 0x01, 0x02, 0xFF, 0x07, 0xFF, 0x07};
    ASSERT_EQ(framed.size(), header.size() + body.size());
    EXPECT_EQ(bytes(framed.begin(), framed.begin() + 10), header);
    EXPECT_EQ(bytes(framed.begin() + 10, framed.end()), body);
}

TEST(framing, lz4_compresses_bodies_from_1024_bytes)
{
    const bytes payload = pattern(1022);
    const bytes framed = frame(compression_codec::lz4, payload);
    bytes body;
    std::uint8_t codec = 0;
    ASSERT_FALSE(unframe(framed, body, codec));
    EXPECT_EQ(codec, 2);
    EXPECT_EQ(body, byte_string_body(payload));
    EXPECT_LT(framed.size(), 1024u);
}

TEST(framing, zstd_compresses_even_one_byte)
{
    const bytes framed = frame(compression_codec::zstd, {0x42});
    // Header: version 1, codec 3, compressed size, uncompressed size 2.
    ASSERT_GT(framed.size(), 12u);
    EXPECT_EQ(framed[4], 1);
    EXPECT_EQ(framed[5], 3);
    EXPECT_EQ(framed[7], 2);
    EXPECT_EQ(bytes(framed.begin() + 8, framed.begin() + 12), (bytes{0x28, 0xB5, 0x2F, 0xFD}));
    bytes body;
    std::uint8_t codec = 0;
    ASSERT_FALSE(unframe(framed, body, codec));
    EXPECT_EQ(body, (bytes{0x01, 0x42}));
}

TEST(framing, every_codec_round_trips_byte_strings_and_chord_messages)
{
    const yvo::chord::chord_message message = yvo::chord::chord_request_ping{};
    for (const auto codec : {compression_codec::lz4, compression_codec::zstd, compression_codec::stored}) {
        for (const std::size_t size : {0u, 1u, 1000u, 5000u, 300000u}) {
            const bytes payload = pattern(size, 13);
            bytes body;
            std::uint8_t read_codec = 0;
            ASSERT_FALSE(unframe(frame(codec, payload), body, read_codec));
            EXPECT_EQ(read_codec, static_cast<std::uint8_t>(codec));
            EXPECT_EQ(body, byte_string_body(payload)) << int(codec) << " " << size;
        }
        yvo::network::scratch_buffers scratch;
        serialization::message_buffer_list out;
        ASSERT_FALSE(protocol::detail::marshal_to_buffers_list(scratch, out, codec, message));
        bytes body;
        std::uint8_t read_codec = 0;
        ASSERT_FALSE(unframe(gather(out), body, read_codec));
        EXPECT_EQ(body, bytes{0x00});
    }
    yvo::network::scratch_buffers scratch;
    serialization::message_buffer_list out;
    ASSERT_FALSE(protocol::detail::marshal_to_buffers_list(scratch, out, compression_codec::none, message));
    EXPECT_EQ(gather(out), (bytes{0x27, 0x5E, 0x30, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x00}));
}

TEST(framing, an_unknown_codec_frames_nothing)
{
    yvo::network::scratch_buffers scratch;
    serialization::message_buffer_list out;
    const bytes payload{1, 2, 3};
    EXPECT_EQ(
        protocol::detail::marshal_to_buffers_list(scratch, out, static_cast<compression_codec>(5),
                                                  boost::asio::const_buffer{payload.data(), payload.size()}),
        not_implemented);
    EXPECT_TRUE(out.empty());
}

TEST(compression, lz4_makes_one_chunk_per_range)
{
    const bytes first = pattern(700, 3), second = pattern(500, 5), third = pattern(900, 11);
    protocol::detail::body_list body;
    for (const bytes * range : {&first, &second, &third})
        body.push_back({range->data(), range->size()});
    protocol::compression_header header;
    header.codec = 2;
    yvo::buffer compressed;
    ASSERT_FALSE(protocol::detail::compress(compressed, header, body));
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.uncompressed_size, 2100u);
    EXPECT_EQ(header.compressed_size, compressed.size());
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < compressed.size(); ++chunks) {
        ASSERT_LE(at + 4, compressed.size());
        const std::uint32_t length = compressed.data()[at] | compressed.data()[at + 1] << 8 |
                                     compressed.data()[at + 2] << 16 | compressed.data()[at + 3] << 24;
        at += 4 + length;
        ASSERT_LE(at, compressed.size());
    }
    EXPECT_EQ(chunks, 3u);
    yvo::buffer restored;
    ASSERT_FALSE(protocol::detail::decompress(restored, header, compressed.view()));
    bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    joined.insert(joined.end(), third.begin(), third.end());
    EXPECT_EQ(bytes(restored.begin(), restored.end()), joined);
}

struct prefix_case
{
    const char * name;
    bytes input;
    boost::system::error_code expected;
    std::uint16_t version;
};

TEST(framing, prefix_check)
{
    const prefix_case cases[] = {
        {"version 48", {0x27, 0x5E, 0x30, 0x00, 0x01}, {}, 48},
        {"version 49", {0x27, 0x5E, 0x31, 0x00, 0x01}, {}, 49},
        {"four bytes in all", {0x27, 0x5E, 0x30, 0x00}, invalid_header, 0},
        {"wrong magic", {0x28, 0x5E, 0x30, 0x00, 0x01}, invalid_header, 0},
        {"version 50 and eight bytes", {0x27, 0x5E, 0x32, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, invalid_version, 50},
        {"version 50 and seven bytes", {0x27, 0x5E, 0x32, 0x00, 1, 2, 3, 4, 5, 6, 7}, invalid_header, 50},
        {"version 50 and minus eight",
         {0x27, 0x5E, 0x32, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         invalid_header,
         50},
        {"version 19", {0x27, 0x5E, 0x13, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, invalid_header, 19},
        {"version 20", {0x27, 0x5E, 0x14, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, invalid_version, 20},
        {"version 256", {0x27, 0x5E, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, invalid_header, 256},
    };
    for (const auto & c : cases) {
        serialization::read_view input{c.input.data(), c.input.size()};
        std::uint16_t version = 77;
        EXPECT_EQ(protocol::versioned_codec<yvo::chord::chord_message>::check_version(input, version),
                  c.expected)
            << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
}

struct header_case
{
    const char * name;
    bytes input;
    boost::system::error_code expected;
};

TEST(compression_header, read_checks_in_order)
{
    const header_case cases[] = {
        {"good", {1, 2, 5, 9}, {}},
        {"version 2", {2, 2, 5, 9}, invalid_version},
        {"codec 1", {1, 1, 5, 9}, not_implemented},
        {"codec 5", {1, 5, 5, 9}, not_implemented},
        {"zero uncompressed size", {1, 3, 5, 0}, invalid_header},
        {"zero compressed size", {1, 3, 0, 5}, invalid_header},
        {"ends inside the sizes", {1, 3, 0x85}, truncated},
        {"one byte", {1}, truncated},
        {"version 2 and truncated", {2, 2, 5}, truncated},
        {"ten-byte LEB128 announcing more",
         {1, 2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x01, 1},
         truncated},
    };
    for (const auto & c : cases) {
        serialization::read_view input{c.input.data(), c.input.size()};
        protocol::compression_header header;
        EXPECT_EQ(protocol::detail::read_header(input, header), c.expected) << c.name;
    }
}

TEST(compression_header, peek_gives_header_and_data_size)
{
    const bytes input{1, 3, 0xAC, 0x02, 0x90, 0x4E, 0xEE};
    std::uint64_t size = 0;
    ASSERT_FALSE(protocol::detail::peek_compressed_size({input.data(), input.size()}, size));
    EXPECT_EQ(size, 6u + 300u);
    const bytes cut{1, 3, 0xAC};
    EXPECT_EQ(protocol::detail::peek_compressed_size({cut.data(), cut.size()}, size), truncated);
    const bytes huge{1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1};
    EXPECT_EQ(protocol::detail::peek_compressed_size({huge.data(), huge.size()}, size), truncated);
}

protocol::compression_header header_of(std::uint8_t codec, std::uint64_t compressed,
                                       std::uint64_t uncompressed)
{
    protocol::compression_header header;
    header.version = 1;
    header.codec = codec;
    header.compressed_size = compressed;
    header.uncompressed_size = uncompressed;
    return header;
}

TEST(compression, decompress_refuses_damaged_data)
{
    const bytes data = pattern(40);
    const yvo::slice view{data.data(), data.size()};
    const yvo::slice short_view{data.data(), 3};
    yvo::buffer out;
    struct decompress_case
    {
        const char * name;
        protocol::compression_header header;
        yvo::slice data;
        boost::system::error_code expected;
    };
    const decompress_case cases[] = {
        {"data longer than announced", header_of(4, 39, 40), view, truncated},
        {"data shorter than announced", header_of(4, 41, 41), view, truncated},
        {"stored sizes differ", header_of(4, 40, 41), view, invalid_header},
        {"short lz4 sizes differ", header_of(2, 40, 41), view, invalid_header},
        {"zstd garbage", header_of(3, 40, 40), view, compression_error},
        {"lz4 chunk longer than the data", header_of(2, 40, 2000), view, compression_error},
        {"lz4 too short for its declared size", header_of(2, 3, 2000), short_view, compression_error},
        {"header version 2", protocol::compression_header{2, 4, 40, 40}, view, invalid_version},
        {"codec 9", header_of(9, 40, 40), view, not_implemented},
    };
    for (const auto & c : cases)
        EXPECT_EQ(protocol::detail::decompress(out, c.header, c.data), c.expected) << c.name;
}

TEST(compression, lz4_ending_inside_a_chunk_length_is_truncated)
{
    const bytes payload = pattern(1500);
    protocol::detail::body_list body{{payload.data(), payload.size()}};
    auto header = header_of(2, 0, 0);
    yvo::buffer compressed;
    ASSERT_FALSE(protocol::detail::compress(compressed, header, body));
    bytes data(compressed.data(), compressed.data() + compressed.size());
    data.insert(data.end(), {0x10, 0x00});
    header.compressed_size = data.size();
    header.uncompressed_size += 1;
    yvo::buffer out;
    EXPECT_EQ(protocol::detail::decompress(out, header, {data.data(), data.size()}), truncated);
}

TEST(compression, lz4_restoring_fewer_bytes_than_announced_fails)
{
    const bytes payload = pattern(1500);
    protocol::detail::body_list body{{payload.data(), payload.size()}};
    auto header = header_of(2, 0, 0);
    yvo::buffer compressed;
    ASSERT_FALSE(protocol::detail::compress(compressed, header, body));
    header.uncompressed_size += 1;
    yvo::buffer out;
    EXPECT_EQ(protocol::detail::decompress(out, header, compressed.view()), compression_error);
}

// A peer's declared size is checked before anything is allocated for it.
TEST(compression, a_declared_size_above_the_limit_is_refused_before_allocating)
{
    const bytes data = pattern(16);
    yvo::buffer out;
    const auto too_large = yvo::network::make_error_code(yvo::network::error::input_buffer_too_small);
    for (const std::uint8_t codec : {2, 3, 4}) {
        EXPECT_EQ(protocol::detail::decompress(out, header_of(codec, 16, std::uint64_t{1} << 62),
                                               {data.data(), data.size()}),
                  too_large);
        EXPECT_EQ(
            protocol::detail::decompress(out, header_of(codec, 16, 1000), {data.data(), data.size()}, 999),
            too_large);
    }
    EXPECT_TRUE(out.empty());
}

// Below the limit, a declared size is believed only as far as the data could
// restore to it: a zstd frame of 12 bytes (one empty block) declaring 128 MiB,
// and 16 bytes of LZ4 stream declaring 100 MiB, are refused before the output
// is sized.
TEST(compression, a_declared_size_the_data_cannot_hold_is_refused_before_allocating)
{
    const bytes lying_zstd{0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00};
    const bytes lz4 = pattern(16);
    yvo::buffer out;
    EXPECT_EQ(protocol::detail::decompress(out, header_of(3, lying_zstd.size(), std::uint64_t{128} << 20),
                                           {lying_zstd.data(), lying_zstd.size()}),
              compression_error);
    EXPECT_EQ(protocol::detail::decompress(out, header_of(2, lz4.size(), std::uint64_t{100} << 20),
                                           {lz4.data(), lz4.size()}),
              compression_error);
    EXPECT_TRUE(out.empty());
}

} // namespace YVO_FILE_ID
