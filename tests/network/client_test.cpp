#include "captured_log.hpp"
#include "errors/network_error.hpp"
#include "network/base_socket.hpp"
#include "network/client.hpp"
#include "network_fixture.hpp"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include <sys/socket.h>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client::auto_detect_encryption;
using protocol::compression_codec;

class client_exchange : public network::testing::loopback
{
};

chord::chord_message ping()
{
    return chord::chord_request_ping{};
}

std::shared_ptr<async_query<chord::chord_message>> ping_query()
{
    auto query = std::make_shared<async_query<chord::chord_message>>();
    query->request = ping();
    query->reply = std::make_shared<chord::chord_message>();
    return query;
}

// Runs one asynchronous exchange and waits for what its routine is told.
boost::system::error_code run_exchange(network::client::client & connection,
                                       const std::shared_ptr<async_query<chord::chord_message>> & query)
{
    auto outcome = std::make_shared<std::promise<boost::system::error_code>>();
    query->completion =
        make_completion_routine([outcome](operation_result result) -> boost::system::error_code {
            outcome->set_value(result.error);
            return {};
        });
    if (auto error = connection.async_request(query)) return error;
    return outcome->get_future().get();
}

TEST_F(client_exchange, plain_pings_come_back_with_the_nodes_arc_for_every_codec)
{
    for (auto codec : {compression_codec::none, compression_codec::lz4, compression_codec::zstd,
                       compression_codec::stored}) {
        network::client::client_settings settings;
        settings.codec = codec;
        auto connection = connection_to(settings);
        ASSERT_FALSE(connection->connect());
        ASSERT_TRUE(connection->connected());
        for (int i = 0; i < 3; ++i) {
            chord::chord_message reply;
            const auto result =
                connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on);
            ASSERT_FALSE(result.error) << result.error.message();
            ASSERT_TRUE(std::holds_alternative<chord::arc>(reply));
            EXPECT_EQ(std::get<chord::arc>(reply), cluster_.arc_of(0));
        }
        EXPECT_EQ(cluster_.requests().back().codec, codec);
    }
}

class three_node_exchange : public network::testing::loopback
{
  protected:
    three_node_exchange() : loopback{3} {}
};

TEST_F(three_node_exchange, each_node_answers_with_its_own_arc_on_the_shared_ring)
{
    for (std::size_t node = 0; node < 3; ++node) {
        auto connection = connection_to({}, node);
        ASSERT_FALSE(connection->connect());
        chord::chord_message reply;
        ASSERT_FALSE(connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on).error);
        const auto & arc = std::get<chord::arc>(reply);
        EXPECT_EQ(arc.center, cluster_.node(node));
        EXPECT_EQ(arc.successor, cluster_.node((node + 1) % 3));
        EXPECT_EQ(arc.predecessor, cluster_.node((node + 2) % 3));
        EXPECT_TRUE(arc.valid());
    }
    const auto log = cluster_.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].node, 2u);
    EXPECT_EQ(log[2].kind, 0u);
}

TEST_F(client_exchange, connect_on_a_connected_connection_changes_nothing)
{
    auto connection = connection_to({});
    ASSERT_FALSE(connection->connect());
    const int descriptor = connection->socket().native_handle();
    EXPECT_FALSE(connection->connect());
    EXPECT_EQ(connection->socket().native_handle(), descriptor);
    chord::chord_message reply;
    ASSERT_FALSE(connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on).error);
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

TEST_F(client_exchange, a_peer_closing_mid_frame_is_an_error_and_closes_the_connection)
{
    cluster_.set_fault(0, test_node::fault::close_mid_frame, 1);
    auto connection = connection_to({});
    ASSERT_FALSE(connection->connect());
    chord::chord_message reply;
    const auto result = connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on);
    EXPECT_EQ(result.error, boost::asio::error::eof);
    EXPECT_FALSE(result.data);
    EXPECT_FALSE(connection->connected());
}

TEST_F(client_exchange, sending_to_a_closed_peer_fails_without_a_signal)
{
    auto connection = connection_to({});
    ASSERT_FALSE(connection->connect());
    cluster_.close_connections();
    // Enough sends for the kernel to see the reset: a SIGPIPE would end the
    // test program here.
    boost::system::error_code error;
    const std::vector<std::uint8_t> payload(1 << 16, 1);
    for (int i = 0; i < 10000 && !error; ++i) {
        error = connection->socket().sync_send(nullptr, compression_codec::none,
                                               boost::asio::const_buffer{payload.data(), payload.size()});
    }
    EXPECT_TRUE(error);
}

TEST_F(client_exchange, a_delayed_reply_ends_with_the_time_out)
{
    cluster_.set_fault(0, test_node::fault::delay, 1, std::chrono::milliseconds{3000});
    network::client::client_settings settings;
    settings.timeout = std::chrono::milliseconds{200};
    auto connection = connection_to(settings);
    ASSERT_FALSE(connection->connect());
    chord::chord_message reply;
    const auto result = connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on);
    EXPECT_EQ(result.error, boost::system::errc::timed_out);
    EXPECT_FALSE(connection->connected());
}

TEST_F(client_exchange, a_reply_above_the_input_limit_is_refused)
{
    network::client::client_settings settings;
    settings.max_input_size = 20;
    auto connection = connection_to(settings);
    ASSERT_FALSE(connection->connect());
    chord::chord_message reply;
    const auto result = connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on);
    EXPECT_EQ(result.error, make_error_code(network::error::input_buffer_too_small));
}

TEST_F(client_exchange, a_wrong_reply_kind_is_delivered_as_received)
{
    cluster_.set_fault(0, test_node::fault::wrong_reply, 1);
    auto connection = connection_to({});
    ASSERT_FALSE(connection->connect());
    chord::chord_message reply;
    ASSERT_FALSE(connection->send_and_receive_request(ping(), reply, auto_detect_encryption::on).error);
    EXPECT_TRUE(std::holds_alternative<yvo::uuid>(reply));
}

TEST_F(client_exchange, asynchronous_exchange_connects_then_answers)
{
    auto connection = connection_to({});
    auto query = ping_query();
    EXPECT_FALSE(run_exchange(*connection, query));
    EXPECT_TRUE(connection->connected());
    ASSERT_TRUE(std::holds_alternative<chord::arc>(*query->reply));
    EXPECT_EQ(std::get<chord::arc>(*query->reply), cluster_.arc_of(0));
}

TEST_F(client_exchange, asynchronous_peer_closing_mid_frame_is_closed_by_peer)
{
    cluster_.set_fault(0, test_node::fault::close_mid_frame, 1);
    auto connection = connection_to({});
    EXPECT_EQ(run_exchange(*connection, ping_query()), make_error_code(network::error::closed_by_peer));
}

TEST_F(client_exchange, a_connect_that_gets_no_answer_is_bounded_by_the_time_out)
{
    // A listener that never accepts, with its backlog full: further SYNs are
    // dropped and a connect would wait for the kernel's retries.
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor silent{context, {boost::asio::ip::address_v4::loopback(), 0}};
    silent.listen(0);
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto filler = std::make_unique<boost::asio::ip::tcp::socket>(context);
        filler->open(boost::asio::ip::tcp::v4());
        filler->non_blocking(true);
        const auto target = silent.local_endpoint();
        (void)::connect(filler->native_handle(), target.data(), static_cast<socklen_t>(target.size()));
        fillers.push_back(std::move(filler));
    }
    network::client::client_settings settings;
    settings.timeout = std::chrono::milliseconds{300};
    auto connection = std::make_shared<network::client::client>(loop_.context(), silent.local_endpoint(),
                                                                settings, "silent");
    EXPECT_EQ(connection->connect(), boost::system::errc::timed_out);
    EXPECT_FALSE(connection->connected());
}

TEST_F(client_exchange, a_reply_with_bytes_after_its_value_is_spurious_data)
{
    struct spurious_case
    {
        const char * name;
        std::vector<std::uint8_t> framed;
    };
    const spurious_case cases[] = {
        {"plain", {0x27, 0x5E, 0x30, 0x00, 6, 0, 0, 0, 0, 0, 0, 0, 0x03, 'a', 'b', 'c', 0xEE, 0xFF}},
        {"stored", {0x27, 0x5E, 0x31, 0x00, 1, 4, 6, 6, 0x03, 'a', 'b', 'c', 0xEE, 0xFF}},
    };
    auto connection = connection_to({});
    for (const auto & c : cases) {
        network::testing::captured_log log{log::level::warning};
        auto received = std::make_shared<buffer>(c.framed.size());
        std::copy(c.framed.begin(), c.framed.end(), received->data());
        boost::asio::const_buffer reply;
        const auto result = connection->decode_message(received, reply);
        EXPECT_EQ(result.error, make_error_code(network::error::spurious_data)) << c.name;
        EXPECT_FALSE(result.data) << c.name;
        const auto messages = log.messages();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_TRUE(messages[0].ends_with(
            "context test - cannot decode reply from peer socket closed: spurious data (2 bytes)"))
            << messages[0];
    }
}

// Once an exchange has its result the connection may be lent again: a cancel
// meant for the finished exchange must not close it.
TEST_F(client_exchange, a_cancel_after_the_exchange_ended_leaves_the_connection_alone)
{
    auto connection = connection_to({});
    connection->lend();
    EXPECT_FALSE(run_exchange(*connection, ping_query()));
    connection->cancel();
    // The cancel's close is posted to the strand: a second exchange runs after it.
    connection->lend();
    EXPECT_FALSE(run_exchange(*connection, ping_query()));
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

// A step that throws (here the caller's own routine, as a decoding failure
// would) does not vanish into the event loop: the routine learns of it.
TEST_F(client_exchange, an_exception_inside_an_asynchronous_step_reaches_the_routine_as_an_error)
{
    auto connection = connection_to({});
    ASSERT_FALSE(connection->connect());
    auto query = ping_query();
    network::testing::throwing_routine routine{*query, std::length_error{"announced size"}};
    ASSERT_FALSE(connection->async_send_and_receive_result(connection, std::chrono::milliseconds{1000}, query,
                                                           auto_detect_encryption::off));
    ASSERT_EQ(routine.told.wait_for(std::chrono::seconds{30}), std::future_status::ready)
        << "the routine was never told";
    EXPECT_EQ(routine.told.get(), boost::system::errc::not_enough_memory);
    EXPECT_EQ(routine.calls->load(), 2);
}

} // namespace YVO_FILE_ID
