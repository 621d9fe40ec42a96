#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace YVO_FILE_ID {

using yvo::test_node::cluster;
using yvo::test_node::cluster_options;

TEST(test_cluster, consecutive_ports_must_not_run_past_65535)
{
    EXPECT_THROW(cluster(cluster_options{.nodes = 2, .first_port = 65535}), std::invalid_argument);
    EXPECT_THROW(cluster(cluster_options{.nodes = 0}), std::invalid_argument);
}

TEST(test_cluster, ephemeral_ports_give_one_address_per_node_in_the_uri)
{
    const cluster nodes{cluster_options{.nodes = 3}};
    std::string expected = "yvo://";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i != 0) expected += ',';
        expected += "127.0.0.1:" + std::to_string(nodes.endpoint(i).port());
        EXPECT_NE(nodes.endpoint(i).port(), 0);
    }
    EXPECT_EQ(nodes.uri(), expected);
}

TEST(test_cluster, a_port_taken_is_named_with_what_to_do)
{
    const cluster holder{cluster_options{.nodes = 1}};
    const auto port = holder.endpoint(0).port();
    try {
        const cluster second{cluster_options{.nodes = 1, .first_port = port}};
        FAIL() << "a second cluster took port " << port;
    } catch (const std::runtime_error & e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("--port 0"), std::string::npos) << message;
        // Where in Asio's headers the bind failed is no help to whoever started the node.
        EXPECT_EQ(message.find(".hpp"), std::string::npos) << message;
    }
}

} // namespace YVO_FILE_ID
