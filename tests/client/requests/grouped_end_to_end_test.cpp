#include "client/requests/operation_batches.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

// Names owned by each of the given nodes, `count` per node.
std::vector<std::string> owned_by(const cluster & nodes, std::vector<std::size_t> owners, std::size_t count)
{
    std::vector<std::string> names;
    for (const auto owner : owners) {
        std::size_t found = 0;
        for (int k = 0; found < count; ++k) {
            const std::string name = "e2e" + std::to_string(owner) + "." + std::to_string(k);
            const auto id = compute_alias_id(name);
            std::size_t node = 0;
            while (node < nodes.size() && nodes.node(node).reference < id)
                ++node;
            if ((node == nodes.size() ? 0 : node) != owner) continue;
            names.push_back(name);
            ++found;
        }
    }
    return names;
}

std::vector<yvo_operation_t> integer_puts(const std::vector<std::string> & names)
{
    std::vector<yvo_operation_t> ops;
    for (std::size_t i = 0; i < names.size(); ++i) {
        yvo_operation_t op{};
        op.type = yvo_op_int_put;
        op.alias = names[i].c_str();
        op.int_put.value = static_cast<std::int64_t>(i) * 10;
        ops.push_back(op);
    }
    return ops;
}

std::size_t batched_requests(const cluster & nodes)
{
    std::size_t total = 0;
    for (const auto & logged : nodes.requests())
        total += logged.kind == 9 ? 1 : 0;
    return total;
}

// Requests each node received since `from` (an index into the log).
std::vector<std::size_t> requests_per_node(const cluster & nodes, std::size_t from)
{
    std::vector<std::size_t> counts(nodes.size(), 0);
    const auto log = nodes.requests();
    for (std::size_t i = from; i < log.size(); ++i)
        ++counts.at(log[i].node);
    return counts;
}

TEST(grouped_end_to_end, a_batch_reaches_only_the_owning_nodes)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    const auto names = owned_by(nodes, {0, 2}, 2);
    auto ops = integer_puts(names);
    const std::size_t before = nodes.requests().size();
    EXPECT_EQ(run_batch(client.get(), std::span{ops}), (batch_result{4, yvo_e_ok}));
    // One batched exchange with each owner, nothing else to anyone.
    EXPECT_EQ(requests_per_node(nodes, before), (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_EQ(batched_requests(nodes), 2u);

    std::vector<yvo_operation_t> reads = ops;
    for (auto & op : reads)
        op.type = yvo_op_int_get;
    EXPECT_EQ(run_batch(client.get(), std::span{reads}), (batch_result{4, yvo_e_ok}));
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].int_get.value, static_cast<std::int64_t>(i) * 10);
    EXPECT_EQ(requests_per_node(nodes, before), (std::vector<std::size_t>{2, 0, 2}));
}

TEST(grouped_end_to_end, a_large_group_travels_in_one_request)
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    std::vector<std::string> names;
    for (int k = 0; k < 300; ++k)
        names.push_back("large." + std::to_string(k));
    auto ops = integer_puts(names);
    EXPECT_EQ(run_batch(client.get(), std::span{ops}), (batch_result{300, yvo_e_ok}));
    EXPECT_EQ(batched_requests(nodes), 1u);
}

TEST(grouped_end_to_end, blobs_come_back_through_the_objects_tracker)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    const std::string content = "blob content";
    yvo_operation_t put{};
    put.type = yvo_op_blob_put;
    put.alias = "blob.e2e";
    put.blob_put.content = content.data();
    put.blob_put.content_size = content.size();
    std::vector<yvo_operation_t> puts = {put};
    ASSERT_EQ(run_batch(client.get(), std::span{puts}).first, 1u);

    yvo_operation_t get{};
    get.type = yvo_op_blob_get;
    get.alias = "blob.e2e";
    std::vector<yvo_operation_t> gets = {get};
    ASSERT_EQ(run_batch(client.get(), std::span{gets}).first, 1u);
    ASSERT_EQ(gets[0].blob_get.content_size, content.size());
    EXPECT_EQ(std::string(static_cast<const char *>(gets[0].blob_get.content), content.size()), content);
    client->objects().release(gets.data());
    EXPECT_TRUE(client->objects().empty());
}

TEST(grouped_end_to_end, a_short_reply_on_one_node_or_on_the_ring)
{
    cluster single{{.nodes = 1}};
    connected_handle one{single};
    single.set_fault(0, test_node::fault::short_reply, 1);
    const std::vector<std::string> names = {"a", "b", "c"};
    auto ops = integer_puts(names);
    batch_token token{transaction_token{one.ring(), {}, {}}};
    ASSERT_FALSE(
        queue_operations_grouped(ops, chord::carrier_type::operation_batch, token, on_error_behaviour::stop));
    only_check_error_batch_policy policy{one->perf()};
    EXPECT_EQ(run_requests_grouped(*one, token, policy), make_error_code(chord::error::unexpected_reply));

    cluster ring{{.nodes = 2}};
    connected_handle two{ring};
    ring.set_fault(1, test_node::fault::short_reply, 1);
    const auto spread_names = owned_by(ring, {0, 1}, 2);
    auto spread = integer_puts(spread_names);
    EXPECT_EQ(run_batch(two.get(), std::span{spread}), (batch_result{2, yvo_e_ok}));
    EXPECT_EQ(spread[0].error, yvo_e_ok);
    EXPECT_EQ(spread[2].error, yvo_e_skipped);
    EXPECT_EQ(spread[3].error, yvo_e_skipped);
}

// The node may have applied the operations it did not answer in time: they
// are not "skipped" (which tells that nothing was tried) but timed out,
// whichever of the exchange's deadline and the run's wait ends first.
TEST(grouped_end_to_end, a_node_that_times_out_leaves_its_operations_timed_out)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes, 1000};
    nodes.set_fault(1, test_node::fault::delay, 1, std::chrono::seconds{3});
    const auto names = owned_by(nodes, {0, 1}, 2);
    auto ops = integer_puts(names);
    EXPECT_EQ(run_batch(client.get(), std::span{ops}), (batch_result{2, yvo_e_ok}));
    EXPECT_EQ(ops[0].error, yvo_e_ok);
    EXPECT_EQ(ops[1].error, yvo_e_ok);
    EXPECT_EQ(ops[2].error, yvo_e_timeout);
    EXPECT_EQ(ops[3].error, yvo_e_timeout);

    // The timed-out connection is not reused: the next run reaches the node.
    const std::vector<std::string> later_names = {owned_by(nodes, {1}, 3).back()};
    auto later = integer_puts(later_names);
    EXPECT_EQ(run_batch(client.get(), std::span{later}), (batch_result{1, yvo_e_ok}));
}

// A small run over several nodes is sent from the caller's thread, every
// node's message before the first reply is read: a node that is slow to
// answer holds the run, not the other nodes' requests, which reach them
// while it waits.
TEST(grouped_end_to_end, every_node_of_a_small_run_has_its_request_before_the_first_reply)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    const auto names = owned_by(nodes, {0, 1, 2}, 1);
    auto ops = integer_puts(names);
    // Every node's connection is made (and its handshake done) first.
    ASSERT_EQ(run_batch(client.get(), std::span{ops}), (batch_result{3, yvo_e_ok}));
    const std::size_t before = nodes.requests().size();
    const auto slow = std::chrono::seconds{4};
    nodes.set_fault(0, test_node::fault::delay, 1, slow);
    nodes.set_fault(1, test_node::fault::delay, 1, slow);
    const auto start = std::chrono::steady_clock::now();
    std::vector<yvo_operation_t> reads = ops;
    for (auto & op : reads)
        op.type = yvo_op_int_get;
    auto run = std::async(std::launch::async, [&] { return run_batch(client.get(), std::span{reads}); });
    // Sent one after the other's reply, the second slow node's request would
    // arrive no sooner than the first node's delay.
    bool all_arrived = false;
    while (!all_arrived && std::chrono::steady_clock::now() - start < slow) {
        all_arrived = requests_per_node(nodes, before) == std::vector<std::size_t>{1, 1, 1};
        if (!all_arrived) std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    EXPECT_TRUE(all_arrived);
    EXPECT_EQ(run.get(), (batch_result{3, yvo_e_ok}));
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i].int_get.value, static_cast<std::int64_t>(i) * 10);
}

// Transactions take their identity from the owner of the first entry.
TEST(grouped_end_to_end, a_transaction_commits_on_every_participant)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    const auto names = owned_by(nodes, {0, 2}, 1);
    auto ops = integer_puts(names);
    std::size_t failed = 99;
    EXPECT_EQ(run_transaction(*client, std::span{ops}, failed), yvo_e_ok);
    EXPECT_EQ(failed, 0u);
    for (const std::size_t node : {0, 2}) {
        const auto changes = nodes.entries(node).state_changes();
        ASSERT_EQ(changes.size(), 2u) << node;
        EXPECT_EQ(changes[0].transition, protocol::transaction_transition::precommit);
        EXPECT_EQ(changes[1].transition, protocol::transaction_transition::commit);
        EXPECT_EQ(nodes.entries(node).open_transactions(), 0u);
    }
    EXPECT_TRUE(nodes.entries(1).state_changes().empty());
    EXPECT_TRUE(nodes.entries(0).contains(names[0]));
    EXPECT_TRUE(nodes.entries(2).contains(names[1]));
}

TEST(grouped_end_to_end, a_refused_precommit_rolls_the_transaction_back)
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};
    nodes.change_faults(
        [](test_node::fault_switches & faults) { faults.nodes[2].refuse_precommit = yvo_e_conflict; });
    const auto names = owned_by(nodes, {0, 2}, 1);
    auto ops = integer_puts(names);
    std::size_t failed = 99;
    EXPECT_TRUE(is_failure(run_transaction(*client, std::span{ops}, failed)));
    for (const std::size_t node : {0, 2}) {
        const auto changes = nodes.entries(node).state_changes();
        ASSERT_FALSE(changes.empty()) << node;
        EXPECT_EQ(changes.back().transition, protocol::transaction_transition::rollback) << node;
        EXPECT_EQ(nodes.entries(node).open_transactions(), 0u) << node;
    }
}

// A new parallelism rebuilds the broker, the transport and the thread pool
// before the handle connects; the grouped runs go through the new ones.
TEST(grouped_end_to_end, a_rebuilt_handle_runs_batches)
{
    cluster nodes{{.nodes = 3}};
    node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    ASSERT_EQ(handle.set_client_max_parallelism(handle.client_max_parallelism() + 1), yvo_e_ok);
    ASSERT_EQ(handle.connect(nodes.uri().c_str()), yvo_e_ok);
    const auto names = owned_by(nodes, {0, 1, 2}, 2);
    auto ops = integer_puts(names);
    EXPECT_EQ(run_batch(&handle, std::span{ops}), (batch_result{6, yvo_e_ok}));
    EXPECT_EQ(batched_requests(nodes), 3u);
}

// One pool thread is the default on 2- and 3-core hosts: the tasks of every
// node still run while the caller waits for their results.
TEST(grouped_end_to_end, one_pool_thread_serves_runs_and_transactions_over_several_nodes)
{
    cluster nodes{{.nodes = 3}};
    node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    ASSERT_EQ(handle.set_client_max_parallelism(1), yvo_e_ok);
    ASSERT_EQ(handle.connect(nodes.uri().c_str()), yvo_e_ok);
    const auto names = owned_by(nodes, {0, 1, 2}, 2);
    auto ops = integer_puts(names);
    EXPECT_EQ(run_batch(&handle, std::span{ops}), (batch_result{6, yvo_e_ok}));
    EXPECT_EQ(batched_requests(nodes), 3u);

    // Entries the batch above did not create.
    const std::vector<std::string> participants = {owned_by(nodes, {0}, 3).back(),
                                                   owned_by(nodes, {2}, 3).back()};
    auto committed = integer_puts(participants);
    std::size_t failed = 99;
    EXPECT_EQ(run_transaction(handle, std::span{committed}, failed), yvo_e_ok);
    EXPECT_EQ(failed, 0u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
