#pragma once

#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "node/test_node.hpp"
#include "util/sys/thread_affinity.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace yvo::network::testing {

// A ping whose routine hands the error it is told to `outcome`.
struct awaited_ping
{
    awaited_ping()
    {
        query->request = chord::chord_request_ping{};
        query->reply = std::make_shared<chord::chord_message>();
        auto told = std::make_shared<std::promise<boost::system::error_code>>();
        outcome = told->get_future();
        query->completion =
            make_completion_routine([told](operation_result result) -> boost::system::error_code {
                told->set_value(result.error);
                return {};
            });
    }

    std::shared_ptr<async_query<chord::chord_message>> query =
        std::make_shared<async_query<chord::chord_message>>();
    std::future<boost::system::error_code> outcome;
};

// Makes a query's routine throw `thrown` at its first good result (as a
// failing decoder would), then hand the error it is told next to `told`.
struct throwing_routine
{
    template <typename Exception>
    throwing_routine(async_query<chord::chord_message> & query, Exception thrown)
    {
        auto promise = std::make_shared<std::promise<boost::system::error_code>>();
        told = promise->get_future();
        query.completion = make_completion_routine(
            [calls = calls, promise, thrown](operation_result result) -> boost::system::error_code {
                if (calls->fetch_add(1) == 0 && !result.error) throw thrown;
                promise->set_value(result.error);
                return {};
            });
    }

    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::future<boost::system::error_code> told;
};

// A test cluster on loopback and an event loop for connections to it.
class loopback : public ::testing::Test
{
  protected:
    explicit loopback(std::size_t nodes = 1) : cluster_{test_node::cluster_options{nodes, 0}} {}

    void SetUp() override { ASSERT_FALSE(loop_.run()); }
    void TearDown() override { loop_.stop(); }

    std::shared_ptr<client::client> connection_to(client::client_settings settings, std::size_t node = 0)
    {
        if (settings.timeout == client::client_settings{}.timeout)
            settings.timeout = std::chrono::seconds{10};
        return std::make_shared<client::client>(loop_.context(), cluster_.endpoint(node), settings, "test");
    }

    test_node::cluster cluster_;
    multiplexer loop_{"test", static_cast<sys::thread_category>(3), 2};
};

} // namespace yvo::network::testing
