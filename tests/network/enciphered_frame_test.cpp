#include "crypto/packet_cipher.hpp"
#include "errors/crypto_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/serialization_error.hpp"
#include "network/decipher_packet.hpp"
#include "network/framing.hpp"

#include "frame_bytes.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

namespace YVO_FILE_ID {

using yvo::protocol::compression_codec;
using yvo::test::bytes;
using yvo::test::gather;
using yvo::test::pattern;
namespace protocol = yvo::protocol;
namespace serialization = yvo::serialization;

// A sender's and a receiver's view of one channel: what one sends with tx the
// other opens with rx.
struct channel
{
    yvo::crypto::session_key sender;
    yvo::crypto::session_key receiver;

    channel()
    {
        randombytes_buf(sender.tx.data(), sender.tx.size());
        receiver.rx = sender.tx;
        randombytes_buf(sender.nonce.data(), sender.nonce.size());
        sender.valid = receiver.valid = true;
    }
};

bytes encipher(channel & c, compression_codec codec, const bytes & payload,
               boost::system::error_code * error = nullptr)
{
    yvo::network::scratch_buffers scratch;
    serialization::message_buffer_list out;
    const auto ec = protocol::inplace_marshal_cipher(
        scratch, out, c.sender, codec, boost::asio::const_buffer{payload.data(), payload.size()});
    if (error != nullptr)
        *error = ec;
    else
        EXPECT_FALSE(ec) << ec.message();
    return gather(out);
}

boost::system::error_code open(channel & c, const bytes & framed, bytes & body, std::uint8_t & codec)
{
    yvo::buffer out, scratch;
    boost::asio::const_buffer message{framed.data(), framed.size()};
    auto ec = protocol::decipher_packet(out, scratch, message, c.receiver, codec);
    if (!ec) {
        EXPECT_EQ(message.size(), 0u);
        body.assign(out.begin(), out.end());
    }
    return ec;
}

bytes byte_string(const bytes & payload)
{
    bytes out;
    std::uint64_t length = payload.size();
    do {
        out.push_back(static_cast<std::uint8_t>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0)));
        length >>= 7;
    } while (length != 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST(enciphered_frame, round_trips_with_every_compressing_codec)
{
    for (const auto codec : {compression_codec::stored, compression_codec::lz4, compression_codec::zstd}) {
        channel c;
        for (const std::size_t size : {0u, 5u, 2000u, 70000u}) {
            const bytes payload = pattern(size, 17);
            const bytes framed = encipher(c, codec, payload);
            // A version-48 frame around a byte string holding the packet.
            ASSERT_GT(framed.size(), 12u + 64u);
            EXPECT_EQ(bytes(framed.begin(), framed.begin() + 4), (bytes{0x27, 0x5E, 0x30, 0x00}));
            bytes body;
            std::uint8_t read_codec = 0;
            ASSERT_FALSE(open(c, framed, body, read_codec)) << int(codec) << " " << size;
            EXPECT_EQ(read_codec, static_cast<std::uint8_t>(codec));
            EXPECT_EQ(body, byte_string(payload));
        }
    }
}

TEST(enciphered_frame, codec_none_is_refused_and_nothing_is_framed)
{
    channel c;
    const auto nonce_before = c.sender.nonce;
    boost::system::error_code ec;
    EXPECT_TRUE(encipher(c, compression_codec::none, {1, 2, 3}, &ec).empty());
    EXPECT_EQ(ec, make_error_code(protocol::error::not_implemented));
    EXPECT_EQ(c.sender.nonce, nonce_before);
}

TEST(enciphered_frame, first_packet_carries_the_starting_nonce_plus_one)
{
    channel c;
    auto expected = c.sender.nonce;
    sodium_increment(expected.data(), expected.size());
    const bytes framed = encipher(c, compression_codec::stored, {9});
    // Prefix, uint64 length, one-byte LEB128 packet length, then the nonce.
    EXPECT_EQ(bytes(framed.begin() + 13, framed.begin() + 45), bytes(expected.begin(), expected.end()));
}

TEST(enciphered_frame, a_replayed_or_damaged_packet_is_refused)
{
    channel c;
    const bytes first = encipher(c, compression_codec::stored, {1});
    const bytes second = encipher(c, compression_codec::stored, {2});
    bytes body;
    std::uint8_t codec = 0;
    ASSERT_FALSE(open(c, second, body, codec));
    const auto refused = make_error_code(yvo::crypto::error::authentication_failed);
    EXPECT_EQ(open(c, first, body, codec), refused);
    EXPECT_EQ(open(c, second, body, codec), refused);
    const bytes third = encipher(c, compression_codec::stored, {3});
    bytes damaged = third;
    damaged.back() ^= 1;
    EXPECT_EQ(open(c, damaged, body, codec), refused);
    ASSERT_FALSE(open(c, third, body, codec));
    EXPECT_EQ(body, (bytes{1, 3}));
}

// The plaintext inside the packet, written by hand from the layout: header
// version 1, the codec byte, LEB128 compressed and uncompressed sizes, then
// the data (here the body itself: the byte string 03 AA BB CC). Opened with
// the cipher alone, not with the frame reader that shares the writer's code.
TEST(enciphered_frame, the_packet_holds_the_compression_header_and_the_body)
{
    struct row
    {
        compression_codec codec;
        bytes plaintext;
    };
    const row rows[] = {
        {compression_codec::stored, {0x01, 0x04, 0x04, 0x04, 0x03, 0xAA, 0xBB, 0xCC}},
        // Below 1024 bytes LZ4 sends the body unchanged, codec byte 2.
        {compression_codec::lz4, {0x01, 0x02, 0x04, 0x04, 0x03, 0xAA, 0xBB, 0xCC}},
    };
    for (const auto & r : rows) {
        channel c;
        const bytes framed = encipher(c, r.codec, {0xAA, 0xBB, 0xCC});
        // Prefix, version 48; rest length 73 = the LEB128 length byte 0x48
        // and the 72-byte packet (8 plaintext bytes, nonce and tag 64).
        ASSERT_EQ(framed.size(), 12u + 1u + 72u);
        EXPECT_EQ(bytes(framed.begin(), framed.begin() + 13),
                  (bytes{0x27, 0x5E, 0x30, 0x00, 0x49, 0, 0, 0, 0, 0, 0, 0, 0x48}));
        yvo::buffer plaintext;
        ASSERT_FALSE(yvo::crypto::decipher(
            plaintext, c.receiver, boost::asio::const_buffer{framed.data() + 13, framed.size() - 13}));
        EXPECT_EQ(bytes(plaintext.begin(), plaintext.end()), r.plaintext) << static_cast<int>(r.codec);
    }
}

TEST(decipher_packet, version_49_passes_through_unchanged)
{
    channel c;
    yvo::network::scratch_buffers scratch;
    serialization::message_buffer_list out;
    const bytes payload = pattern(3000);
    ASSERT_FALSE(protocol::detail::marshal_to_buffers_list(
        scratch, out, compression_codec::lz4, boost::asio::const_buffer{payload.data(), payload.size()}));
    bytes body;
    std::uint8_t codec = 0;
    ASSERT_FALSE(open(c, gather(out), body, codec));
    EXPECT_EQ(codec, 2);
    EXPECT_EQ(body, byte_string(payload));
}

TEST(decipher_packet, refuses_malformed_frames)
{
    channel c;
    const auto truncated = make_error_code(serialization::error::truncated_input);
    const auto invalid_header = make_error_code(protocol::error::invalid_header);
    struct frame_case
    {
        const char * name;
        bytes input;
        boost::system::error_code expected;
    };
    const frame_case cases[] = {
        {"short", {0x27, 0x5E, 0x30, 0x00}, invalid_header},
        {"zero length", {0x27, 0x5E, 0x30, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, invalid_header},
        {"length beyond the data", {0x27, 0x5E, 0x30, 0x00, 9, 0, 0, 0, 0, 0, 0, 0, 1}, truncated},
        {"packet length beyond the frame",
         {0x27, 0x5E, 0x30, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 5, 1, 1, 1},
         truncated},
        {"cut inside the length", {0x27, 0x5E, 0x30, 0x00, 1, 0, 0}, truncated},
        {"packet too short",
         {0x27, 0x5E, 0x30, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 1, 7},
         make_error_code(yvo::crypto::error::authentication_failed)},
        {"version 49 body without a byte string", {0x27, 0x5E, 0x31, 0x00, 1, 4, 1, 1, 0x05}, truncated},
        {"version 50",
         {0x27, 0x5E, 0x32, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
         make_error_code(protocol::error::invalid_version)},
    };
    for (const auto & fc : cases) {
        bytes body;
        std::uint8_t codec = 0;
        EXPECT_EQ(open(c, fc.input, body, codec), fc.expected) << fc.name;
    }
}

} // namespace YVO_FILE_ID
