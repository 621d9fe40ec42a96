#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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

} // namespace YVO_FILE_ID
