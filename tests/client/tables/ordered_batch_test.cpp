// One request of a ring-wide message per ring node, staged in increasing id
// order with indexes that continue the token's ordered batch.

#include "client/support/fake_cluster.hpp"
#include "client/support/log_capture.hpp"
#include "client/tables/ordered_batch.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::simulated_ring;

// A token over a ring of `count` nodes whose transaction chose `chosen`.
batch_token token_of(std::size_t count, std::size_t chosen = 0)
{
    const simulated_ring model{count};
    transaction_token transaction;
    for (std::size_t i = 0; i < count; ++i)
        transaction.ring.arcs.push_back(model.arc_of(i));
    if (count != 0) transaction.node = model.nodes[chosen];
    transaction.uuid.id = yvo::id::positional(7, 9);
    return batch_token{transaction};
}

protocol::ts::trim trim_of(const std::string & table)
{
    protocol::ts::trim message;
    message.table = {table.data(), table.size() + 1};
    message.ranges = {{{1, 0}, {2, 0}}};
    return message;
}

TEST(ordered_batch, one_request_per_node_in_id_order_sharing_one_payload)
{
    const std::string table = "t";
    auto token = token_of(3, 2);
    ASSERT_EQ(prepare_ordered_batch(token, trim_of(table)), yvo_e_ok);

    const auto & staged = token.ordered_batch;
    ASSERT_EQ(staged.size(), 3u);
    ASSERT_EQ(staged.requests.size(), 3u);
    ASSERT_EQ(token.buffers.size(), 1u);
    const simulated_ring model{3};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto & request = staged.requests[i];
        EXPECT_TRUE(staged.aliases[i].empty());
        // The smallest id first, whichever node the transaction chose.
        EXPECT_EQ(request.target, model.nodes[i].reference);
        EXPECT_EQ(request.request_id, i);
        EXPECT_EQ(request.uuid, token.transaction.uuid);
        EXPECT_EQ(static_cast<std::uint16_t>(request.carrier_type), 0x38);
        EXPECT_EQ(request.marker, 1);
        EXPECT_EQ(request.properties_version, 1);
        EXPECT_TRUE(request.properties.empty());
        EXPECT_EQ(request.payload.kind, protocol::ts::trim::kind);
        EXPECT_EQ(request.payload.data, token.buffers.front()->data());
        EXPECT_EQ(request.payload.size, token.buffers.front()->size());
    }
}

TEST(ordered_batch, indexes_continue_the_staged_requests)
{
    const std::string table = "t";
    auto token = token_of(1);
    token.ordered_batch.aliases = {"a", "b"};
    token.ordered_batch.requests.resize(2);
    ASSERT_EQ(prepare_ordered_batch(token, trim_of(table)), yvo_e_ok);
    ASSERT_EQ(token.ordered_batch.size(), 3u);
    EXPECT_EQ(token.ordered_batch.requests[2].request_id, 2u);

    auto three = token_of(3);
    ASSERT_EQ(prepare_ordered_batch(three, trim_of(table)), yvo_e_ok);
    protocol::ts::analyze analysis;
    ASSERT_EQ(prepare_ordered_batch(three, analysis), yvo_e_ok);
    ASSERT_EQ(three.ordered_batch.size(), 6u);
    for (std::uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(three.ordered_batch.requests[i].request_id, i);
    // One buffer per call, each call's requests pointing into its own.
    ASSERT_EQ(three.buffers.size(), 2u);
    EXPECT_EQ(three.ordered_batch.requests[4].payload.data, three.buffers[1]->data());
    EXPECT_EQ(three.ordered_batch.requests[4].payload.kind, protocol::ts::analyze::kind);
}

TEST(ordered_batch, an_empty_ring_stages_nothing)
{
    test_support::log_capture capture;
    const std::string table = "t";
    auto token = token_of(0);
    EXPECT_EQ(prepare_ordered_batch(token, trim_of(table)), yvo_e_unstable_cluster);
    EXPECT_TRUE(token.ordered_batch.empty());
    EXPECT_EQ(token.buffers.size(), 1u);
    EXPECT_THAT(capture.messages(),
                ::testing::Contains("could not determine any node in cluster, ring size: 0"));
}

TEST(ordered_batch, a_broken_ring_keeps_what_was_staged)
{
    test_support::log_capture capture;
    const std::string table = "t";
    auto token = token_of(3);
    // The follower of the first node is missing from the snapshot.
    token.transaction.ring.erase_node(simulated_ring{3}.nodes[1].reference);
    EXPECT_EQ(prepare_ordered_batch(token, trim_of(table)), yvo_e_unstable_cluster);
    EXPECT_EQ(token.ordered_batch.size(), 1u);
    EXPECT_THAT(capture.messages(), ::testing::Contains(::testing::StartsWith(
                                        "could not determine the follower in cluster after the node")));
}

} // namespace YVO_FILE_ID
