#include "client/requests/broker_requests.hpp"
#include "network/client_broker.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo;

TEST(broker_requests, asks_a_loopback_node_for_its_arc_through_the_sync_pool)
{
    test_node::cluster cluster{test_node::cluster_options{2, 0}};
    network::client_broker broker{std::chrono::milliseconds{5000}, 16, 1, network::client::client_settings{}};
    ASSERT_FALSE(broker.run());
    client::broker_requests requests{broker};
    EXPECT_EQ(requests.local_endpoint(), chord::endpoint{});
    chord::arc arc;
    ASSERT_FALSE(requests.get_node_arc(cluster.endpoint(1), arc));
    EXPECT_EQ(arc, cluster.arc_of(1));
    EXPECT_TRUE(requests.local_endpoint().address().is_loopback());
    EXPECT_EQ(broker.sync_pool().size_of(cluster.endpoint(1)).free, 1u);
}

TEST(broker_requests, a_node_that_is_gone_is_an_error)
{
    test_node::cluster cluster;
    const auto gone = cluster.endpoint(0);
    cluster.stop();
    network::client_broker broker{std::chrono::milliseconds{5000}, 16, 1, network::client::client_settings{}};
    ASSERT_FALSE(broker.run());
    client::broker_requests requests{broker};
    chord::arc arc;
    EXPECT_TRUE(requests.get_node_arc(gone, arc));
}

} // namespace YVO_FILE_ID
