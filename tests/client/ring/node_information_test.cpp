#include "client/ring/node_information.hpp"
#include "errors/chord_error.hpp"

#include "client/support/fake_cluster.hpp"
#include "client/support/log_capture.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;

struct node_information : ::testing::Test
{
    simulated_ring cluster{3};
    scripted_requests requests;
    std::vector<std::uint8_t> payload;

    node_information()
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            if (const auto * carried = std::get_if<chord::chord_carrier_request>(&request))
                payload.assign(carried->payload.data, carried->payload.data + carried->payload.size);
            return cluster(endpoint, request, reply);
        };
    }
};

TEST_F(node_information, replication_factors_outside_one_to_four_become_one)
{
    struct case_t
    {
        std::uint64_t answer;
        std::uint32_t stored;
        bool logged;
    };
    for (const auto & [answer, stored, logged] :
         {case_t{0, 1, true}, case_t{5, 1, true}, case_t{4294967297ull, 1, false}, case_t{4, 4, false}}) {
        test_support::log_capture logs;
        cluster.system_value = answer;
        std::uint32_t factor = 9;
        EXPECT_FALSE(requests.get_replication_factor(cluster.nodes[0], factor));
        EXPECT_EQ(factor, stored) << answer;
        EXPECT_EQ(logs.messages().size(), logged ? 1u : 0u) << answer;
    }
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{0x17, 0x00, 0x00, 0x02}));
    EXPECT_EQ(requests.log.back().label, "get replication factor");
}

TEST_F(node_information, typed_queries_convert_the_value)
{
    cluster.system_value = 2;
    bool profiling = false;
    EXPECT_FALSE(requests.is_profiling_enabled(cluster.nodes[1], profiling));
    EXPECT_TRUE(profiling);
    EXPECT_EQ(payload.back(), 5);
    EXPECT_EQ(requests.log.back().label, "get replication factor");

    std::uint64_t length = 0;
    cluster.system_value = 1234;
    EXPECT_FALSE(requests.get_async_pipelines_queue_length(cluster.nodes[1], length));
    EXPECT_EQ(length, 1234u);
    EXPECT_EQ(payload.back(), 7);

    cluster.down.insert(1);
    std::uint64_t untouched = 77;
    EXPECT_EQ(requests.get_server_max_in_buf_size(cluster.nodes[1], untouched), test_support::refused());
    EXPECT_EQ(untouched, 77u);
}

TEST_F(node_information, a_ping_answered_by_a_stamp_is_an_unexpected_reply)
{
    chord::arc arc;
    EXPECT_FALSE(requests.get_node_arc(cluster.nodes[2].endpoint, arc));
    EXPECT_EQ(arc, cluster.arc_of(2));
    EXPECT_EQ(requests.log.back().label, "chord ping");

    requests.answer = [](const auto &, const auto &, auto & reply) {
        reply = yvo::uuid{};
        return operation_result{};
    };
    EXPECT_EQ(requests.get_node_arc(cluster.nodes[2].endpoint, arc),
              make_error_code(chord::error::unexpected_reply));
    std::uint32_t factor = 3;
    EXPECT_EQ(requests.get_replication_factor(cluster.nodes[0], factor),
              make_error_code(chord::error::unexpected_reply));
    EXPECT_EQ(factor, 3u);
}

struct cluster_settings : node_information
{
    node_client_ring_thread_safe ring;
};

TEST_F(cluster_settings, refreshes_read_the_first_cached_node)
{
    std::atomic<std::uint64_t> factor{1};
    EXPECT_EQ(refresh_setting(requests, ring, &node_client_requests::get_replication_factor, factor),
              yvo_e_internal_local);
    EXPECT_TRUE(requests.log.empty());

    ring.map.insert_or_replace(cluster.arc_of(2));
    ring.map.insert_or_replace(cluster.arc_of(1));
    EXPECT_EQ(refresh_setting(requests, ring, &node_client_requests::get_replication_factor, factor),
              yvo_e_ok);
    EXPECT_EQ(factor.load(), 3u);
    EXPECT_EQ(requests.log.back().endpoint, cluster.nodes[1].endpoint);

    std::atomic<bool> profiling{false};
    cluster.down.insert(1);
    EXPECT_EQ(refresh_setting(requests, ring, &node_client_requests::is_profiling_enabled, profiling),
              yvo_e_connection_refused);
    EXPECT_FALSE(profiling.load());
}

TEST_F(cluster_settings, queue_lengths_add_up_until_a_node_fails)
{
    for (std::size_t i = 0; i < 3; ++i)
        ring.map.insert_or_replace(cluster.arc_of(i));
    cluster.system_value = 10;
    std::uint64_t length = 99;
    EXPECT_EQ(sum_async_queue_lengths(requests, ring.map, length), yvo_e_ok);
    EXPECT_EQ(length, 30u);
    cluster.down.insert(1);
    EXPECT_EQ(sum_async_queue_lengths(requests, ring.map, length), yvo_e_connection_refused);
    EXPECT_EQ(length, 10u);
}

TEST_F(cluster_settings, stamps_need_a_time_and_an_id)
{
    struct case_t
    {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::uint64_t id_word;
        yvo_error_t expected;
    };
    for (const auto & [seconds, nanoseconds, id_word, expected] :
         {case_t{0, 7, 1, yvo_e_ok}, case_t{0, 0, 1, yvo_e_invalid_reply},
          case_t{5, 0, 0, yvo_e_invalid_reply}}) {
        yvo::uuid sent;
        sent.time = {seconds, nanoseconds};
        sent.id.w0 = id_word;
        requests.answer = [&](const auto &, const auto &, auto & reply) {
            reply = sent;
            return operation_result{};
        };
        const auto [error, stamp] = generate_timestamp(requests, ring, cluster.nodes[0]);
        EXPECT_EQ(error, expected) << seconds << " " << nanoseconds << " " << id_word;
        EXPECT_EQ(stamp, expected == yvo_e_ok ? sent : yvo::uuid{});
    }

    test_support::log_capture logs;
    ring.map.insert_or_replace(cluster.arc_of(0));
    requests.answer = [](const auto &, const auto &, auto &) {
        return operation_result{test_support::refused(), {}};
    };
    EXPECT_EQ(generate_timestamp(requests, ring, cluster.nodes[0]).first, yvo_e_connection_refused);
    EXPECT_TRUE(ring.map.arcs.empty());
    EXPECT_EQ(logs.messages(), std::vector<std::string>{
                                   "cannot generate timestamp using node 10.0.0.1:2836: Connection refused"});
}

} // namespace YVO_FILE_ID
