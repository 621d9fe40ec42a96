#include "client/ring/remote_probes.hpp"
#include "client/ring/ring_ends.hpp"
#include "errors/chord_error.hpp"
#include "errors/map_error.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;

constexpr std::size_t ping = 0;
constexpr std::size_t config = 2;
constexpr std::size_t lookup = 4;

struct ring_fixture : ::testing::Test
{
    simulated_ring cluster{3};
    scripted_requests requests;
    node_client_ring_thread_safe ring;

    ring_fixture()
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return cluster(endpoint, request, reply);
        };
        ring.requests = &requests;
    }

    endpoint_set seeds(std::initializer_list<std::size_t> indexes) const
    {
        endpoint_set result;
        for (auto i : indexes)
            result.insert(cluster.nodes[i].endpoint);
        return result;
    }
};

TEST_F(ring_fixture, connecting_to_one_node_of_three_walks_the_whole_ring)
{
    EXPECT_EQ(ring.connect(seeds({0})), yvo_e_ok);
    EXPECT_TRUE(ring.single_node_id.is_null());
    ASSERT_EQ(ring.map.arcs.size(), 3u);
    EXPECT_TRUE(ring.map.complete());
    EXPECT_EQ(ring.endpoints.size(), 3u);
    // One ping (the node has neighbours, so its configuration is not asked),
    // then one lookup per node plus the one that comes back to the first.
    EXPECT_EQ(requests.count(ping), 1u);
    EXPECT_EQ(requests.count(config), 0u);
    EXPECT_EQ(requests.count(lookup), 4u);
}

TEST_F(ring_fixture, two_endpoints_skip_both_probes)
{
    EXPECT_EQ(ring.connect(seeds({0, 1})), yvo_e_ok);
    EXPECT_EQ(requests.count(ping), 0u);
    EXPECT_EQ(requests.count(lookup), 4u);
}

// A ring view over a simulated cluster of one node, whose configuration the
// test chooses.
struct lone_node
{
    simulated_ring cluster{1};
    scripted_requests requests;
    node_client_ring_thread_safe ring;

    explicit lone_node(std::string config = R"({"local":{"chord":{"bootstrapping_peers":[]}}})")
    {
        cluster.config = std::move(config);
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return cluster(endpoint, request, reply);
        };
        ring.requests = &requests;
    }

    yvo_error_t connect() { return ring.connect({cluster.nodes[0].endpoint}); }
};

TEST(ring_single_node, a_lone_node_without_peers_answers_every_lookup_without_requests)
{
    lone_node lone;
    auto & [cluster, requests, ring] = lone;
    EXPECT_EQ(lone.connect(), yvo_e_ok);
    EXPECT_EQ(ring.single_node_id, cluster.nodes[0].reference);
    EXPECT_EQ(requests.count(lookup), 0u);
    chord::node_info node;
    EXPECT_FALSE(ring.find_successor(yvo::id{5, 0, 0, 0}, chord::carrier_type::none, node, true));
    EXPECT_EQ(node, cluster.nodes[0]);
    EXPECT_EQ(requests.count(lookup), 0u);
}

TEST(ring_single_node, a_lone_node_listing_peers_walks_the_ring)
{
    lone_node lone{R"({"local":{"chord":{"bootstrapping_peers":["10.0.0.9:2836"]}}})"};
    auto & [cluster, requests, ring] = lone;
    EXPECT_EQ(lone.connect(), yvo_e_ok);
    EXPECT_TRUE(ring.single_node_id.is_null());
    EXPECT_EQ(requests.count(lookup), 2u);
}

TEST(ring_single_node, an_unreadable_configuration_fails_the_connection)
{
    struct case_t
    {
        std::string text;
        std::size_t log_lines;
    };
    for (const auto & [text, log_lines] : {case_t{"", 0}, case_t{"{not json", 1}}) {
        test_support::log_capture logs;
        lone_node lone{text};
        EXPECT_EQ(lone.connect(), yvo_e_invalid_protocol) << text;
        EXPECT_EQ(logs.messages().size(), log_lines) << text;
    }
}

TEST_F(ring_fixture, a_lookup_skips_endpoints_that_are_down)
{
    ring.endpoints = seeds({0, 1});
    cluster.down.insert(0);
    chord::node_info node;
    EXPECT_FALSE(ring.find_successor(cluster.nodes[2].reference, chord::carrier_type::none, node, false));
    EXPECT_EQ(node, cluster.nodes[2]);

    // The answer taught the ring node 2's endpoint: all three must be down.
    cluster.down.insert(1);
    cluster.down.insert(2);
    EXPECT_EQ(ring.find_successor(cluster.nodes[2].reference, chord::carrier_type::none, node, true),
              test_support::refused());
}

// A node that takes connections and never answers costs its time-out once
// in a walk, not at every step: it is asked after the others until it
// answers again. One that refuses keeps its place.
TEST_F(ring_fixture, a_node_that_met_the_time_out_is_asked_after_the_others_until_it_answers)
{
    const auto asked = [&](std::size_t node) {
        return std::ranges::count_if(requests.log, [&](const auto & sent) {
            return sent.kind == lookup && sent.endpoint == cluster.nodes[node].endpoint;
        });
    };
    cluster.silent.insert(0);
    EXPECT_EQ(ring.connect(seeds({0, 1, 2})), yvo_e_ok);
    EXPECT_TRUE(ring.map.complete());
    // Four steps: one time-out, the three others answered by node 1.
    EXPECT_EQ(asked(0), 1);
    EXPECT_EQ(asked(1), 4);

    // Back, node 0 is still asked last: only when the others refuse.
    cluster.silent.clear();
    chord::node_info node;
    EXPECT_FALSE(ring.find_successor(cluster.nodes[0].reference, chord::carrier_type::none, node, true));
    EXPECT_EQ(asked(0), 1);
    cluster.down = {1, 2};
    EXPECT_FALSE(ring.find_successor(cluster.nodes[0].reference, chord::carrier_type::none, node, true));
    EXPECT_EQ(node, cluster.nodes[0]);
    EXPECT_EQ(asked(0), 2);
    // Once it answered it is first again, before the refusing ones.
    requests.log.clear();
    EXPECT_FALSE(ring.find_successor(cluster.nodes[0].reference, chord::carrier_type::none, node, true));
    ASSERT_EQ(requests.log.size(), 1U);
    EXPECT_EQ(requests.log.front().endpoint, cluster.nodes[0].endpoint);
}

TEST_F(ring_fixture, a_lookup_before_any_endpoint_is_not_an_empty_success)
{
    chord::node_info node;
    const auto error = ring.find_successor(yvo::id{1, 0, 0, 0}, chord::carrier_type::none, node, false);
    EXPECT_EQ(map_error(error, yvo_e_origin_system_local), yvo_e_not_connected);
    EXPECT_TRUE(requests.log.empty());
}

TEST_F(ring_fixture, an_answer_that_does_not_cover_the_key_is_an_unstable_ring)
{
    ring.endpoints = seeds({0});
    requests.answer = [this](const auto &, const auto &, auto & reply) {
        reply = cluster.arc_of(1);
        return operation_result{};
    };
    chord::node_info node;
    EXPECT_EQ(ring.find_successor(cluster.nodes[2].reference, chord::carrier_type::none, node, false),
              make_error_code(chord::error::unstable_ring));
    EXPECT_TRUE(ring.map.arcs.empty());
    // Connecting still succeeds with what was learnt, after a warning.
    test_support::log_capture logs;
    EXPECT_EQ(ring.connect(seeds({0, 1})), yvo_e_ok);
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"connecting to unstable cluster"});
}

TEST_F(ring_fixture, cached_lookups_and_predecessors)
{
    ASSERT_EQ(ring.connect(seeds({0})), yvo_e_ok);
    const auto sent = requests.log.size();
    chord::node_info node;
    EXPECT_FALSE(ring.find_successor(cluster.nodes[1].reference, chord::carrier_type::none, node, false));
    EXPECT_EQ(node, cluster.nodes[1]);
    EXPECT_FALSE(ring.find_successor(cluster.nodes[1].reference, chord::carrier_type{1}, node, false));
    EXPECT_EQ(node, cluster.nodes[0]);
    EXPECT_EQ(requests.log.size(), sent);

    EXPECT_FALSE(ring.find_predecessor(cluster.nodes[0].reference, chord::carrier_type::none, node, false));
    EXPECT_EQ(node, cluster.nodes[2]);
    EXPECT_FALSE(ring.find_predecessor(cluster.nodes[2].reference, chord::carrier_type::none, node, false));
    EXPECT_EQ(node, cluster.nodes[1]);
    EXPECT_EQ(ring.find_predecessor(cluster.nodes[2].reference, chord::carrier_type::none, node, true),
              make_error_code(chord::error::unstable_ring));
}

TEST_F(ring_fixture, map_fetch_walks_only_an_incomplete_cache)
{
    ASSERT_EQ(ring.connect(seeds({0})), yvo_e_ok);
    const auto sent = requests.log.size();
    auto [result, copy] = ring.fetch_map(false);
    EXPECT_EQ(result, yvo_e_ok);
    EXPECT_EQ(copy.arcs.size(), 3u);
    EXPECT_EQ(requests.log.size(), sent);

    ring.map.erase_node(cluster.nodes[1].reference);
    std::tie(result, copy) = ring.fetch_map(false);
    EXPECT_EQ(result, yvo_e_ok);
    EXPECT_EQ(copy.arcs.size(), 3u);
    EXPECT_EQ(requests.log.size(), sent + 4);
}

TEST_F(ring_fixture, first_and_last_node_and_any_endpoint)
{
    ASSERT_EQ(ring.connect(seeds({0})), yvo_e_ok);
    chord::arc arc;
    EXPECT_EQ(get_first_node(ring, arc), yvo_e_ok);
    EXPECT_EQ(arc, cluster.arc_of(0));
    EXPECT_EQ(get_last_node(ring, arc), yvo_e_ok);
    EXPECT_EQ(arc, cluster.arc_of(2));

    // A first node found down is forgotten, and taking the ring's lock again
    // afterwards must not block.
    ring.endpoints = seeds({1});
    cluster.down.insert(0);
    EXPECT_EQ(get_first_node(ring, arc), yvo_e_connection_refused);
    const std::unique_lock lock{ring.mutex};
    EXPECT_EQ(ring.map.arcs.size(), 2u);
    ring.endpoints = seeds({0, 2});
    EXPECT_EQ(ring.connect_to_any_endpoint(), yvo_e_ok);
    EXPECT_EQ(ring.map.arcs.size(), 2u);
    ring.endpoints.clear();
    EXPECT_EQ(ring.connect_to_any_endpoint(), yvo_e_invalid_argument);
}

TEST(remote_probes, configuration_texts)
{
    struct case_t
    {
        const char * text;
        bool failed;
        bool listed;
    };
    for (const auto & [text, failed, listed] : {
             case_t{R"({})", false, false},
             case_t{R"({"local":{"chord":{"bootstrapping_peers":[]}}})", false, false},
             case_t{R"({"local":{"chord":{"bootstrapping_peers":["a:1"]}}})", false, true},
             case_t{R"({"local":{"chord":{"bootstrapping_peers":"a:1"}}})", true, false},
             case_t{R"([1,)", true, false},
         }) {
        bool out = false;
        const auto [error, message] = config_lists_peers(text, out);
        EXPECT_EQ(error.failed(), failed) << text;
        EXPECT_EQ(out, listed) << text;
        EXPECT_EQ(message.empty(), !failed) << text;
    }
}

} // namespace YVO_FILE_ID
