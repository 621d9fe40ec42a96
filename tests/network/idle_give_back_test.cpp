#include "network/client_broker.hpp"
#include "network/idle_give_back.hpp"
#include "node/test_node.hpp"
#include "util/memory/allocator_maintenance.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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

// What a runner's thread frees goes to that thread's own allocator caches:
// a reply's large block and the small ones it was decoded into.
void fill_this_threads_caches()
{
    std::vector<void *> blocks;
    blocks.push_back(scalable_malloc(256 * 1024));
    for (int i = 0; i < 4096; ++i)
        blocks.push_back(scalable_malloc(64));
    for (void * block : blocks)
        scalable_free(block);
}

// Runs `step` once on each of the broker's runners and waits for them all:
// per runner, its thread and what `step` answered there.
std::vector<std::pair<std::thread::id, bool>> on_each_runner(network::client_broker & broker, bool (*step)())
{
    const std::size_t runners = broker.loop().runner_count();
    std::latch done{static_cast<std::ptrdiff_t>(runners)};
    std::mutex guard;
    std::vector<std::pair<std::thread::id, bool>> seen;
    broker.loop().post_to_each_runner([&] {
        const bool answer = step();
        {
            const std::lock_guard lock{guard};
            seen.emplace_back(std::this_thread::get_id(), answer);
        }
        done.count_down();
    });
    done.wait();
    return seen;
}

TEST(idle_give_back, every_runner_hands_back_its_threads_allocator_caches)
{
    network::client_broker broker{std::chrono::milliseconds{2000}, 4, 3, network::client::client_settings{}};
    ASSERT_FALSE(broker.run());
    on_each_runner(broker, [] {
        fill_this_threads_caches();
        return true;
    });
    broker.give_back_idle_memory();
    // Queued behind the give-back on each runner: what a runner's caches
    // still held, its own clean now releases.
    const auto kept = on_each_runner(broker, [] { return memory::tbb_clean_thread_buffers(); });
    std::set<std::thread::id> threads;
    for (const auto & [thread, released] : kept) {
        threads.insert(thread);
        EXPECT_FALSE(released) << "a runner's thread kept its caches past the give-back";
    }
    EXPECT_EQ(threads.size(), 3u);
    broker.stop();
}

} // namespace YVO_FILE_ID
