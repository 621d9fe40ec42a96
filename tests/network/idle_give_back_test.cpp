#include "network/client_broker.hpp"
#include "network/idle_give_back.hpp"
#include "node/test_node.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo;
using network::idle_give_back;

// A loop thread of its own, as a handle's event loop.
struct running_loop
{
    running_loop() : thread{[this] { context.run(); }} {}
    ~running_loop()
    {
        work.reset();
        thread.join();
    }

    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread;
};

TEST(idle_give_back, runs_on_the_loop_once_the_exchanges_have_ended)
{
    running_loop loop;
    std::promise<std::thread::id> ran;
    std::atomic<int> runs{0};
    {
        idle_give_back idle{loop.context, std::chrono::milliseconds{10}, [&] {
                                if (runs.fetch_add(1) == 0) ran.set_value(std::this_thread::get_id());
                            }};
        for (int i = 0; i < 3; ++i)
            idle.exchange_ended();
        auto seen = ran.get_future();
        ASSERT_EQ(seen.wait_for(std::chrono::seconds{30}), std::future_status::ready);
        EXPECT_EQ(seen.get(), loop.thread.get_id());
    }
}

TEST(idle_give_back, a_wait_cut_short_by_the_owner_gives_nothing_back)
{
    std::atomic<bool> ran{false};
    boost::asio::io_context context;
    {
        idle_give_back idle{context, std::chrono::hours{1}, [&] { ran.store(true); }};
        idle.exchange_ended();
    }
    // The cancelled wait completes at once, without the give-back.
    context.run();
    EXPECT_FALSE(ran.load());
}

TEST(idle_give_back, the_broker_empties_the_buffers_of_its_idle_connections)
{
    test_node::cluster cluster;
    network::client_broker broker{std::chrono::milliseconds{2000}, 4, 1, network::client::client_settings{}};
    ASSERT_FALSE(broker.run());
    chord::chord_message reply;
    boost::asio::ip::tcp::endpoint local;
    ASSERT_FALSE(
        broker.request(cluster.endpoint(0), "chord ping", chord::chord_request_ping{}, reply, local).error);
    // The framing buffer the ping was framed in stays with its connection.
    EXPECT_GT(broker.sync_pool().idle_buffer_bytes(), 0u);
    broker.give_back_idle_memory();
    EXPECT_EQ(broker.sync_pool().idle_buffer_bytes(), 0u);
    // The connection serves the next call as before.
    EXPECT_FALSE(
        broker.request(cluster.endpoint(0), "chord ping", chord::chord_request_ping{}, reply, local).error);
    EXPECT_EQ(broker.sync_pool().size_of(cluster.endpoint(0)).free, 1u);
    broker.stop();
}

} // namespace YVO_FILE_ID
