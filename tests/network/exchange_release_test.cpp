// A pooled connection lives as long as its handle: whatever it kept of an
// exchange after the exchange's outcome (the caller's query, the reply's
// slot, the routine and what the routine captured) would grow with the
// calls. Each way an exchange ends is run on the broker's "async" pool, and
// once the routine has been told, nothing of the exchange may remain while
// the connection (when it stays pooled) lives on.

#include "network/client_broker.hpp"
#include "node/test_node.hpp"
#include "support/time_bound.hpp"

#include <boost/system/errc.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using network::client_broker;
using std::chrono::milliseconds;
using errc = boost::system::errc::errc_t;

// One way an exchange ends; `expected` empty: any failure. With `late`, the
// node answers far past the time-out.
struct ending
{
    const char * name;
    test_node::fault fault;
    bool late;
    bool cancel_before_start;
    bool cancel_while_pending;
    std::optional<errc> expected;
    bool stays_pooled;
};

// What the test keeps of one exchange: only weak references, so that the
// exchange's own owners decide when each goes.
struct watched_exchange
{
    std::weak_ptr<async_query<chord::chord_message>> query;
    std::weak_ptr<chord::chord_message> reply;
    std::weak_ptr<int> captured;
    std::future<boost::system::error_code> outcome;

    // True once none of them is alive, waiting up to `limit` for the event
    // loop to drop its last references after the routine returned.
    bool released(milliseconds limit) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!(query.expired() && reply.expired() && captured.expired())) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(milliseconds{5});
        }
        return true;
    }
};

// The exchanges' time-out: far more than a ping the node answers takes on
// this machine now (the second of two, on a broker of its own), so that one
// answered is never timed out, however loaded the machine.
milliseconds answered_within(test_node::cluster & nodes)
{
    client_broker timing{std::chrono::minutes{1}, 8, 2, network::client::client_settings{}};
    EXPECT_FALSE(timing.run());
    std::chrono::nanoseconds took{0};
    for (int k = 0; k < 2; ++k) {
        chord::chord_message reply;
        boost::asio::ip::tcp::endpoint local;
        took = test::time_of([&] {
            EXPECT_FALSE(
                timing.request(nodes.endpoint(0), "chord ping", chord::chord_request_ping{}, reply, local)
                    .error);
        });
    }
    const test::time_bound bound{.baselines = {{10, took, "a ping the node answers"}},
                                 .margin = milliseconds{300}};
    return std::chrono::ceil<milliseconds>(bound.limit());
}

class exchange_release : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(broker_.run()); }

    // Starts a ping on `connection` whose routine holds an object of its own.
    watched_exchange start_ping(const client_broker::client_ptr & connection)
    {
        auto query = std::make_shared<async_query<chord::chord_message>>();
        query->request = chord::chord_request_ping{};
        query->reply = std::make_shared<chord::chord_message>();
        auto captured = std::make_shared<int>(0);
        auto told = std::make_shared<std::promise<boost::system::error_code>>();
        watched_exchange watched{query, query->reply, captured, told->get_future()};
        query->completion = make_completion_routine(
            [told, captured = std::move(captured)](operation_result result) -> boost::system::error_code {
                told->set_value(result.error);
                return {};
            });
        broker_.async_request(connection, query);
        return watched;
    }

    bool fault_spent()
    {
        bool spent = false;
        cluster_.change_faults(
            [&](test_node::fault_switches & faults) { spent = faults.nodes.at(0).reply.times == 0; });
        return spent;
    }

    std::size_t busy() { return broker_.async_pool().size_of(cluster_.endpoint(0)).busy; }
    std::size_t free() { return broker_.async_pool().size_of(cluster_.endpoint(0)).free; }

    test_node::cluster cluster_;
    const milliseconds time_out_ = answered_within(cluster_);
    client_broker broker_{time_out_, 8, 2, network::client::client_settings{}};
};

TEST_F(exchange_release, an_exchange_keeps_nothing_once_its_routine_is_told)
{
    const ending endings[] = {
        {"answered", test_node::fault::none, false, false, false, std::nullopt, true},
        {"timed out", test_node::fault::delay, true, false, false, errc::timed_out, false},
        {"cancelled before it starts", test_node::fault::none, false, true, false, errc::operation_canceled,
         false},
        {"cancelled while pending", test_node::fault::delay, true, false, true, errc::operation_canceled,
         false},
        {"dropped by the node", test_node::fault::drop, false, false, false, std::nullopt, false},
    };
    for (const ending & c : endings) {
        cluster_.set_fault(0, c.fault, c.fault == test_node::fault::none ? 0 : 1,
                           c.late ? 10 * time_out_ : milliseconds{0});
        boost::system::error_code error;
        auto connection = broker_.async_pool().get_client(cluster_.endpoint(0), "release", error);
        ASSERT_TRUE(connection) << c.name << ": " << error.message();
        if (c.cancel_before_start) connection->cancel();
        auto watched = start_ping(connection);
        if (c.cancel_while_pending) {
            // Pending means the node holds the request: it took the delay.
            // Cancelling once the connection is merely accepted would leave
            // the ping on its way, and a loaded node could read it after the
            // next case set its fault, spending that fault on a dead
            // connection.
            while (!fault_spent())
                std::this_thread::sleep_for(milliseconds{5});
            connection->cancel();
        }
        ASSERT_EQ(watched.outcome.wait_for(std::chrono::minutes{1}), std::future_status::ready)
            << c.name << ": the exchange never ended";
        const auto told = watched.outcome.get();
        // A ping timed out before the node read it would otherwise take the
        // next case's fault when it arrives.
        if (c.fault != test_node::fault::none) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes{1};
            while (!fault_spent() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds{5});
            EXPECT_TRUE(fault_spent()) << c.name << ": the node never read the ping";
        }
        if (c.expected) {
            EXPECT_EQ(told, *c.expected) << c.name << ": " << told.message();
        } else {
            EXPECT_EQ(told.failed(), !c.stays_pooled) << c.name << ": " << told.message();
        }

        EXPECT_TRUE(watched.released(milliseconds{10000}))
            << c.name << ": the query " << (watched.query.expired() ? "went" : "stays")
            << ", the reply's slot " << (watched.reply.expired() ? "went" : "stays")
            << ", the routine's capture " << (watched.captured.expired() ? "went" : "stays");
        EXPECT_EQ(busy(), 0u) << c.name;
        // An answered exchange gives its connection back, alive; any other
        // ending takes it out of the pool.
        EXPECT_EQ(free(), c.stays_pooled ? 1u : 0u) << c.name;
        if (!c.stays_pooled) {
            EXPECT_FALSE(connection->connected()) << c.name;
        }
        cluster_.set_fault(0, test_node::fault::none, 0);
        if (!c.stays_pooled) continue;
        // The next call on that connection is answered, and leaves nothing either.
        auto again = broker_.async_pool().get_client(cluster_.endpoint(0), "release", error);
        ASSERT_EQ(again, connection) << c.name;
        auto next = start_ping(again);
        ASSERT_EQ(next.outcome.wait_for(std::chrono::minutes{1}), std::future_status::ready) << c.name;
        EXPECT_FALSE(next.outcome.get().failed()) << c.name;
        EXPECT_TRUE(next.released(milliseconds{10000})) << c.name << ": the next exchange stays";
        again.reset();
        while (busy() != 0)
            std::this_thread::yield();
        connection->close();
        broker_.async_pool().remove_client(connection);
    }
}

} // namespace YVO_FILE_ID
