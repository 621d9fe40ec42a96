#include "auth/key_exchange.hpp"
#include "crypto/packet_cipher.hpp"
#include "errors/crypto_error.hpp"

#include "node/handshake_responder.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <string>

namespace YVO_FILE_ID {

using yvo::auth::client_peer;
using yvo::auth::handshake_message;
using client_key_exchange = yvo::auth::key_exchange<client_peer>;

const auto refused = make_error_code(yvo::crypto::error::authentication_failed);

// A user known to a node, a client configured for that user and cluster.
struct secured_pair
{
    yvo::test_node::handshake_responder node;
    yvo::crypto::key_pair user;
    client_key_exchange client;
    yvo::auth::server_info server;
    // The pair of the connection under test; a later connection makes another.
    yvo::auth::connection_exchange_keys exchange;

    explicit secured_pair(const std::string & name = "alice")
    {
        user.generate();
        node.add_user(name, user);
        client.user_name = name;
        EXPECT_FALSE(client.user_keys.load_private_key(user.ascii_private_key()));
        EXPECT_FALSE(server.set_public_key(node.cluster_keys.ascii_public_key()));
    }

    handshake_message request()
    {
        handshake_message out{};
        EXPECT_FALSE(client.make_request(server, exchange, out));
        return out;
    }

    handshake_message reply(yvo::crypto::session_key & node_key)
    {
        const handshake_message req = request();
        handshake_message out{};
        std::string name;
        EXPECT_FALSE(node.respond({req.data(), req.size()}, out, node_key, name));
        EXPECT_EQ(name, client.user_name);
        return out;
    }

    std::tuple<boost::system::error_code, std::string> check(yvo::crypto::session_key & key,
                                                             const void * reply, std::size_t size)
    {
        return client.generate_session_key(key, exchange, server, {reply, size});
    }
};

TEST(handshake, client_and_node_derive_matching_keys)
{
    secured_pair pair;
    ASSERT_TRUE(pair.client.security_configured(pair.server));
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = pair.reply(node_key);
    const auto [ec, text] = pair.check(client_key, reply.data(), reply.size());
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(text, "kestrune.sys");
    EXPECT_TRUE(client_key.valid);
    EXPECT_EQ(client_key.tx, node_key.rx);
    EXPECT_EQ(client_key.rx, node_key.tx);
    EXPECT_NE(client_key.tx, client_key.rx);

    // A packet from the client opens at the node and back.
    yvo::buffer packet, plain;
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_FALSE(yvo::crypto::cipher(packet, client_key, {hello, sizeof hello}));
    ASSERT_FALSE(yvo::crypto::decipher(plain, node_key, {packet.data(), packet.size()}));
    EXPECT_EQ(plain.size(), 2u);
    ASSERT_FALSE(yvo::crypto::cipher(packet, node_key, {hello, sizeof hello}));
    ASSERT_FALSE(yvo::crypto::decipher(plain, client_key, {packet.data(), packet.size()}));
}

TEST(handshake, a_120_byte_name_fills_the_identity_block_to_its_end)
{
    const std::string name(120, 'n');
    secured_pair pair{name};
    const handshake_message request = pair.request();
    std::uint8_t block[128];
    ASSERT_EQ(crypto_box_seal_open(block, request.data(), 176, pair.node.cluster_keys.public_key.data(),
                                   pair.node.cluster_keys.secret_key.data()),
              0);
    EXPECT_EQ(block[7], 120);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(block + 8), 120), name);
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = pair.reply(node_key);
    EXPECT_FALSE(std::get<0>(pair.check(client_key, reply.data(), reply.size())));
}

TEST(handshake, replies_of_the_wrong_size_fail_before_any_cryptography)
{
    secured_pair pair;
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = pair.reply(node_key);
    std::uint8_t longer[249] = {};
    std::copy(reply.begin(), reply.end(), longer);
    for (const std::size_t size : {0u, 247u, 249u}) {
        const auto [ec, text] = pair.check(client_key, longer, size);
        EXPECT_EQ(ec, refused) << size;
        EXPECT_TRUE(text.empty());
    }
    EXPECT_FALSE(client_key.valid);
}

TEST(handshake, acknowledgement_must_be_exactly_the_builtin_name)
{
    for (const std::string acknowledgement : {"kestrune.sys!", "kestrune.sy", "KESTRUNE.SYS", ""}) {
        secured_pair pair;
        pair.node.acknowledgement = acknowledgement;
        yvo::crypto::session_key node_key, client_key;
        const handshake_message reply = pair.reply(node_key);
        const auto [ec, text] = pair.check(client_key, reply.data(), reply.size());
        EXPECT_EQ(ec, refused) << acknowledgement;
        EXPECT_EQ(text, acknowledgement);
        EXPECT_FALSE(client_key.valid);
    }
}

TEST(handshake, a_reply_sealed_to_another_user_fails_unread)
{
    secured_pair pair;
    secured_pair other;
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = other.reply(node_key);
    const auto [ec, text] = pair.check(client_key, reply.data(), reply.size());
    EXPECT_EQ(ec, refused);
    EXPECT_TRUE(text.empty());
}

TEST(handshake, a_reply_boxed_by_another_cluster_fails)
{
    secured_pair pair;
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = pair.reply(node_key);
    // The client trusts another cluster key: the identity block opens (it is
    // sealed to the user), the boxed key does not.
    yvo::crypto::key_pair impostor;
    impostor.generate();
    ASSERT_FALSE(pair.server.set_public_key(impostor.ascii_public_key()));
    const auto [ec, text] = pair.check(client_key, reply.data(), reply.size());
    EXPECT_EQ(ec, refused);
    EXPECT_EQ(text, "kestrune.sys");
    pair.server.public_key.resize(0);
    EXPECT_EQ(std::get<0>(pair.check(client_key, reply.data(), reply.size())), refused);
}

TEST(handshake, a_damaged_reply_fails)
{
    secured_pair pair;
    yvo::crypto::session_key node_key;
    const handshake_message reply = pair.reply(node_key);
    for (const std::size_t at : {0u, 100u, 175u, 176u, 199u, 200u, 247u}) {
        handshake_message damaged = reply;
        damaged[at] ^= 0x10;
        yvo::crypto::session_key client_key;
        EXPECT_EQ(std::get<0>(pair.check(client_key, damaged.data(), damaged.size())), refused) << at;
    }
}

TEST(handshake, the_node_refuses_unknown_users_and_wrong_keys)
{
    secured_pair pair;
    handshake_message reply{};
    yvo::crypto::session_key node_key;
    std::string name;
    pair.client.user_name = "mallory";
    handshake_message request = pair.request();
    EXPECT_EQ(pair.node.respond({request.data(), request.size()}, reply, node_key, name), refused);
    EXPECT_EQ(name, "mallory");
    // The right name with another user's secret key.
    pair.client.user_name = "alice";
    pair.client.user_keys.generate();
    request = pair.request();
    EXPECT_EQ(pair.node.respond({request.data(), request.size()}, reply, node_key, name), refused);
    EXPECT_FALSE(node_key.valid);
}

TEST(handshake, no_request_without_a_cluster_key)
{
    client_key_exchange client;
    client.user_name = "alice";
    client.user_keys.generate();
    yvo::auth::server_info no_key;
    EXPECT_FALSE(client.security_configured(no_key));
    handshake_message request{};
    const auto ec = client.make_request(no_key, yvo::auth::connection_exchange_keys{}, request);
    EXPECT_EQ(ec, boost::system::error_code(4, yvo::crypto::error_category()));
    EXPECT_EQ(ec.message(), "unknown error");
    EXPECT_FALSE(client_key_exchange{}.security_configured(yvo::auth::no_server_info()));
}

// Nothing in a reply is bound to its request: a reply recorded from one
// connection is accepted by the next connection's handshake, but with a
// key-exchange pair of its own that connection derives other session keys,
// and the enciphered replies recorded with the reply do not open.
TEST(handshake, a_reply_recorded_from_another_connection_opens_nothing_the_node_sent)
{
    secured_pair pair;
    yvo::crypto::session_key node_key, first_key;
    const handshake_message recorded = pair.reply(node_key);
    ASSERT_FALSE(std::get<0>(pair.check(first_key, recorded.data(), recorded.size())));
    yvo::buffer packet, plain;
    const std::uint8_t answer[] = {'4', '2'};
    ASSERT_FALSE(yvo::crypto::cipher(packet, node_key, {answer, sizeof answer}));

    pair.exchange = yvo::auth::connection_exchange_keys{};
    yvo::crypto::session_key second_key;
    ASSERT_FALSE(std::get<0>(pair.check(second_key, recorded.data(), recorded.size())));
    EXPECT_NE(second_key.rx, first_key.rx);
    EXPECT_NE(second_key.tx, first_key.tx);
    EXPECT_EQ(yvo::crypto::decipher(plain, second_key, {packet.data(), packet.size()}), refused);
    // The first connection's key opens it: the packet itself is sound.
    EXPECT_FALSE(yvo::crypto::decipher(plain, first_key, {packet.data(), packet.size()}));
}

TEST(handshake, every_connection_boxes_an_exchange_key_of_its_own)
{
    secured_pair pair;
    const auto boxed_key = [&](const handshake_message & request) {
        std::array<std::uint8_t, crypto_kx_PUBLICKEYBYTES> key{};
        EXPECT_EQ(crypto_box_open_easy(key.data(), request.data() + 200, 48, request.data() + 176,
                                       pair.user.public_key.data(), pair.node.cluster_keys.secret_key.data()),
                  0);
        return key;
    };
    const auto first = boxed_key(pair.request());
    // The same connection's request boxes the same key; another's, another.
    EXPECT_EQ(boxed_key(pair.request()), first);
    pair.exchange = yvo::auth::connection_exchange_keys{};
    EXPECT_NE(boxed_key(pair.request()), first);
}

// Once the session keys are derived the pair is wiped; a wiped pair can
// serve no handshake (crypto 4 for the request, "invalid key" for a reply).
TEST(handshake, a_wiped_exchange_pair_serves_no_handshake)
{
    secured_pair pair;
    yvo::crypto::session_key node_key, client_key;
    const handshake_message reply = pair.reply(node_key);
    pair.exchange.wipe();
    EXPECT_TRUE(pair.exchange.pair().secret_key.empty());
    EXPECT_TRUE(pair.exchange.pair().public_key.empty());
    EXPECT_FALSE(pair.exchange.pair().secret_key.filled);
    handshake_message request{};
    EXPECT_EQ(pair.client.make_request(pair.server, pair.exchange, request),
              boost::system::error_code(4, yvo::crypto::error_category()));
    EXPECT_EQ(std::get<0>(pair.check(client_key, reply.data(), reply.size())),
              make_error_code(yvo::crypto::error::invalid_key));
    EXPECT_FALSE(client_key.valid);
}

} // namespace YVO_FILE_ID
