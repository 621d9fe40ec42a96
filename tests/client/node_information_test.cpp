#include "client/chord_error.hpp"

#include "fake_cluster.hpp"
#include "log_capture.hpp"

#include <gtest/gtest.h>

namespace {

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
         {case_t{0, 1, true}, case_t{5, 1, true}, case_t{4294967297ull, 1, false}, case_t{4, 4, false}})
    {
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
    EXPECT_EQ(requests.get_node_arc(cluster.nodes[2].endpoint, arc), make_error_code(chord::error::unexpected_reply));
    std::uint32_t factor = 3;
    EXPECT_EQ(requests.get_replication_factor(cluster.nodes[0], factor), make_error_code(chord::error::unexpected_reply));
    EXPECT_EQ(factor, 3u);
}

} // namespace
