// One connection serves blocking exchanges (which keep its socket out of the
// event loop's interest set) and asynchronous ones (which put it back), in
// any order, on a loop of one runner or more: whatever ends an exchange (its
// reply, its deadline, the peer closing, a thrown routine), the next one of
// either kind works, and a cancel never reaches past the exchange it is for.

#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "network_fixture.hpp"
#include "node/test_node.hpp"
#include "support/within_bound.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client::auto_detect_encryption;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

const auto timed_out = make_error_code(boost::system::errc::timed_out);

class blocking_beside_loop : public ::testing::TestWithParam<std::size_t>
{
  protected:
    void SetUp() override { ASSERT_FALSE(loop_.run()); }
    void TearDown() override { loop_.stop(); }

    std::shared_ptr<network::client::client> connection(milliseconds timeout = milliseconds{10000})
    {
        network::client::client_settings settings;
        settings.timeout = timeout;
        return std::make_shared<network::client::client>(loop_.context(), cluster_.endpoint(0), settings,
                                                         "mixed");
    }

    // A blocking ping whose reply must be the node's arc when it succeeds.
    boost::system::error_code blocking_ping(network::client::client & connection)
    {
        chord::chord_message reply;
        const auto result = connection.send_and_receive_request(
            chord::chord_message{chord::chord_request_ping{}}, reply, auto_detect_encryption::on);
        if (!result.error) {
            EXPECT_EQ(std::get<chord::arc>(reply), cluster_.arc_of(0));
        }
        return result.error;
    }

    // Waits for the routine of an asynchronous ping started with `ping`; a
    // wait far past every bound counts as a hang.
    static boost::system::error_code outcome(network::testing::awaited_ping & ping)
    {
        if (ping.outcome.wait_for(std::chrono::seconds{30}) != std::future_status::ready) {
            ADD_FAILURE() << "the exchange never ended";
            return make_error_code(boost::system::errc::state_not_recoverable);
        }
        return ping.outcome.get();
    }

    boost::system::error_code async_ping(network::client::client & connection)
    {
        network::testing::awaited_ping ping;
        if (auto error = connection.async_request(ping.query)) return error;
        const auto error = outcome(ping);
        if (!error) {
            EXPECT_EQ(std::get<chord::arc>(*ping.query->reply), cluster_.arc_of(0));
        }
        return error;
    }

    // Until the node has logged `count` requests.
    void wait_for_requests(std::size_t count)
    {
        const auto until = clock_type::now() + std::chrono::seconds{30};
        while (cluster_.requests().size() < count && clock_type::now() < until)
            std::this_thread::sleep_for(milliseconds{2});
        ASSERT_GE(cluster_.requests().size(), count);
    }

    test_node::cluster cluster_{test_node::cluster_options{1, 0}};
    network::multiplexer loop_{"mixed", static_cast<sys::thread_category>(3), GetParam()};
};

TEST_P(blocking_beside_loop, both_kinds_of_exchange_alternate_on_one_socket)
{
    // Connected blocking first, then asynchronously first.
    auto blocking_first = connection();
    ASSERT_FALSE(blocking_first->connect());
    auto async_first = connection();
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(blocking_ping(*blocking_first)) << round;
        EXPECT_FALSE(async_ping(*blocking_first)) << round;
        EXPECT_FALSE(async_ping(*async_first)) << round;
        EXPECT_FALSE(blocking_ping(*async_first)) << round;
    }
    EXPECT_TRUE(blocking_first->connected());
    EXPECT_TRUE(async_first->connected());
    EXPECT_EQ(cluster_.accepted_connections(0), 2u);
    EXPECT_EQ(cluster_.requests().size(), 12u);
}

// Two exchanges at once on one socket would read each other's replies.
TEST_P(blocking_beside_loop,
       a_blocking_call_beside_a_pending_asynchronous_exchange_is_refused_and_harms_nothing)
{
    auto shared = connection();
    ASSERT_FALSE(shared->connect());
    cluster_.set_fault(0, test_node::fault::delay, 1, milliseconds{300});
    network::testing::awaited_ping pending;
    ASSERT_FALSE(shared->async_request(pending.query));
    wait_for_requests(1);
    EXPECT_EQ(blocking_ping(*shared), boost::system::errc::device_or_resource_busy);
    EXPECT_EQ(outcome(pending), boost::system::error_code{});
    EXPECT_EQ(std::get<chord::arc>(*pending.query->reply), cluster_.arc_of(0));
    EXPECT_TRUE(shared->connected());
    EXPECT_FALSE(blocking_ping(*shared));
    EXPECT_FALSE(async_ping(*shared));
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

TEST_P(blocking_beside_loop, an_asynchronous_exchange_beside_a_blocking_one_is_refused_and_harms_nothing)
{
    auto shared = connection();
    ASSERT_FALSE(shared->connect());
    cluster_.set_fault(0, test_node::fault::delay, 1, milliseconds{600});
    network::testing::awaited_ping refused;
    std::thread beside{[&] {
        wait_for_requests(1);
        ASSERT_FALSE(shared->async_request(refused.query));
    }};
    EXPECT_FALSE(blocking_ping(*shared));
    beside.join();
    EXPECT_EQ(outcome(refused), boost::system::errc::device_or_resource_busy);
    EXPECT_TRUE(shared->connected());
    EXPECT_FALSE(async_ping(*shared));
    EXPECT_FALSE(blocking_ping(*shared));
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

TEST_P(blocking_beside_loop,
       a_blocking_exchange_past_its_deadline_leaves_the_next_of_either_kind_to_reconnect)
{
    for (const bool async_next : {true, false}) {
        auto timed = connection(milliseconds{300});
        ASSERT_FALSE(timed->connect());
        // Far past the bound: an exchange that waited for the reply shows.
        cluster_.set_fault(0, test_node::fault::delay, 1, milliseconds{60000});
        const auto start = clock_type::now();
        EXPECT_EQ(blocking_ping(*timed), timed_out) << async_next;
        EXPECT_TRUE(test::within(clock_type::now() - start,
                                 test::time_out_bound(milliseconds{300}, milliseconds{12000})))
            << async_next;
        EXPECT_FALSE(timed->connected()) << async_next;
        // The exchanges after it are answered, in whatever time a loaded
        // machine takes: the default time-out of the others here.
        timed->set_timeout(milliseconds{10000});
        if (async_next) {
            EXPECT_FALSE(async_ping(*timed));
        } else {
            ASSERT_FALSE(timed->connect());
        }
        EXPECT_FALSE(blocking_ping(*timed)) << async_next;
        EXPECT_FALSE(async_ping(*timed)) << async_next;
    }
}

// A cancel ends the asynchronous exchange of a lease; a blocking exchange is
// bounded by its deadline alone, and the cancel's close (run on the strand)
// must not touch the socket that exchange holds.
TEST_P(blocking_beside_loop, a_cancel_during_a_blocking_exchange_leaves_it_to_its_reply)
{
    auto lent = connection();
    ASSERT_FALSE(lent->connect());
    lent->lend();
    cluster_.set_fault(0, test_node::fault::delay, 1, milliseconds{300});
    std::atomic<bool> cancelled{false};
    std::thread canceller{[&] {
        wait_for_requests(1);
        lent->cancel();
        cancelled = true;
    }};
    EXPECT_FALSE(blocking_ping(*lent));
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(lent->connected());
    // The next lease forgets the cancel.
    lent->lend();
    EXPECT_FALSE(async_ping(*lent));
    EXPECT_FALSE(blocking_ping(*lent));
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

TEST_P(blocking_beside_loop, a_peer_closing_during_a_blocking_exchange_ends_it_at_once)
{
    struct closing_case
    {
        const char * name;
        bool while_delayed;
    };
    for (const auto & c : {closing_case{"closes instead of answering", false},
                           closing_case{"closed while the reply is delayed", true}}) {
        auto dropped = connection(milliseconds{20000});
        ASSERT_FALSE(dropped->connect()) << c.name;
        const auto before = cluster_.requests().size();
        std::thread closer;
        if (c.while_delayed) {
            cluster_.set_fault(0, test_node::fault::delay, 1, milliseconds{10000});
            closer = std::thread{[&] {
                wait_for_requests(before + 1);
                cluster_.close_connections();
            }};
        } else {
            cluster_.set_fault(0, test_node::fault::drop, 1);
        }
        const auto start = clock_type::now();
        EXPECT_EQ(blocking_ping(*dropped), boost::asio::error::eof) << c.name;
        EXPECT_TRUE(test::within(clock_type::now() - start, test::hang_bound(milliseconds{50000}))) << c.name;
        if (closer.joinable()) closer.join();
        EXPECT_FALSE(dropped->connected()) << c.name;
        EXPECT_FALSE(async_ping(*dropped)) << c.name;
        EXPECT_FALSE(blocking_ping(*dropped)) << c.name;
    }
}

// A step that throws on the event loop (here the caller's routine) ends the
// exchange there; the routine learns of it, and the socket is free for
// blocking calls as soon as it does.
TEST_P(blocking_beside_loop, a_throwing_asynchronous_step_leaves_the_socket_free_for_blocking_calls)
{
    auto thrown = connection();
    ASSERT_FALSE(thrown->connect());
    EXPECT_FALSE(blocking_ping(*thrown));
    auto query = std::make_shared<async_query<chord::chord_message>>();
    query->request = chord::chord_request_ping{};
    query->reply = std::make_shared<chord::chord_message>();
    network::testing::throwing_routine routine{*query, std::runtime_error{"refused by the caller"}};
    ASSERT_FALSE(thrown->async_send_and_receive_result(thrown, milliseconds{10000}, query,
                                                       auto_detect_encryption::off));
    ASSERT_EQ(routine.told.wait_for(std::chrono::seconds{30}), std::future_status::ready);
    EXPECT_EQ(routine.told.get(), boost::system::errc::state_not_recoverable);
    if (!thrown->connected()) {
        ASSERT_FALSE(thrown->connect());
    }
    EXPECT_FALSE(blocking_ping(*thrown));
    EXPECT_FALSE(async_ping(*thrown));
}

INSTANTIATE_TEST_SUITE_P(runners, blocking_beside_loop, ::testing::Values(std::size_t{1}, std::size_t{2}),
                         [](const ::testing::TestParamInfo<std::size_t> & info) {
                             return std::to_string(info.param) + "_runners";
                         });

} // namespace YVO_FILE_ID
