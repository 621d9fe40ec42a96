#include "crypto/packet_cipher.hpp"
#include "errors/crypto_error.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>
#include <vector>

namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
using yvo::crypto::session_key;

const auto refused = make_error_code(yvo::crypto::error::authentication_failed);

struct keys
{
    session_key sender;
    session_key receiver;

    keys()
    {
        randombytes_buf(sender.tx.data(), sender.tx.size());
        receiver.rx = sender.tx;
        sender.valid = receiver.valid = true;
    }
};

bytes seal(session_key & key, const bytes & plain)
{
    yvo::buffer out;
    EXPECT_FALSE(yvo::crypto::cipher(out, key, {plain.data(), plain.size()}));
    return {out.begin(), out.end()};
}

boost::system::error_code open(session_key & key, const bytes & packet, bytes & plain)
{
    yvo::buffer out;
    auto ec = yvo::crypto::decipher(out, key, {packet.data(), packet.size()});
    plain.assign(out.begin(), out.end());
    return ec;
}

TEST(packet_cipher, one_byte_makes_a_65_byte_packet)
{
    keys k;
    const bytes packet = seal(k.sender, {0x5A});
    ASSERT_EQ(packet.size(), 65u);
    bytes plain;
    ASSERT_FALSE(open(k.receiver, packet, plain));
    EXPECT_EQ(plain, bytes{0x5A});
    EXPECT_EQ(open(k.receiver, bytes(packet.begin(), packet.begin() + 64), plain), refused);
}

TEST(packet_cipher, an_empty_plaintext_is_an_invalid_argument_and_keeps_the_nonce)
{
    keys k;
    const auto nonce = k.sender.nonce;
    yvo::buffer out;
    EXPECT_EQ(yvo::crypto::cipher(out, k.sender, {}),
              boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    EXPECT_EQ(k.sender.nonce, nonce);
}

TEST(packet_cipher, successive_packets_carry_successive_nonces)
{
    keys k;
    k.sender.nonce.fill(0);
    k.sender.nonce[0] = 0xFE;
    const bytes first = seal(k.sender, {1});
    const bytes second = seal(k.sender, {2});
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[1], 0x00);
    // The second nonce carries into the next byte, little-endian.
    EXPECT_EQ(second[0], 0x00);
    EXPECT_EQ(second[1], 0x01);
    for (std::size_t b = 2; b < 32; ++b)
        EXPECT_EQ(second[b], 0);
}

TEST(packet_cipher, every_flipped_bit_fails)
{
    keys k;
    const bytes packet = seal(k.sender, {1, 2, 3, 4, 5, 6, 7});
    for (std::size_t bit = 0; bit < packet.size() * 8; ++bit) {
        bytes damaged = packet;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        session_key fresh;
        fresh.rx = k.receiver.rx;
        bytes plain;
        EXPECT_EQ(open(fresh, damaged, plain), refused) << "bit " << bit;
    }
}

// Nonces only grow: a packet whose nonce is not above the last accepted one
// is a replay, even when it authenticates.
TEST(packet_cipher, a_nonce_not_above_the_last_accepted_is_refused)
{
    keys k;
    const bytes first = seal(k.sender, {1});
    const bytes second = seal(k.sender, {2});
    const bytes third = seal(k.sender, {3});
    bytes plain;
    ASSERT_FALSE(open(k.receiver, second, plain));
    EXPECT_EQ(open(k.receiver, second, plain), refused);
    EXPECT_EQ(open(k.receiver, first, plain), refused);
    ASSERT_FALSE(open(k.receiver, third, plain));
    EXPECT_EQ(plain, bytes{3});
}

TEST(session_key, wipe_clears_keys_nonces_and_validity)
{
    session_key key;
    key.rx.fill(1);
    key.tx.fill(2);
    key.nonce.fill(3);
    key.last_received_nonce.fill(4);
    key.received_any = key.valid = true;
    key.wipe();
    const session_key::bytes zero{};
    EXPECT_EQ(key.rx, zero);
    EXPECT_EQ(key.tx, zero);
    EXPECT_EQ(key.nonce, zero);
    EXPECT_EQ(key.last_received_nonce, zero);
    EXPECT_FALSE(key.valid);
    EXPECT_FALSE(key.received_any);
    EXPECT_FALSE(yvo::crypto::no_session_key().valid);
}

} // namespace YVO_FILE_ID
