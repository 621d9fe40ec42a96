#include "api/live_handle.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/request_builder.hpp"
#include "client/ring/cluster_topology.hpp"
#include "errors/chord_error.hpp"
#include "errors/result_code.hpp"
#include "node/test_node.hpp"
#include "serialization/protocol/control/get_system_info.hpp"

#include "api_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <shared_mutex>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::open_handle;
using yvo::client::node_client_base;

constexpr std::uint16_t system_info_message = 23;

std::size_t count(const std::vector<test_node::logged_request> & log, std::size_t kind,
                  std::uint16_t message = 0)
{
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto & entry) {
        return entry.kind == kind && entry.message == message;
    }));
}

node_client_base & client_of(yvo_handle_t handle)
{
    return *yvo::api::live_client(handle);
}

std::size_t cached_arcs(node_client_base & client)
{
    const std::shared_lock lock{client.ring().mutex};
    return client.ring().map.arcs.size();
}

// Asks the owner of `key` for its replication factor through the request
// builder; returns the outcome and the node that answered.
std::pair<boost::system::error_code, chord::node_info> ask_owner(node_client_base & client,
                                                                 const yvo::id & key)
{
    client::request_builder<node_client_base> builder{client};
    chord::chord_message reply;
    const auto result =
        builder.get_result(&node_client_base::find_successor, key, yvo::uuid{}, chord::carrier_type::none,
                           protocol::control::get_system_info{2}, reply);
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    return {result.error, carried ? carried->node : chord::node_info{}};
}

TEST(cluster_ring, connecting_to_one_node_learns_all_three)
{
    test_node::cluster nodes{{.nodes = 3}};
    nodes.set_system_values({.replication_factor = 2});
    open_handle handle;
    const std::string uri = fmt::format("yvo://127.0.0.1:{}", nodes.endpoint(0).port());
    ASSERT_EQ(yvo_connect(handle, uri.c_str()), yvo_e_ok);

    auto & client = client_of(handle);
    EXPECT_EQ(cached_arcs(client), 3u);
    EXPECT_EQ(client.replication_factor(), 2u);
    const auto log = nodes.requests();
    EXPECT_EQ(count(log, 0), 1u);
    EXPECT_EQ(count(log, 4), 4u);
    EXPECT_EQ(count(log, 8, system_info_message), 3u);
    EXPECT_EQ(log.size(), 8u);
}

TEST(cluster_ring, requests_reach_the_owner_even_from_a_stale_cache)
{
    test_node::cluster nodes{{.nodes = 3}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    auto & client = client_of(handle);

    auto [error, served] = ask_owner(client, nodes.node(1).reference);
    EXPECT_FALSE(error);
    EXPECT_EQ(served, nodes.node(1));

    // A cache that believes node 0 owns everything: node 0 answers with the
    // true owner's arc and the second attempt reaches it.
    {
        const std::unique_lock lock{client.ring().mutex};
        const auto lone = nodes.node(0);
        client.ring().map.arcs.clear();
        client.ring().map.insert_or_replace(chord::arc{lone, lone, lone});
    }
    const auto before = nodes.requests().size();
    std::tie(error, served) = ask_owner(client, nodes.node(2).reference);
    EXPECT_FALSE(error);
    EXPECT_EQ(served, nodes.node(2));
    const auto log = nodes.requests();
    EXPECT_EQ(count({log.begin() + static_cast<std::ptrdiff_t>(before), log.end()}, 8, system_info_message),
              2u);
}

TEST(cluster_ring, a_node_taken_away_is_forgotten_and_requests_rerouted)
{
    test_node::cluster nodes{{.nodes = 3}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    auto & client = client_of(handle);

    nodes.set_away(1, true);
    auto [error, served] = ask_owner(client, nodes.node(1).reference);
    // Node 1 is gone: its arc is dropped, and the next lookups learn that
    // node 2 now owns its range.
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(served, nodes.node(2));

    EXPECT_EQ(client.reset_and_wait_for_stabilization(), yvo_e_ok);
    EXPECT_EQ(cached_arcs(client), 2u);
}

TEST(cluster_ring, an_unstable_ring_is_reported_after_three_attempts)
{
    test_node::cluster nodes{{.nodes = 3}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    nodes.set_unstable(true);
    const auto [error, served] = ask_owner(client_of(handle), nodes.node(1).reference);
    EXPECT_EQ(client::map_error(error, yvo_e_origin_system_remote), yvo_e_unstable_cluster);
}

TEST(cluster_ring, stabilization_of_a_handle_never_connected_or_of_an_unreachable_cluster)
{
    open_handle handle;
    EXPECT_EQ(client_of(handle).reset_and_wait_for_stabilization(), yvo_e_not_connected);

    std::string uri;
    {
        test_node::cluster gone{{.nodes = 1}};
        uri = gone.uri();
    }
    const yvo_error_t refused = yvo_connect(handle, uri.c_str());
    EXPECT_EQ(client::error_origin(refused), yvo_e_origin_connection) << std::hex << refused;
    const yvo_error_t again = client_of(handle).reset_and_wait_for_stabilization();
    EXPECT_EQ(client::error_origin(again), yvo_e_origin_connection) << std::hex << again;
}

TEST(cluster_endpoints, every_node_in_ascending_id_order)
{
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo::api::test_support::open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    yvo_remote_node_t * endpoints = nullptr;
    std::uint64_t count = 0;
    ASSERT_EQ(yvo_cluster_endpoints(handle, &endpoints, &count), yvo_e_ok);
    ASSERT_EQ(count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(endpoints[i].address, "127.0.0.1");
        EXPECT_EQ(endpoints[i].port, nodes.endpoint(i).port());
    }
    yvo_release(handle, endpoints);

    endpoints = reinterpret_cast<yvo_remote_node_t *>(&count);
    EXPECT_EQ(yvo_cluster_endpoints(handle, &endpoints, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(endpoints, nullptr);
}

TEST(cluster_endpoints, a_ring_that_cannot_be_walked_gives_no_array)
{
    yvo::api::test_support::open_handle handle;
    yvo_remote_node_t * endpoints = nullptr;
    std::uint64_t count = 5;
    EXPECT_EQ(yvo_cluster_endpoints(handle, &endpoints, &count), yvo_e_not_connected);
    EXPECT_EQ(endpoints, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(cluster_topology, location_exact_node_and_waiting)
{
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo::api::test_support::open_handle handle;
    auto & client = *yvo::api::live_client(handle.get());
    yvo_remote_node_t location{};
    EXPECT_EQ(yvo::client::wait_for_stabilization(client, 0), yvo_e_timeout);
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);

    EXPECT_EQ(yvo::client::get_location(client, nodes.node(2).reference, location), yvo_e_ok);
    EXPECT_STREQ(location.address, "127.0.0.1");
    EXPECT_EQ(location.port, nodes.endpoint(2).port());
    yvo_release(handle, &location);

    yvo::chord::node_info node;
    EXPECT_FALSE(yvo::client::find_node(client, nodes.node(1).reference, node));
    EXPECT_EQ(node, nodes.node(1));
    EXPECT_EQ(yvo::client::find_node(client, yvo::id{2, 0, 0, 0}, node),
              make_error_code(yvo::chord::error::node_not_found));

    EXPECT_EQ(yvo::client::wait_for_stabilization(client, 60000), yvo_e_ok);
}

} // namespace YVO_FILE_ID
