#include "auth/key_exchange.hpp"
#include "errors/crypto_error.hpp"
#include "network/client.hpp"
#include "network/handshake_security.hpp"
#include "network_fixture.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <future>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client::auto_detect_encryption;
using protocol::compression_codec;

const auto login_failed = make_error_code(crypto::error::authentication_failed);

// A secured cluster that knows the user "alice", and a client configured as
// her.
class secured_session : public network::testing::loopback
{
  protected:
    secured_session()
    {
        user_.generate();
        cluster_key_ = cluster_.enable_security();
        cluster_.add_user("alice", user_.ascii_public_key());
        exchange_.user_name = "alice";
        EXPECT_FALSE(exchange_.user_keys.load_private_key(user_.ascii_private_key()));
        EXPECT_FALSE(server_.set_public_key(cluster_key_));
    }

    std::shared_ptr<network::client::client> secured_connection(compression_codec codec, bool enciphered)
    {
        network::client::client_settings settings;
        settings.codec = codec;
        settings.full_stream_encryption = enciphered;
        settings.security = std::make_shared<network::handshake_security>(exchange_, server_);
        return connection_to(settings);
    }

    static void expect_pings(network::client::client & connection, const chord::arc & expected)
    {
        for (int i = 0; i < 3; ++i) {
            chord::chord_message reply;
            const auto result = connection.send_and_receive_request(
                chord::chord_message{chord::chord_request_ping{}}, reply, auto_detect_encryption::on);
            ASSERT_FALSE(result.error) << result.error.message();
            ASSERT_TRUE(std::holds_alternative<chord::arc>(reply));
            EXPECT_EQ(std::get<chord::arc>(reply), expected);
        }
    }

    // Connects on the event loop and pings once; what the routine is told.
    static boost::system::error_code async_ping(network::client::client & connection)
    {
        auto query = std::make_shared<async_query<chord::chord_message>>();
        query->request = chord::chord_request_ping{};
        query->reply = std::make_shared<chord::chord_message>();
        auto outcome = std::make_shared<std::promise<boost::system::error_code>>();
        query->completion = make_completion_routine([outcome, reply = query->reply](operation_result result) {
            if (!result.error && !std::holds_alternative<chord::arc>(*reply))
                result.error = make_error_code(boost::system::errc::bad_message);
            outcome->set_value(result.error);
            return boost::system::error_code{};
        });
        if (auto error = connection.async_request(query)) return error;
        return outcome->get_future().get();
    }

    crypto::key_pair user_;
    std::string cluster_key_;
    auth::key_exchange<auth::client_peer> exchange_;
    auth::server_info server_;
};

TEST_F(secured_session, a_plain_session_completes_the_handshake_and_pings)
{
    for (const auto codec : {compression_codec::none, compression_codec::lz4, compression_codec::zstd,
                             compression_codec::stored}) {
        auto connection = secured_connection(codec, false);
        ASSERT_FALSE(connection->connect());
        EXPECT_TRUE(connection->session_key().valid);
        expect_pings(*connection, cluster_.arc_of(0));
        EXPECT_FALSE(connection->full_stream_encryption());
    }
    EXPECT_EQ(cluster_.completed_handshakes(0), 4u);
}

TEST_F(secured_session, an_enciphered_session_completes_the_handshake_and_pings)
{
    for (const auto codec : {compression_codec::stored, compression_codec::lz4, compression_codec::zstd}) {
        auto connection = secured_connection(codec, true);
        ASSERT_FALSE(connection->connect());
        const auto nonce_after_handshake = connection->session_key().nonce;
        expect_pings(*connection, cluster_.arc_of(0));
        // Three packets went out, each with the next nonce.
        auto expected = nonce_after_handshake;
        for (int i = 0; i < 3; ++i)
            sodium_increment(expected.data(), expected.size());
        EXPECT_EQ(connection->session_key().nonce, expected);
        EXPECT_EQ(cluster_.requests().back().codec, codec);
    }
}

TEST_F(secured_session, asynchronous_handshakes_complete_plain_and_enciphered)
{
    for (const bool enciphered : {false, true}) {
        auto connection = secured_connection(compression_codec::stored, enciphered);
        // Connects, runs the handshake, then pings; the next pings reuse it.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(async_ping(*connection));
        EXPECT_TRUE(connection->session_key().valid);
        EXPECT_EQ(connection->full_stream_encryption(), enciphered);
    }
    EXPECT_EQ(cluster_.completed_handshakes(0), 2u);
}

// A node that answers plain requests enciphered makes the connection switch
// to full-stream encryption and send the request again.
TEST_F(secured_session, an_enciphered_answer_switches_the_connection_to_encryption)
{
    cluster_.set_always_encipher(true);
    const std::pair<compression_codec, compression_codec> switches[] = {
        {compression_codec::none, compression_codec::stored},
        {compression_codec::lz4, compression_codec::zstd},
        {compression_codec::stored, compression_codec::zstd},
    };
    for (const auto & [before, after] : switches) {
        auto connection = secured_connection(before, false);
        ASSERT_FALSE(connection->connect());
        EXPECT_FALSE(connection->full_stream_encryption());
        const std::size_t logged = cluster_.requests().size();
        expect_pings(*connection, cluster_.arc_of(0));
        EXPECT_TRUE(connection->full_stream_encryption());
        EXPECT_EQ(connection->codec(), after);
        EXPECT_EQ(cluster_.requests().back().codec, after);
        // The node refused the first, plain, request without carrying it
        // out: sending it again is safe, and every later one went enciphered.
        const auto requests = cluster_.requests();
        ASSERT_GT(requests.size(), logged + 1);
        EXPECT_TRUE(requests[logged].refused_plain);
        EXPECT_EQ(requests[logged].codec, before);
        for (std::size_t i = logged + 1; i < requests.size(); ++i)
            EXPECT_FALSE(requests[i].refused_plain) << i;
    }
}

TEST_F(secured_session, a_wrong_user_key_fails_the_connection)
{
    ASSERT_FALSE(exchange_.user_keys.load_private_key([] {
        crypto::key_pair other;
        other.generate();
        return other.ascii_private_key();
    }()));
    auto connection = secured_connection(compression_codec::stored, true);
    EXPECT_EQ(connection->connect(), login_failed);
    EXPECT_FALSE(connection->connected());
    EXPECT_FALSE(connection->session_key().valid);
    EXPECT_EQ(async_ping(*secured_connection(compression_codec::stored, true)), login_failed);
    EXPECT_EQ(cluster_.completed_handshakes(0), 0u);
}

TEST_F(secured_session, a_reply_of_the_wrong_size_fails_the_connection)
{
    for (const std::size_t size : {247u, 249u}) {
        cluster_.set_handshake_reply_size(size);
        auto connection = secured_connection(compression_codec::lz4, false);
        EXPECT_EQ(connection->connect(), login_failed) << size;
        EXPECT_FALSE(connection->connected());
        EXPECT_EQ(async_ping(*secured_connection(compression_codec::lz4, false)), login_failed) << size;
    }
}

TEST_F(secured_session, a_wrong_acknowledgement_text_fails_the_connection)
{
    cluster_.set_acknowledgement("kestrune.sy5");
    auto connection = secured_connection(compression_codec::zstd, true);
    EXPECT_EQ(connection->connect(), login_failed);
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(async_ping(*secured_connection(compression_codec::zstd, true)), login_failed);
}

// Encryption asked for with no material to set it up must not fall back to
// sending in the clear.
TEST_F(secured_session, encryption_without_security_material_fails_the_connection)
{
    const auto disabled = make_error_code(crypto::error::security_disabled);
    network::client::client_settings settings;
    settings.codec = compression_codec::stored;
    settings.full_stream_encryption = true;
    auto without_security = connection_to(settings);
    EXPECT_EQ(without_security->connect(), disabled);
    EXPECT_EQ(async_ping(*connection_to(settings)), disabled);

    exchange_.user_name.clear();
    auto without_user = secured_connection(compression_codec::stored, true);
    EXPECT_EQ(without_user->connect(), disabled);
    EXPECT_FALSE(without_user->connected());
    EXPECT_EQ(cluster_.accepted_connections(0), 0u);
}

// After the handshake of an enciphered session, a reply that is not an
// enciphered packet is forged (anyone on the path can write a plain frame):
// the exchange fails, blocking and asynchronous.
TEST_F(secured_session, a_forged_plain_reply_after_the_handshake_fails_the_exchange)
{
    for (const auto codec : {compression_codec::stored, compression_codec::lz4}) {
        auto connection = secured_connection(codec, true);
        ASSERT_FALSE(connection->connect());
        cluster_.set_fault(0, test_node::fault::plain_reply, 1);
        chord::chord_message reply;
        const auto result = connection->send_and_receive_request(
            chord::chord_message{chord::chord_request_ping{}}, reply, auto_detect_encryption::on);
        EXPECT_EQ(result.error, login_failed) << result.error.message();
        EXPECT_FALSE(std::holds_alternative<chord::arc>(reply));

        auto asynchronous = secured_connection(codec, true);
        ASSERT_FALSE(async_ping(*asynchronous));
        cluster_.set_fault(0, test_node::fault::plain_reply, 1);
        EXPECT_EQ(async_ping(*asynchronous), login_failed);
    }
}

} // namespace YVO_FILE_ID
