#include "captured_log.hpp"
#include "network/multiplexer.hpp"
#include "util/sys/thread_affinity.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <pthread.h>

namespace YVO_FILE_ID {

using yvo::network::multiplexer;

constexpr auto category = static_cast<yvo::sys::thread_category>(3);

std::string thread_name()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(multiplexer, runners_are_named_after_the_loop)
{
    multiplexer loop{"clibroker", category, 2};
    ASSERT_FALSE(loop.run());
    std::promise<std::string> name;
    boost::asio::post(loop.context(), [&] { name.set_value(thread_name()); });
    const std::string seen = name.get_future().get();
    EXPECT_TRUE(seen == "clibroker mux-0" || seen == "clibroker mux-1") << seen;
    loop.stop();
    EXPECT_FALSE(loop.running());
}

TEST(multiplexer, the_eleventh_runner_shows_with_the_systems_fifteen_characters)
{
    constexpr std::size_t runners = 11;
    multiplexer loop{"clibroker", category, runners};
    ASSERT_FALSE(loop.run());
    // Each handler holds its runner until all have started: eleven handlers,
    // one on each runner's context in turn, eleven different threads.
    std::latch all_running{runners};
    std::mutex guard;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < runners; ++i) {
        boost::asio::post(loop.next_context(), [&] {
            {
                const std::lock_guard lock{guard};
                names.push_back(thread_name());
            }
            all_running.arrive_and_wait();
        });
    }
    all_running.wait();
    loop.stop();
    EXPECT_EQ(std::count(names.begin(), names.end(), "clibroker mux-1"), 2) << "mux-1 and mux-10";
    EXPECT_EQ(std::count(names.begin(), names.end(), "clibroker mux-9"), 1);
}

// New connections take the runners' contexts in turn, so that a runner's
// completions never wake the others.
TEST(multiplexer, connections_take_the_runners_contexts_in_turn)
{
    multiplexer loop{"turns", category, 3};
    std::vector<boost::asio::io_context *> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(&loop.next_context());
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_EQ(seen[0], seen[3]);
    EXPECT_EQ(seen[1], seen[4]);
    EXPECT_EQ(seen[2], seen[5]);
    // A loop without runners has the one context of its final poll.
    multiplexer idle{"none", category, 0};
    EXPECT_EQ(&idle.next_context(), &idle.context());
}

TEST(multiplexer, running_twice_is_in_progress)
{
    multiplexer loop{"twice", category, 1};
    ASSERT_FALSE(loop.run());
    EXPECT_EQ(loop.run(), boost::system::errc::operation_in_progress);
}

TEST(multiplexer, a_single_runner_survives_a_throwing_handler)
{
    multiplexer loop{"single", category, 1};
    EXPECT_TRUE(loop.single_runner());
    ASSERT_FALSE(loop.run());
    boost::asio::post(loop.context(), [] { throw std::runtime_error("handler failed"); });
    std::promise<void> ran;
    boost::asio::post(loop.context(), [&] { ran.set_value(); });
    ran.get_future().wait();
}

TEST(multiplexer, without_runners_handlers_run_in_the_final_poll)
{
    multiplexer loop{"idle", category, 0};
    ASSERT_FALSE(loop.run());
    int runs = 0;
    boost::asio::post(loop.context(), [&] { ++runs; });
    boost::asio::post(loop.context(), [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    loop.stop();
    EXPECT_EQ(runs, 2);
}

TEST(multiplexer, the_final_poll_tells_how_many_handlers_it_ran)
{
    yvo::network::testing::captured_log log{yvo::log::level::debug};
    const auto about_remaining_handlers = [&] {
        std::vector<std::string> found;
        for (const auto & message : log.messages())
            if (message.find("remaining handlers") != std::string::npos) found.push_back(message);
        return found;
    };
    {
        multiplexer loop{"leftover", category, 0};
        ASSERT_FALSE(loop.run());
        boost::asio::post(loop.context(), [] {});
        boost::asio::post(loop.context(), [] {});
        loop.stop();
    }
    EXPECT_EQ(about_remaining_handlers(), std::vector<std::string>{"executed 2 remaining handlers"});
    {
        multiplexer loop{"empty", category, 0};
        ASSERT_FALSE(loop.run());
        loop.stop();
    }
    EXPECT_EQ(about_remaining_handlers(), std::vector<std::string>{"executed 2 remaining handlers"});
}

TEST(multiplexer, restarts_with_fresh_runners)
{
    multiplexer loop{"again", category, 2};
    for (int round = 0; round < 2; ++round) {
        ASSERT_FALSE(loop.run());
        std::promise<void> ran;
        boost::asio::post(loop.context(), [&] { ran.set_value(); });
        ran.get_future().wait();
        loop.stop();
    }
}

TEST(multiplexer, a_refused_runner_stops_and_joins_those_already_started)
{
    static std::atomic<int> started{0};
    started = 0;
    yvo::network::detail::set_runner_start_hook([](std::size_t index) {
        if (index == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++started;
    });
    {
        multiplexer loop{"refused", category, 4};
        EXPECT_TRUE(loop.run());
        EXPECT_FALSE(loop.running());
        EXPECT_EQ(started.load(), 2);
        // Destroying the loop must not meet a joinable thread (that would
        // terminate the process).
    }
    yvo::network::detail::set_runner_start_hook(nullptr);
    multiplexer loop{"refused", category, 2};
    EXPECT_FALSE(loop.run());
}

TEST(thread_helpers, priority_five_leaves_the_thread_alone)
{
    EXPECT_FALSE(yvo::sys::set_this_thread_priority(yvo::sys::unchanged_priority));
}

TEST(thread_helpers, an_empty_affinity_mask_is_invalid)
{
    EXPECT_EQ(yvo::sys::set_this_thread_affinity(0), boost::system::errc::invalid_argument);
}

TEST(thread_helpers, process_affinity_round_trips_through_a_thread)
{
    auto [mask, error] = yvo::sys::get_process_affinity();
    ASSERT_FALSE(error);
    EXPECT_NE(mask, 0u);
    std::thread worker{[mask = mask] { EXPECT_FALSE(yvo::sys::set_this_thread_affinity(mask)); }};
    worker.join();
}

} // namespace YVO_FILE_ID
