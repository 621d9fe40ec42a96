// Every exchange has one deadline (its start plus the time-out), whatever the
// peer does: it stays silent, trickles bytes, or announces more than it sends.
// Bounds are the time-out and a margin that a sanitizer build on two busy
// cores stays far within; nothing here asserts a lower one.

#include "network/client.hpp"
#include "network/client_broker.hpp"
#include "network/multiplexer.hpp"
#include "network/session_security.hpp"
#include "network_fixture.hpp"
#include "scripted_peer.hpp"
#include "support/within_bound.hpp"

#include <boost/system/errc.hpp>
#include <gtest/gtest.h>

#include <future>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client::auto_detect_encryption;
using network::testing::plain_prefix;
using network::testing::scripted_peer;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

const auto timed_out = make_error_code(boost::system::errc::timed_out);

// A valid prefix announcing 400 bytes, then one byte every 150 ms: a minute
// in all, far past every bound below, were each read bounded on its own.
void trickle(const scripted_peer::conversation & talk)
{
    if (!talk.send(plain_prefix(400))) return;
    for (int k = 0; k < 400; ++k) {
        if (!talk.pause(milliseconds{150}) || !talk.send({0x00})) return;
    }
    talk.hold();
}

void silent(const scripted_peer::conversation & talk)
{
    talk.hold();
}

// Announces a megabyte and sends a hundred bytes of it.
void announce_more(const scripted_peer::conversation & talk)
{
    if (!talk.send(plain_prefix(1 << 20))) return;
    if (!talk.send(std::vector<std::uint8_t>(100, 0x01))) return;
    talk.hold();
}

// Announces 8 MiB and sends 3 MiB of it: the receive then waits for
// stretches of a megabyte (its low water), bounded by the deadline too.
void announce_megabytes(const scripted_peer::conversation & talk)
{
    auto bytes = plain_prefix(8 << 20);
    bytes.resize(bytes.size() + (3 << 20), 0x01);
    if (!talk.send(bytes)) return;
    talk.hold();
}

struct peer_case
{
    const char * name;
    scripted_peer::script script;
    milliseconds timeout;
    // Beyond the time-out: for the loopback exchange and the scheduler.
    milliseconds margin;
};

std::vector<peer_case> peer_cases()
{
    return {
        {"trickling", trickle, milliseconds{1500}, milliseconds{10000}},
        {"silent", silent, milliseconds{1000}, milliseconds{5000}},
        {"announcing more than it sends", announce_more, milliseconds{1000}, milliseconds{5000}},
        {"announcing megabytes more than it sends", announce_megabytes, milliseconds{1000},
         milliseconds{5000}},
    };
}

class exchange_deadline : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(loop_.run()); }
    void TearDown() override { loop_.stop(); }

    std::shared_ptr<network::client::client>
    connection_to(const scripted_peer & peer, milliseconds timeout,
                  std::shared_ptr<network::session_security> security = {})
    {
        network::client::client_settings settings;
        settings.timeout = timeout;
        settings.security = std::move(security);
        return std::make_shared<network::client::client>(loop_.context(), peer.endpoint(), settings,
                                                         "deadline");
    }

    // What the routine is told; a wait far past every bound counts as a
    // hang (the exchange is then cancelled so that the test can end).
    static boost::system::error_code async_ping(network::client::client & connection)
    {
        network::testing::awaited_ping ping;
        auto & future = ping.outcome;
        if (auto error = connection.async_request(ping.query)) return error;
        if (future.wait_for(std::chrono::seconds{60}) != std::future_status::ready) {
            ADD_FAILURE() << "the exchange never ended";
            connection.cancel();
            future.wait();
        }
        return future.get();
    }

    network::multiplexer loop_{"deadline", static_cast<sys::thread_category>(3), 2};
};

TEST_F(exchange_deadline, a_blocking_request_ends_at_its_deadline_whatever_the_peer_does)
{
    for (const auto & c : peer_cases()) {
        scripted_peer peer{c.script};
        auto connection = connection_to(peer, c.timeout);
        ASSERT_FALSE(connection->connect()) << c.name;
        chord::chord_message reply;
        const auto start = clock_type::now();
        const auto result = connection->send_and_receive_request(
            chord::chord_message{chord::chord_request_ping{}}, reply, auto_detect_encryption::on);
        const auto took = clock_type::now() - start;
        EXPECT_EQ(result.error, timed_out) << c.name << ": " << result.error.message();
        EXPECT_TRUE(test::within(took, test::time_out_bound(c.timeout, c.margin))) << c.name;
        EXPECT_FALSE(connection->connected()) << c.name;
    }
}

TEST_F(exchange_deadline, an_asynchronous_exchange_ends_at_its_deadline_whatever_the_peer_does)
{
    for (const auto & c : peer_cases()) {
        scripted_peer peer{c.script};
        auto connection = connection_to(peer, c.timeout);
        const auto start = clock_type::now();
        const auto error = async_ping(*connection);
        const auto took = clock_type::now() - start;
        EXPECT_EQ(error, timed_out) << c.name << ": " << error.message();
        EXPECT_TRUE(test::within(took, test::time_out_bound(c.timeout, c.margin))) << c.name;
        EXPECT_FALSE(connection->connected()) << c.name;
    }
}

// A handshake that only sends and receives raw bytes: enough to see that the
// connect's deadline also bounds it.
class raw_handshake final : public network::session_security
{
  public:
    bool configured() const noexcept override { return true; }
    boost::system::error_code secure_connection(network::client::client & connection) override
    {
        const std::uint8_t hello[] = {0x27, 0x5E, 0x30, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0x00};
        boost::asio::const_buffer reply;
        return connection
            .send_and_receive_request(boost::asio::const_buffer{hello, sizeof hello}, reply,
                                      auto_detect_encryption::off)
            .error;
    }
    boost::system::error_code async_secure_connection(std::shared_ptr<network::client::client>,
                                                      const completion_routine &,
                                                      completion_routine &) override
    {
        return make_error_code(boost::system::errc::operation_not_supported);
    }
};

TEST_F(exchange_deadline, a_connect_and_its_handshake_share_one_deadline)
{
    scripted_peer peer{trickle};
    auto connection = connection_to(peer, milliseconds{1500}, std::make_shared<raw_handshake>());
    const auto start = clock_type::now();
    const auto error = connection->connect();
    EXPECT_TRUE(error.failed());
    EXPECT_TRUE(test::within(clock_type::now() - start,
                             test::time_out_bound(milliseconds{1500}, milliseconds{10000})));
    EXPECT_FALSE(connection->connected());
}

// A cancel from another thread (a grouped run's wait that gave up) closes the
// socket on the connection's strand, never beside the exchange's own steps.
TEST_F(exchange_deadline, a_cancel_ends_a_pending_exchange)
{
    scripted_peer peer{silent};
    auto connection = connection_to(peer, milliseconds{20000});
    connection->lend();
    auto outcome = std::async(std::launch::async, [&] { return async_ping(*connection); });
    // The exchange is under way once the peer holds the connection.
    while (peer.accepted() == 0)
        std::this_thread::sleep_for(milliseconds{5});
    connection->cancel();
    EXPECT_EQ(outcome.get(), boost::system::errc::operation_canceled);
    EXPECT_FALSE(connection->connected());
}

TEST_F(exchange_deadline, a_cancel_before_the_exchange_starts_ends_it_at_once)
{
    scripted_peer peer{silent};
    auto connection = connection_to(peer, milliseconds{20000});
    connection->lend();
    connection->cancel();
    EXPECT_EQ(async_ping(*connection), boost::system::errc::operation_canceled);
    // The next lease starts afresh.
    connection->lend();
    auto other = connection_to(peer, milliseconds{300});
    EXPECT_EQ(async_ping(*other), timed_out);
}

// A reply announced at 48 GiB, under an input limit raised above it: nothing
// is allocated for bytes that never come, and the exchange fails and gives
// its pool slot back, whether the peer stops sending or closes.
TEST_F(exchange_deadline, an_announced_huge_reply_fails_the_exchange_and_frees_its_slot)
{
    const auto huge = [](bool close) {
        return [close](const scripted_peer::conversation & talk) {
            if (!talk.send(plain_prefix(48ULL << 30)) || !talk.send(std::vector<std::uint8_t>(64, 0x01)))
                return;
            if (!close) talk.hold();
        };
    };
    for (const bool close : {false, true}) {
        scripted_peer peer{huge(close)};
        network::client::client_settings settings;
        settings.max_input_size = 64ULL << 30;
        network::client_broker broker{milliseconds{1000}, 4, 1, settings};
        ASSERT_FALSE(broker.run());
        boost::system::error_code error;
        auto connection = broker.async_pool().get_client(peer.endpoint(), "huge", error);
        ASSERT_TRUE(connection) << error.message();
        network::testing::awaited_ping ping;
        auto & future = ping.outcome;
        broker.async_request(connection, ping.query);
        ASSERT_EQ(future.wait_for(std::chrono::seconds{30}), std::future_status::ready) << close;
        EXPECT_TRUE(future.get().failed()) << close;
        const auto until = clock_type::now() + std::chrono::seconds{30};
        while (broker.async_pool().size_of(peer.endpoint()).busy != 0 && clock_type::now() < until)
            std::this_thread::sleep_for(milliseconds{5});
        EXPECT_EQ(broker.async_pool().size_of(peer.endpoint()).busy, 0u) << close;
    }
}

} // namespace YVO_FILE_ID
