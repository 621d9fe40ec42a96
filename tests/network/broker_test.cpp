#include "errors/network_error.hpp"
#include "network/client_broker.hpp"
#include "network/fanned_request.hpp"
#include "network_fixture.hpp"
#include "node/test_node.hpp"
#include "support/within_bound.hpp"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client_broker;

class broker_pools : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(broker_.run()); }

    operation_result ping(chord::chord_message & reply)
    {
        boost::asio::ip::tcp::endpoint local;
        return broker_.request(cluster_.endpoint(0), "chord ping", chord::chord_request_ping{}, reply, local);
    }

    // The error the exchange's routine is told, without waiting for the
    // connection to go back.
    boost::system::error_code async_ping_outcome(const client_broker::client_ptr & connection)
    {
        network::testing::awaited_ping ping;
        broker_.async_request(connection, ping.query);
        return ping.outcome.get();
    }

    boost::system::error_code async_ping(const client_broker::client_ptr & connection)
    {
        const auto error = async_ping_outcome(connection);
        // The broker gives the connection back after the caller's routine
        // returned: wait for that before the next request takes one.
        while (broker_.async_pool().size_of(cluster_.endpoint(0)).busy != 0)
            std::this_thread::yield();
        return error;
    }

    client_broker::client_ptr take_async(boost::system::error_code & error)
    {
        return broker_.async_pool().get_client(cluster_.endpoint(0), "async client request", error);
    }

    test_node::cluster cluster_;
    client_broker broker_{std::chrono::milliseconds{2000}, 16, 2, network::client::client_settings{}};
};

TEST_F(broker_pools, each_pool_allows_half_the_connections_per_address)
{
    EXPECT_EQ(broker_.sync_pool().connections_per_endpoint(), 8u);
    EXPECT_EQ(broker_.async_pool().connections_per_endpoint(), 8u);
}

TEST_F(broker_pools, an_unusable_endpoint_is_invalid_and_makes_no_pool)
{
    boost::system::error_code error;
    for (const auto & where : {boost::asio::ip::tcp::endpoint{boost::asio::ip::address_v4::any(), 80},
                               boost::asio::ip::tcp::endpoint{boost::asio::ip::address_v4::loopback(), 0}}) {
        EXPECT_FALSE(broker_.sync_pool().get_client(where, "test", error));
        EXPECT_EQ(error, boost::system::errc::invalid_argument);
    }
    EXPECT_EQ(broker_.sync_pool().pool_count(), 0u);
}

TEST_F(broker_pools, synchronous_requests_reuse_one_connection)
{
    for (int i = 0; i < 5; ++i) {
        chord::chord_message reply;
        ASSERT_FALSE(ping(reply).error);
        EXPECT_EQ(std::get<chord::arc>(reply), cluster_.arc_of(0));
    }
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
    const auto size = broker_.sync_pool().size_of(cluster_.endpoint(0));
    EXPECT_EQ(size.free, 1u);
    EXPECT_EQ(size.busy, 0u);
}

// A batch of `count` requests that the node answers one reply each: a
// reply of more than a megabyte, which the connection keeps for the next.
chord::chord_message repeatable_batch(std::size_t count);

// The large batches below read a reply of megabytes, which takes seconds
// under the sanitizers on two busy cores, past the broker's 2 s. Each is
// given a time-out against a tenth of its batch, timed now on the same
// connection, so that it still ends should the node never answer.
constexpr std::size_t large_batch = 20'000;

void give_the_time_of_a_large_batch(const client_broker::client_ptr & connection)
{
    connection->set_timeout(std::chrono::minutes{1});
    chord::chord_message reply;
    operation_result answer;
    const auto tenth = test::time_of([&] {
        answer = connection->send_and_receive_request(repeatable_batch(large_batch / 10), reply,
                                                      network::client::auto_detect_encryption::on);
    });
    ASSERT_FALSE(answer.error) << answer.error.message();
    const test::time_bound bound{
        .baselines = {{100, tenth, "a batch of a tenth of the requests, on the same connection"}},
        .margin = std::chrono::milliseconds{2'000}};
    connection->set_timeout(std::chrono::ceil<std::chrono::milliseconds>(bound.limit()));
}

// Two calls side by side leave the large buffers of one connection, not one
// set each: the other keeps what small calls need, and the one that keeps
// them serves the next call, so back-to-back calls reuse them.
TEST_F(broker_pools, calls_side_by_side_leave_one_connection_its_large_buffers)
{
    auto & pool = broker_.sync_pool();
    boost::system::error_code error;
    const client_broker::client_ptr lent[] = {pool.get_client(cluster_.endpoint(0), "test", error),
                                              pool.get_client(cluster_.endpoint(0), "test", error)};
    std::size_t held[2] = {};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(lent[k]) << error.message();
        ASSERT_FALSE(lent[k]->connect());
        ASSERT_NO_FATAL_FAILURE(give_the_time_of_a_large_batch(lent[k]));
        chord::chord_message reply;
        const operation_result answer = lent[k]->send_and_receive_request(
            repeatable_batch(large_batch), reply, network::client::auto_detect_encryption::on);
        ASSERT_FALSE(answer.error) << answer.error.message();
        ASSERT_EQ(std::get<std::vector<chord::chord_carrier_reply>>(reply).size(), large_batch);
        held[k] = lent[k]->held_buffer_bytes();
        ASSERT_GT(held[k], network::kept_spare_connection_buffer_bytes);
    }
    pool.return_client(lent[0]);
    pool.return_client(lent[1]);
    EXPECT_EQ(pool.size_of(cluster_.endpoint(0)).free, 2u);
    EXPECT_EQ(lent[0]->held_buffer_bytes(), held[0]);
    EXPECT_LE(lent[1]->held_buffer_bytes(), network::kept_spare_connection_buffer_bytes);

    const client_broker::client_ptr next = pool.get_client(cluster_.endpoint(0), "test", error);
    EXPECT_EQ(next, lent[0]);
    pool.return_client(next);
}

// A statement makes small exchanges while it still reads a large reply (a
// SELECT's next step, a bulk reader's next request): the block of that reply
// stays the connection's across them, so that the next large reply, once the
// first is let go, is read into it rather than into a block grown afresh
// from a few kilobytes.
TEST_F(broker_pools, a_large_reply_still_read_keeps_its_block_for_the_next_across_small_exchanges)
{
    auto & pool = broker_.sync_pool();
    boost::system::error_code error;
    const client_broker::client_ptr connection = pool.get_client(cluster_.endpoint(0), "test", error);
    ASSERT_TRUE(connection) << error.message();
    ASSERT_FALSE(connection->connect());
    ASSERT_NO_FATAL_FAILURE(give_the_time_of_a_large_batch(connection));
    const auto exchange = [&](const chord::chord_message & request, chord::chord_message & reply) {
        return connection->send_and_receive_request(request, reply,
                                                    network::client::auto_detect_encryption::on);
    };
    chord::chord_message first_reply;
    operation_result first = exchange(repeatable_batch(large_batch), first_reply);
    ASSERT_FALSE(first.error) << first.error.message();
    ASSERT_TRUE(first.data);
    const std::uint8_t * const first_block = first.data->data();
    const std::size_t first_size = first.data->size();
    ASSERT_GT(first_size, network::kept_spare_connection_buffer_bytes);

    for (int k = 0; k < 3; ++k) {
        chord::chord_message small;
        ASSERT_FALSE(exchange(chord::chord_message{chord::chord_request_ping{}}, small).error);
        EXPECT_GE(connection->held_buffer_bytes(), first_size) << "after small exchange " << k;
    }
    first = {};
    first_reply = {};

    chord::chord_message second_reply;
    const operation_result second = exchange(repeatable_batch(large_batch), second_reply);
    ASSERT_FALSE(second.error) << second.error.message();
    ASSERT_TRUE(second.data);
    EXPECT_EQ(second.data->data(), first_block);
    EXPECT_EQ(second.data->size(), first_size);
    pool.return_client(connection);
}

TEST_F(broker_pools, the_limit_caps_connections_and_waiting_times_out)
{
    auto & pool = broker_.sync_pool();
    pool.set_timeout(std::chrono::milliseconds{100});
    std::vector<client_broker::client_ptr> lent;
    boost::system::error_code error;
    for (int i = 0; i < 8; ++i) {
        lent.push_back(pool.get_client(cluster_.endpoint(0), "test", error));
        ASSERT_TRUE(lent.back()) << error.message();
    }
    EXPECT_FALSE(pool.get_client(cluster_.endpoint(0), "test", error));
    EXPECT_EQ(error, boost::system::errc::timed_out);
    pool.return_client(lent.back());
    const auto again = pool.get_client(cluster_.endpoint(0), "test", error);
    EXPECT_EQ(again, lent.back());
}

TEST_F(broker_pools, a_connection_returned_after_removal_stays_out)
{
    auto & pool = broker_.sync_pool();
    boost::system::error_code error;
    auto connection = pool.get_client(cluster_.endpoint(0), "test", error);
    pool.remove_client(connection);
    pool.return_client(connection);
    const auto size = pool.size_of(cluster_.endpoint(0));
    EXPECT_EQ(size.free + size.busy, 0u);
}

TEST_F(broker_pools, a_dead_reused_connection_is_replayed_once_on_a_fresh_connect)
{
    chord::chord_message reply;
    ASSERT_FALSE(ping(reply).error);
    cluster_.close_connections();
    ASSERT_FALSE(ping(reply).error);
    EXPECT_EQ(cluster_.accepted_connections(0), 2u);
    EXPECT_EQ(broker_.sync_pool().size_of(cluster_.endpoint(0)).free, 1u);
}

TEST_F(broker_pools, a_new_connection_that_fails_is_not_replayed_and_is_dropped)
{
    cluster_.set_fault(0, test_node::fault::drop, 1);
    chord::chord_message reply;
    EXPECT_TRUE(ping(reply).error);
    EXPECT_EQ(cluster_.requests().size(), 1u);
    const auto size = broker_.sync_pool().size_of(cluster_.endpoint(0));
    EXPECT_EQ(size.free + size.busy, 0u);
}

TEST_F(broker_pools, asynchronous_requests_return_their_connection)
{
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(async_ping(connection));
    auto again = take_async(error);
    EXPECT_EQ(again, connection);
    EXPECT_FALSE(async_ping(again));
    EXPECT_EQ(cluster_.accepted_connections(0), 1u);
}

TEST_F(broker_pools, an_asynchronous_failure_on_a_reused_connection_is_replayed_once)
{
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_FALSE(async_ping(connection));
    connection = take_async(error);
    cluster_.close_connections();
    EXPECT_FALSE(async_ping(connection));
    EXPECT_EQ(cluster_.accepted_connections(0), 2u);

    // The replay fails too: reported, and not replayed again.
    connection = take_async(error);
    cluster_.set_fault(0, test_node::fault::drop, 2);
    cluster_.close_connections();
    EXPECT_TRUE(async_ping(connection));
    EXPECT_EQ(cluster_.accepted_connections(0), 3u);
}

// Found by the fault soak (seed 2489255663): a node that carried out a
// request and stopped before it answered closes the reused connection, and
// refuses the replay's fresh one. The refusal shows only that the replay
// never reached the node; the first sending went out and may have been
// carried out, so its failure is the one reported, never "refused" (which
// tells a caller that nothing was applied).
TEST_F(broker_pools, a_refused_replay_reports_the_failure_of_the_sending_it_replays)
{
    struct way
    {
        const char * what;
        std::function<boost::system::error_code()> send;
    };
    const way ways[] = {
        {"synchronous",
         [this] {
             chord::chord_message reply;
             return ping(reply).error;
         }},
        {"asynchronous",
         [this] {
             boost::system::error_code error;
             auto connection = take_async(error);
             return connection ? async_ping_outcome(connection) : error;
         }},
    };
    for (const auto & one : ways) {
        SCOPED_TRACE(one.what);
        cluster_.set_refusing(0, false);
        ASSERT_FALSE(one.send());
        // The reused connection is idle in its pool once the first ping is over.
        while (broker_.async_pool().size_of(cluster_.endpoint(0)).busy != 0)
            std::this_thread::yield();
        const auto accepted = cluster_.accepted_connections(0);
        cluster_.set_fault(0, test_node::fault::end, 1);
        const auto error = one.send();
        EXPECT_TRUE(error.failed());
        EXPECT_FALSE(error == boost::system::errc::connection_refused) << error.message();
        EXPECT_EQ(cluster_.accepted_connections(0), accepted)
            << "the first sending went out on the reused connection";
    }
}

// Payloads by their message number (the first two bytes): a batch push's,
// which runs once, and one that may run again.
constexpr std::uint8_t pushed_payload[] = {144, 0, 1, 0};
constexpr std::uint8_t repeatable_payload[] = {1, 0, 1, 0};

chord::chord_message carried(const std::uint8_t * payload)
{
    chord::chord_carrier_request request;
    request.payload.kind = 1;
    request.payload.data = payload;
    request.payload.size = 4;
    return chord::chord_message{std::in_place_type<std::vector<chord::chord_carrier_request>>, 1, request};
}

chord::chord_message repeatable_batch(std::size_t count)
{
    const chord::chord_message one = carried(repeatable_payload);
    const auto & request = std::get<std::vector<chord::chord_carrier_request>>(one).front();
    return chord::chord_message{std::in_place_type<std::vector<chord::chord_carrier_request>>, count,
                                request};
}

// The request moves into the exchange, whatever it is and whichever
// connection it takes, rather than being held twice while it is out (a
// batch of many requests is most of what its call holds); once answered,
// the caller's query holds it again, for its routine to read beside the
// reply. The node is held still while the request is out.
TEST_F(broker_pools, no_request_stays_with_the_caller)
{
    const struct
    {
        const char * name;
        const std::uint8_t * payload;
        bool reused;
    } cases[] = {
        {"a repeatable request on a connection used before", repeatable_payload, true},
        {"a repeatable request on a new connection", repeatable_payload, false},
        {"a push on a connection used before", pushed_payload, true},
        {"a push on a new connection", pushed_payload, false},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        boost::system::error_code error;
        auto connection = take_async(error);
        ASSERT_TRUE(connection);
        if (c.reused) {
            ASSERT_FALSE(async_ping(connection));
            connection = take_async(error);
            ASSERT_TRUE(connection->connected());
        } else {
            connection->close();
        }
        network::testing::awaited_ping exchange;
        exchange.query->request = carried(c.payload);
        cluster_.suspend(0);
        broker_.async_request(connection, exchange.query);
        const auto * list = std::get_if<std::vector<chord::chord_carrier_request>>(&exchange.query->request);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->size(), 0u);
        cluster_.resume(0);
        ASSERT_FALSE(exchange.outcome.get());
        list = std::get_if<std::vector<chord::chord_carrier_request>>(&exchange.query->request);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->size(), 1u) << "answered: the caller's query holds its request again";
        while (broker_.async_pool().size_of(cluster_.endpoint(0)).busy != 0)
            std::this_thread::yield();
    }
}

// A repeatable request whose reused connection the node closed is replayed
// on a fresh one with the request the failed exchange carried: the node
// answers that request, not an empty list.
TEST_F(broker_pools, a_replay_carries_the_request_of_the_failed_exchange)
{
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_TRUE(connection);
    ASSERT_FALSE(async_ping(connection));
    connection = take_async(error);
    ASSERT_TRUE(connection->connected());
    cluster_.close_connections();
    // Lets the node's close reach the client's socket.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});

    network::testing::awaited_ping exchange;
    exchange.query->request = carried(repeatable_payload);
    broker_.async_request(connection, exchange.query);
    EXPECT_FALSE(exchange.outcome.get());
    EXPECT_EQ(cluster_.accepted_connections(0), 2u);
    const auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(exchange.query->reply.get());
    ASSERT_NE(replies, nullptr);
    EXPECT_EQ(replies->size(), 1u);
    while (broker_.async_pool().size_of(cluster_.endpoint(0)).busy != 0)
        std::this_thread::yield();
}

TEST_F(broker_pools, an_exchange_that_cannot_start_gives_up_its_connection)
{
    // A codec no frame can carry: framing fails before anything is sent.
    auto settings = broker_.async_pool().settings();
    settings.codec = static_cast<protocol::compression_codec>(99);
    broker_.async_pool().set_settings(settings);
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_TRUE(connection);
    ASSERT_FALSE(connection->connect());
    EXPECT_TRUE(async_ping_outcome(connection));
    const auto size = broker_.async_pool().size_of(cluster_.endpoint(0));
    EXPECT_EQ(size.busy, 0u);
    EXPECT_EQ(size.free, 0u);
    EXPECT_FALSE(connection->connected());
}

TEST_F(broker_pools, taking_without_waiting_never_sleeps_on_a_full_pool)
{
    auto & pool = broker_.async_pool();
    pool.set_timeout(std::chrono::hours{1});
    std::vector<client_broker::client_ptr> lent;
    boost::system::error_code error;
    for (int i = 0; i < 8; ++i)
        lent.push_back(pool.get_client(cluster_.endpoint(0), "test", error));
    EXPECT_FALSE(pool.get_client(cluster_.endpoint(0), "test", error, false));
    EXPECT_EQ(error, boost::system::errc::timed_out);
}

TEST_F(broker_pools, stop_empties_the_pools_and_a_second_run_is_in_progress)
{
    EXPECT_EQ(broker_.run(), boost::system::errc::operation_in_progress);
    chord::chord_message reply;
    ASSERT_FALSE(ping(reply).error);
    broker_.stop();
    EXPECT_EQ(broker_.sync_pool().pool_count(), 0u);
    EXPECT_FALSE(broker_.running());
}

// Exchanges that fail in ways a node restart or a misbehaving peer brings.
class broker_failures : public broker_pools
{
  protected:
    void wait_until_idle(const boost::asio::ip::tcp::endpoint & where)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{30};
        while (broker_.async_pool().size_of(where).busy != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        ASSERT_EQ(broker_.async_pool().size_of(where).busy, 0u) << "the pool slot stays taken";
    }

    // Two idle, connected connections in the async pool.
    void two_idle_connections()
    {
        boost::system::error_code error;
        auto first = take_async(error);
        auto second = take_async(error);
        ASSERT_TRUE(first && second);
        ASSERT_FALSE(async_ping_outcome(first));
        ASSERT_FALSE(async_ping_outcome(second));
        wait_until_idle(cluster_.endpoint(0));
        ASSERT_EQ(broker_.async_pool().size_of(cluster_.endpoint(0)).free, 2u);
    }
};

// Every pooled connection died with the node; the replay must not take
// another of them.
TEST_F(broker_failures, the_replay_after_a_node_restart_reconnects)
{
    two_idle_connections();
    cluster_.close_connections();
    // Lets the nodes' closes reach the client's sockets.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(async_ping_outcome(connection));
    EXPECT_EQ(cluster_.accepted_connections(0), 3u);
}

// The replay's connection is silent: the deadline still ends the exchange,
// and a cancel through the connection the caller holds reaches it.
TEST_F(broker_failures, a_silent_node_after_a_replay_fails_at_the_deadline_or_on_cancel)
{
    for (const bool cancel : {false, true}) {
        two_idle_connections();
        cluster_.close_connections();
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        const auto accepted = cluster_.accepted_connections(0);
        // Far past the bound and the wait below.
        cluster_.set_fault(0, test_node::fault::delay, 1, std::chrono::milliseconds{120000});
        boost::system::error_code error;
        auto connection = take_async(error);
        ASSERT_TRUE(connection);
        const auto start = std::chrono::steady_clock::now();
        auto outcome = std::async(std::launch::async, [&] { return async_ping_outcome(connection); });
        if (cancel) {
            while (cluster_.accepted_connections(0) == accepted)
                std::this_thread::sleep_for(std::chrono::milliseconds{5});
            connection->cancel();
        }
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds{60}), std::future_status::ready)
            << "the exchange never ended";
        const auto took = std::chrono::steady_clock::now() - start;
        const auto expected =
            cancel ? boost::system::errc::operation_canceled : boost::system::errc::timed_out;
        EXPECT_EQ(outcome.get(), expected) << cancel;
        // The time-out is 2 s; the replay starts a fresh one.
        EXPECT_TRUE(test::within(took, {.waits = std::chrono::milliseconds{4000},
                                        .waits_are = "the time-out, and the replay's own",
                                        .margin = std::chrono::milliseconds{20000}}))
            << cancel;
        wait_until_idle(cluster_.endpoint(0));
        cluster_.set_fault(0, test_node::fault::none, 0);
    }
}

// A routine that throws must not keep its connection counted as lent.
TEST_F(broker_failures, a_throwing_routine_frees_its_pool_slot)
{
    boost::system::error_code error;
    auto connection = take_async(error);
    ASSERT_TRUE(connection);
    auto query = std::make_shared<async_query<chord::chord_message>>();
    query->request = chord::chord_request_ping{};
    query->reply = std::make_shared<chord::chord_message>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    query->completion = make_completion_routine([calls](operation_result) -> boost::system::error_code {
        ++*calls;
        throw std::runtime_error{"the caller's routine failed"};
    });
    broker_.async_request(connection, query);
    wait_until_idle(cluster_.endpoint(0));
    EXPECT_GE(calls->load(), 1);
}

// Long beside the late node's wait: on two cores busy with sanitized tests
// the late reply must still come before the deadline.
constexpr std::chrono::milliseconds run_time_out{4000};

// Runs of exchanges with two nodes from the caller's thread, under a
// time-out of `run_time_out`. The caller reads the last node's reply first:
// node 1, then node 0.
class broker_runs : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(broker_.run()); }

    // One run: how long it took.
    std::chrono::nanoseconds run()
    {
        for (std::size_t k = 0; k < exchanges_.size(); ++k)
            exchanges_[k] = {nodes_.endpoint(k), &ping_, &replies_[k], {}, {}};
        return test::time_of([&] { broker_.request_each(exchanges_, "chord ping"); });
    }

    // The same run, both nodes timely: what the machine takes for it now.
    std::chrono::nanoseconds timely_run()
    {
        (void)run();
        const auto took = run();
        EXPECT_FALSE(exchanges_[0].result.error || exchanges_[1].result.error);
        return took;
    }

    // A run that ends one time-out after it began.
    static test::time_bound one_time_out(std::chrono::nanoseconds timely)
    {
        return {.waits = run_time_out,
                .waits_are = "one time-out",
                .baselines = {{10, timely, "the same run, both nodes timely"}},
                .margin = std::chrono::milliseconds{800}};
    }

    test_node::cluster nodes_{{.nodes = 2}};
    client_broker broker_{run_time_out, 16, 2, network::client::client_settings{}};
    const chord::chord_message ping_ = chord::chord_request_ping{};
    std::array<chord::chord_message, 2> replies_;
    std::array<network::fanned_request, 2> exchanges_;
    static constexpr std::size_t read_first = 1;
    static constexpr std::size_t read_second = 0;
};

// One node late (it answers within the time-out, after most of it) and one
// silent: every reply keeps the time-out from its send, so the run ends one
// time-out after it began whichever node the caller reads first, and a late
// reply there by the time the caller comes to it is read. A silent node
// given a time-out of its own from when the caller reached it held the run
// for the late node's wait and a whole time-out more.
TEST_F(broker_runs, a_silent_node_beside_a_late_one_costs_the_run_one_time_out)
{
    constexpr std::chrono::milliseconds late{2400};
    const auto timely = timely_run();
    for (const std::size_t late_node : {0u, 1u}) {
        SCOPED_TRACE(late_node == read_first ? "the late node read first" : "the silent node read first");
        const std::size_t silent_node = 1 - late_node;
        nodes_.set_fault(late_node, test_node::fault::delay, 1, late);
        // Far past the bound.
        nodes_.set_fault(silent_node, test_node::fault::delay, 1, std::chrono::milliseconds{120'000});
        const auto took = run();
        EXPECT_FALSE(exchanges_[late_node].result.error) << exchanges_[late_node].result.error.message();
        EXPECT_NE(std::get_if<chord::arc>(&replies_[late_node]), nullptr);
        EXPECT_EQ(exchanges_[silent_node].result.error, boost::system::errc::timed_out);
        EXPECT_TRUE(test::within(took, one_time_out(timely)));
        nodes_.set_fault(silent_node, test_node::fault::none, 0);
    }
}

// One node trickling its reply a byte at a time across the deadline: every
// reply keeps the deadline of its send, so the run ends one time-out after
// it began, the trickle timed out there. Only a reply that has begun to
// arrive when the caller comes to it past the deadline is read past it: a
// silent node reached then ends at once (given a time-out of its own from
// there, the run took two), and a trickle reached before the deadline, after
// a late node, ends at the deadline (given one from there, it ran past it by
// the late node's wait).
TEST_F(broker_runs, a_reply_crossing_the_deadline_costs_the_run_no_time_out_more)
{
    // A byte every 300 ms: the reply would take seconds past the deadline.
    constexpr std::chrono::milliseconds trickle_pause{300};
    constexpr std::chrono::milliseconds late{2400};
    // Far past the bound.
    constexpr std::chrono::milliseconds silent{120'000};
    struct node_fault
    {
        test_node::fault kind;
        std::chrono::milliseconds delay;
    };
    const struct
    {
        const char * name;
        node_fault first, second;
        bool first_answers;
    } cases[] = {
        {"a trickle read first, then a silent node",
         {test_node::fault::trickle, trickle_pause},
         {test_node::fault::delay, silent},
         false},
        {"a late node read first, then a trickle",
         {test_node::fault::delay, late},
         {test_node::fault::trickle, trickle_pause},
         true},
    };
    const auto timely = timely_run();
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.set_fault(read_first, c.first.kind, 1, c.first.delay);
        nodes_.set_fault(read_second, c.second.kind, 1, c.second.delay);
        const auto took = run();
        const auto & first = exchanges_[read_first].result.error;
        const auto & second = exchanges_[read_second].result.error;
        if (c.first_answers) {
            EXPECT_FALSE(first) << first.message();
        } else {
            EXPECT_EQ(first, boost::system::errc::timed_out) << first.message();
        }
        EXPECT_EQ(second, boost::system::errc::timed_out) << second.message();
        EXPECT_TRUE(test::within(took, one_time_out(timely)));
        nodes_.set_fault(read_first, test_node::fault::none, 0);
        nodes_.set_fault(read_second, test_node::fault::none, 0);
    }
}

// Pushes, which are never sent twice, fanned out to both nodes after the
// nodes closed the run's idle connections: every closed connection is seen
// before anything goes out, and fresh ones carry each push once. One node
// closing alone is met as well as both. The address each exchange reports
// is that of its fresh connection, not the closed one's.
TEST_F(broker_runs, pushes_fanned_out_after_the_nodes_closed_idle_connections_each_land_once)
{
    const chord::chord_message push = carried(pushed_payload);
    const auto run_pushes = [&] {
        for (std::size_t k = 0; k < exchanges_.size(); ++k)
            exchanges_[k] = {nodes_.endpoint(k), &push, &replies_[k], {}, {}};
        broker_.request_each(exchanges_, "push");
    };
    const auto pushes_on = [&](std::size_t node) {
        return std::ranges::count_if(nodes_.requests(), [&](const test_node::logged_request & logged) {
            return logged.node == node && logged.carried.size() == 1 && logged.carried.front().message == 144;
        });
    };
    run_pushes();
    ASSERT_FALSE(exchanges_[0].result.error || exchanges_[1].result.error);
    const struct
    {
        const char * name;
        bool closes[2];
    } cases[] = {
        {"both nodes closed them", {true, true}},
        {"the node read last closed its own", {true, false}},
        {"the node read first closed its own", {false, true}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::size_t, 2> accepted{};
        std::array<std::ptrdiff_t, 2> pushed{};
        std::array<boost::asio::ip::tcp::endpoint, 2> local{};
        for (std::size_t k = 0; k < 2; ++k) {
            accepted[k] = nodes_.accepted_connections(k);
            pushed[k] = pushes_on(k);
            local[k] = exchanges_[k].local_endpoint;
            if (c.closes[k]) nodes_.close_connections(k);
        }
        // Loopback delivers the close at once; the pause only leaves room
        // for a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        run_pushes();
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "node 0" : "node 1");
            EXPECT_FALSE(exchanges_[k].result.error) << exchanges_[k].result.error.message();
            EXPECT_EQ(pushes_on(k), pushed[k] + 1);
            EXPECT_EQ(nodes_.accepted_connections(k), accepted[k] + (c.closes[k] ? 1 : 0));
            EXPECT_NE(exchanges_[k].local_endpoint.port(), 0);
            if (c.closes[k]) {
                EXPECT_NE(exchanges_[k].local_endpoint, local[k]);
            } else {
                EXPECT_EQ(exchanges_[k].local_endpoint, local[k]);
            }
        }
    }
}

} // namespace YVO_FILE_ID
