// The handshake messages at the byte level: the request is opened, and the
// reply built, with the box primitives directly at the documented offsets
// (sealed identity block at 0, nonce at 176, boxed exchange key at 200), never
// through the client's own message writer or reader. The test node shares
// that code, so a layout both sides got wrong in the same way shows only here.

#include "auth/key_exchange.hpp"
#include "auth/server_info.hpp"
#include "errors/crypto_error.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;

using message = std::array<std::uint8_t, 248>;

// A cluster's box key pair, a user's, and the client side that holds the
// user's keys and knows the cluster's public key.
struct handshake_parties
{
    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> cluster_public{};
    std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> cluster_secret{};
    crypto::key_pair user;
    auth::key_exchange<auth::client_peer> client;
    auth::server_info server;
    // The key-exchange pair of the connection under test.
    auth::connection_exchange_keys exchange;
    // The node's key-exchange pair.
    std::array<std::uint8_t, crypto_kx_PUBLICKEYBYTES> node_public{};
    std::array<std::uint8_t, crypto_kx_SECRETKEYBYTES> node_secret{};

    handshake_parties()
    {
        EXPECT_EQ(sodium_init() >= 0, true);
        crypto_box_keypair(cluster_public.data(), cluster_secret.data());
        crypto_kx_keypair(node_public.data(), node_secret.data());
        user.generate();
        client.user_name = "alice";
        EXPECT_FALSE(client.user_keys.load_private_key(user.ascii_private_key()));
        crypto::key_pair cluster_keys;
        EXPECT_FALSE(cluster_keys.load_public_key(cluster_public.data(), cluster_public.size()));
        EXPECT_FALSE(server.set_public_key(cluster_keys.ascii_public_key()));
    }

    // A node's reply: an identity block holding `text` at byte 8 (its length
    // at byte 7), sealed to the user's key; a nonce at 176; the node's
    // key-exchange public key boxed from the cluster's secret key at 200.
    message reply(const std::string & text)
    {
        std::array<std::uint8_t, 128> block{};
        randombytes_buf(block.data(), block.size());
        block[7] = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), block.begin() + 8);
        message out{};
        EXPECT_EQ(crypto_box_seal(out.data(), block.data(), block.size(), user.public_key.data()), 0);
        randombytes_buf(out.data() + 176, 24);
        EXPECT_EQ(crypto_box_easy(out.data() + 200, node_public.data(), 32, out.data() + 176,
                                  user.public_key.data(), cluster_secret.data()),
                  0);
        return out;
    }
};

TEST(handshake_layout, request_seals_the_name_at_0_and_boxes_the_exchange_key_at_200)
{
    handshake_parties parties;
    auth::handshake_message request{};
    ASSERT_FALSE(parties.client.make_request(parties.server, parties.exchange, request));

    std::array<std::uint8_t, 128> block{};
    ASSERT_EQ(crypto_box_seal_open(block.data(), request.data(), 176, parties.cluster_public.data(),
                                   parties.cluster_secret.data()),
              0);
    EXPECT_EQ(block[7], 5);
    EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 13), "alice");

    std::array<std::uint8_t, 32> exchange_key{};
    ASSERT_EQ(crypto_box_open_easy(exchange_key.data(), request.data() + 200, 48, request.data() + 176,
                                   parties.user.public_key.data(), parties.cluster_secret.data()),
              0);
    EXPECT_TRUE(
        std::equal(exchange_key.begin(), exchange_key.end(), parties.exchange.pair().public_key.data()));
}

TEST(handshake_layout, reply_built_at_the_offsets_gives_the_session_keys)
{
    handshake_parties parties;
    // The acknowledgement text is the system's 12-byte setting, by default
    // "kestrune.sys".
    const message reply = parties.reply("kestrune.sys");

    crypto::session_key key;
    const auto [error, text] = parties.client.generate_session_key(
        key, parties.exchange, parties.server, boost::asio::const_buffer{reply.data(), reply.size()});
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(text, "kestrune.sys");
    EXPECT_TRUE(key.valid);

    // The node's side of the exchange gives the same keys, roles swapped.
    std::array<std::uint8_t, 32> node_rx{}, node_tx{};
    ASSERT_EQ(crypto_kx_server_session_keys(node_rx.data(), node_tx.data(), parties.node_public.data(),
                                            parties.node_secret.data(),
                                            parties.exchange.pair().public_key.data()),
              0);
    EXPECT_EQ(key.rx, node_tx);
    EXPECT_EQ(key.tx, node_rx);
}

TEST(handshake_layout, a_reply_with_its_fields_moved_is_refused)
{
    handshake_parties parties;
    const message good = parties.reply("kestrune.sys");

    // The boxed key before the nonce instead of after it.
    message swapped{};
    std::copy(good.begin(), good.begin() + 176, swapped.begin());
    std::copy(good.begin() + 200, good.end(), swapped.begin() + 176);
    std::copy(good.begin() + 176, good.begin() + 200, swapped.begin() + 224);
    crypto::session_key key;
    EXPECT_EQ(std::get<0>(parties.client.generate_session_key(
                  key, parties.exchange, parties.server,
                  boost::asio::const_buffer{swapped.data(), swapped.size()})),
              make_error_code(crypto::error::authentication_failed));
    EXPECT_FALSE(key.valid);

    // Another acknowledgement text.
    const message other = parties.reply("kestrune.sy_");
    EXPECT_EQ(
        std::get<0>(parties.client.generate_session_key(
            key, parties.exchange, parties.server, boost::asio::const_buffer{other.data(), other.size()})),
        make_error_code(crypto::error::authentication_failed));
}

} // namespace YVO_FILE_ID
