#pragma once

#include "network/client.hpp"
#include "network/multiplexer.hpp"
#include "node/test_node.hpp"
#include "util/sys/thread_affinity.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace yvo::network::testing {

// A test cluster on loopback and an event loop for connections to it.
class loopback : public ::testing::Test
{
protected:
    explicit loopback(std::size_t nodes = 1) : cluster_{test_node::cluster_options{nodes, 0}} {}

    void SetUp() override { ASSERT_FALSE(loop_.run()); }
    void TearDown() override { loop_.stop(); }

    std::shared_ptr<client::client> connection_to(client::client_settings settings, std::size_t node = 0)
    {
        if (settings.timeout == client::client_settings{}.timeout) settings.timeout = std::chrono::seconds{10};
        return std::make_shared<client::client>(loop_.context(), cluster_.endpoint(node), settings, "test");
    }

    test_node::cluster cluster_;
    multiplexer loop_{"test", static_cast<sys::thread_category>(3), 2};
};

} // namespace yvo::network::testing
