#include "client/handle/cluster_options.hpp"
#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"

#include "client/support/fake_cluster.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;

// A handle whose requests reach a simulated cluster.
struct handle_fixture : ::testing::Test
{
    simulated_ring cluster{3};
    scripted_requests * requests = nullptr;
    node_client_base handle{1000, 0, 1 << 20, 1 << 20, 0, 1000};

    handle_fixture()
    {
        auto sender = std::make_unique<scripted_requests>();
        sender->answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return cluster(endpoint, request, reply);
        };
        requests = sender.get();
        handle.set_request_sender(std::move(sender));
    }
};

TEST_F(handle_fixture, connecting_learns_the_ring_then_the_cluster_settings)
{
    cluster.system_value = 3;
    EXPECT_EQ(handle.connect("yvo://10.0.0.1:2836"), yvo_e_ok);
    EXPECT_EQ(handle.ring().map.arcs.size(), 3u);
    EXPECT_EQ(requests->count(0), 1u);
    EXPECT_EQ(requests->count(4), 4u);
    EXPECT_EQ(requests->count(8), 3u);
    EXPECT_EQ(handle.replication_factor(), 3u);
    EXPECT_EQ(handle.cluster_max_in_buf_size(), 3u);
    EXPECT_TRUE(handle.profiling_enabled());
}

TEST_F(handle_fixture, lookups_and_replicas_through_the_handle)
{
    ASSERT_EQ(handle.connect("yvo://10.0.0.1:2836"), yvo_e_ok);
    chord::node_info node;
    EXPECT_FALSE(handle.find_successor(cluster.nodes[1].reference, chord::carrier_type::none, node, false));
    EXPECT_EQ(node, cluster.nodes[1]);
    // Replication factor 3 on three nodes: any of them may serve a read.
    EXPECT_FALSE(
        handle.find_best_replica(cluster.nodes[1].reference, chord::carrier_type::none, node, false));
    EXPECT_NE(cluster.index_of(node.endpoint), cluster.nodes.size());

    std::uint64_t length = 0;
    EXPECT_EQ(handle.get_cluster_async_queue_length(length), yvo_e_ok);
    EXPECT_EQ(length, 9u);
    bool flush = false;
    EXPECT_EQ(handle.get_cluster_async_flush(flush), yvo_e_ok);
    EXPECT_TRUE(flush);
}

TEST_F(handle_fixture, the_cluster_readings_of_the_option_functions_ask_the_nodes)
{
    int flush = 7;
    std::size_t length = 7;
    EXPECT_EQ(cluster_get_async_flush(handle, flush), yvo_e_not_connected);
    EXPECT_EQ(cluster_get_async_queue_length(handle, length), yvo_e_not_connected);
    EXPECT_EQ(flush, 7) << "left to the caller on failure";

    ASSERT_EQ(handle.connect("yvo://10.0.0.1:2836"), yvo_e_ok);
    EXPECT_EQ(cluster_get_async_flush(handle, flush), yvo_e_ok);
    EXPECT_EQ(flush, 1);
    EXPECT_EQ(cluster_get_async_queue_length(handle, length), yvo_e_ok);
    EXPECT_EQ(length, 9u);
}

TEST_F(handle_fixture, a_failed_settings_refresh_fails_the_connection_but_keeps_the_ring)
{
    requests->answer = [this](const auto & endpoint, const auto & request, auto & reply) {
        if (std::holds_alternative<chord::chord_carrier_request>(request)) {
            reply = yvo::uuid{};
            return operation_result{};
        }
        return cluster(endpoint, request, reply);
    };
    EXPECT_EQ(handle.connect("yvo://10.0.0.1:2836"), yvo_e_invalid_reply);
    EXPECT_EQ(handle.ring().map.arcs.size(), 3u);
}

TEST_F(handle_fixture, stabilization_without_a_connection_and_with_an_unreachable_cluster)
{
    EXPECT_EQ(handle.reset_and_wait_for_stabilization(), yvo_e_not_connected);
    EXPECT_TRUE(requests->log.empty());
    std::uint64_t length = 7;
    EXPECT_EQ(handle.get_cluster_async_queue_length(length), yvo_e_not_connected);
    EXPECT_EQ(length, 0u);

    cluster.down = {0, 1, 2};
    const yvo_error_t first = handle.connect("yvo://10.0.0.1:2836");
    EXPECT_EQ(error_origin(first), yvo_e_origin_connection);
    const auto sent = requests->log.size();
    const yvo_error_t again = handle.reset_and_wait_for_stabilization();
    EXPECT_EQ(error_origin(again), yvo_e_origin_connection);
    EXPECT_EQ(requests->log.size(), sent + 1);
}

} // namespace YVO_FILE_ID
