#include "client/requests/operation_batches.hpp"
#include "client/support/grouped_fake_handle.hpp"
#include "support/time_bound.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_support::grouped_fake_handle;
using transition = protocol::transaction_transition;

yvo_operation_t int_op(yvo_operation_type_t type, const char * alias, std::int64_t value = 0)
{
    yvo_operation_t op{};
    op.type = type;
    op.alias = alias;
    op.int_put.value = value;
    return op;
}

// Two aliases on each of two nodes of a two-node ring.
struct two_by_two
{
    std::vector<std::string> first;
    std::vector<std::string> second;

    explicit two_by_two(const grouped_fake_handle & handle)
    {
        for (int k = 0; first.size() < 2 || second.size() < 2; ++k) {
            const std::string name = "key" + std::to_string(k);
            auto & list = handle.owner_of(name) == 0 ? first : second;
            if (list.size() < 2) list.push_back(name);
        }
    }
};

// A put of each of the four keys.
std::vector<yvo_operation_t> puts_of(const two_by_two & keys)
{
    std::vector<yvo_operation_t> ops;
    for (const auto * list : {&keys.first, &keys.second})
        for (const auto & key : *list)
            ops.push_back(int_op(yvo_op_int_put, key.c_str(), 1));
    return ops;
}

std::size_t changes(const grouped_fake_handle & handle, transition kind)
{
    std::size_t total = 0;
    for (const auto & node : handle.nodes.entry_stores())
        for (const auto & change : node.state_changes())
            total += change.transition == kind ? 1 : 0;
    return total;
}

std::size_t open_transactions(const grouped_fake_handle & handle)
{
    std::size_t total = 0;
    for (const auto & node : handle.nodes.entry_stores())
        total += node.open_transactions();
    return total;
}

TEST(run_batch, every_operation_gets_its_reply)
{
    grouped_fake_handle handle{2};
    const two_by_two keys{handle};
    std::vector<yvo_operation_t> puts = {int_op(yvo_op_int_put, keys.first[0].c_str(), 1),
                                         int_op(yvo_op_int_put, keys.first[1].c_str(), 2),
                                         int_op(yvo_op_int_put, keys.second[0].c_str(), 3),
                                         int_op(yvo_op_int_update, keys.second[1].c_str(), 4)};
    EXPECT_EQ(run_batch(&handle, std::span{puts}), (batch_result{4, yvo_e_ok}));
    EXPECT_EQ(puts[3].error, yvo_e_ok_created);

    std::vector<yvo_operation_t> again = {int_op(yvo_op_int_put, keys.first[0].c_str(), 1),
                                          int_op(yvo_op_int_get, keys.second[0].c_str())};
    EXPECT_EQ(run_batch(&handle, std::span{again}), (batch_result{1, yvo_e_ok}));
    EXPECT_EQ(again[0].error, yvo_e_alias_already_exists);
    EXPECT_EQ(again[1].int_get.value, 3);
}

// The node may have applied what it did not answer: its operations time out.
// The batch's time-out is far more than the same batch takes on this
// machine now with both nodes answering, so that the node that answers is
// never late, however loaded the machine.
TEST(run_batch, a_node_that_times_out_leaves_its_operations_timed_out)
{
    grouped_fake_handle timed{2};
    const two_by_two timed_keys{timed};
    auto timely_puts = puts_of(timed_keys);
    const auto timely = test::time_of([&] {
        EXPECT_EQ(run_batch(&timed, std::span{timely_puts}), (batch_result{4, yvo_e_ok}));
    });
    const test::time_bound answered_by_then{
        .baselines = {{10, timely, "the same batch, both nodes answering"}},
        .margin = std::chrono::milliseconds{50}};
    grouped_fake_handle handle{2};
    handle.timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(answered_by_then.limit()).count();
    handle.hanging.insert(1);
    const two_by_two keys{handle};
    std::vector<yvo_operation_t> ops = {
        int_op(yvo_op_int_put, keys.first[0].c_str(), 1), int_op(yvo_op_int_put, keys.second[0].c_str(), 2),
        int_op(yvo_op_int_put, keys.first[1].c_str(), 3), int_op(yvo_op_int_put, keys.second[1].c_str(), 4)};
    EXPECT_EQ(run_batch(&handle, std::span{ops}), (batch_result{2, yvo_e_ok}));
    EXPECT_EQ(ops[0].error, yvo_e_ok);
    EXPECT_EQ(ops[1].error, yvo_e_timeout);
    EXPECT_EQ(ops[2].error, yvo_e_ok);
    EXPECT_EQ(ops[3].error, yvo_e_timeout);
}

TEST(run_batch, nothing_is_sent_when_the_batch_cannot_start)
{
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_get, "a")};
    EXPECT_EQ(run_batch<grouped_fake_handle>(nullptr, std::span{ops}),
              (batch_result{0, yvo_e_invalid_handle}));
    EXPECT_EQ(ops[0].error, yvo_e_skipped);

    grouped_fake_handle handle{2};
    EXPECT_EQ(run_batch(&handle, std::span<yvo_operation_t>{}), (batch_result{0, yvo_e_invalid_argument}));
    EXPECT_EQ(handle.sync_exchanges + handle.async_exchanges, 0);
}

TEST(run_batch, a_short_reply_on_one_node_fails_its_operations)
{
    grouped_fake_handle handle{1};
    handle.short_reply.insert(0);
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_put, "a", 1), int_op(yvo_op_int_put, "b", 2)};
    EXPECT_EQ(run_batch(&handle, std::span{ops}), (batch_result{0, yvo_e_ok}));
    for (const auto & op : ops)
        EXPECT_EQ(op.error, yvo_e_invalid_reply);
}

TEST(run_transaction, one_participant_commits_directly)
{
    grouped_fake_handle handle{3};
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_put, "a", 1)};
    std::size_t failed = 9;
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_ok);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(changes(handle, transition::direct_commit), 1u);
    EXPECT_EQ(changes(handle, transition::precommit), 0u);
    EXPECT_EQ(open_transactions(handle), 0u);
}

TEST(run_transaction, several_participants_precommit_then_commit)
{
    grouped_fake_handle handle{2};
    const two_by_two keys{handle};
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_put, keys.first[0].c_str(), 1),
                                        int_op(yvo_op_int_put, keys.second[0].c_str(), 2),
                                        int_op(yvo_op_int_update, keys.second[1].c_str(), 3)};
    std::size_t failed = 0;
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_ok);
    EXPECT_EQ(ops[2].error, yvo_e_ok_created);
    EXPECT_EQ(changes(handle, transition::precommit), 3u);
    EXPECT_EQ(changes(handle, transition::commit), 3u);
    for (const auto & node : handle.nodes.entry_stores()) {
        const auto seen = node.state_changes();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().transition, transition::precommit);
        EXPECT_EQ(seen.back().transition, transition::commit);
    }
    EXPECT_EQ(open_transactions(handle), 0u);
}

// Past the handle's load, the state changes go in several messages a node,
// and still every participant is prepared before any is committed.
TEST(run_transaction, participants_beyond_a_load_are_prepared_then_committed_load_by_load)
{
    grouped_fake_handle handle{2};
    handle.max_batch_load = 1;
    const two_by_two keys{handle};
    auto ops = puts_of(keys);
    std::size_t failed = 0;
    const int exchanges = handle.sync_exchanges + handle.async_exchanges;
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_ok);
    EXPECT_EQ(changes(handle, transition::precommit), 4u);
    EXPECT_EQ(changes(handle, transition::commit), 4u);
    // The four puts, then a precommit and a commit message per participant.
    EXPECT_EQ(handle.sync_exchanges + handle.async_exchanges - exchanges, 4 + 8);
    for (const auto & node : handle.nodes.entry_stores()) {
        const auto seen = node.state_changes();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].transition, transition::precommit);
        EXPECT_EQ(seen[1].transition, transition::precommit);
        EXPECT_EQ(seen[2].transition, transition::commit);
        EXPECT_EQ(seen[3].transition, transition::commit);
    }
    EXPECT_EQ(open_transactions(handle), 0u);
}

// A node that refuses its precommit, one load of several, leaves no
// participant prepared: every one is rolled back, none committed.
TEST(run_transaction, a_precommit_refused_in_one_load_rolls_back_every_load)
{
    grouped_fake_handle handle{2};
    handle.max_batch_load = 1;
    handle.nodes.faults(1).refuse_precommit = yvo_e_resource_locked;
    const two_by_two keys{handle};
    auto ops = puts_of(keys);
    std::size_t failed = 0;
    EXPECT_TRUE(is_failure(run_transaction(handle, std::span{ops}, failed)));
    EXPECT_EQ(changes(handle, transition::rollback), 4u);
    EXPECT_EQ(changes(handle, transition::commit), 0u);
    EXPECT_EQ(open_transactions(handle), 0u);
}

TEST(run_transaction, reads_and_trims_commit_nothing)
{
    grouped_fake_handle handle{2};
    std::vector<yvo_operation_t> puts = {int_op(yvo_op_int_put, "a", 5)};
    ASSERT_EQ(run_batch(&handle, std::span{puts}).first, 1u);
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_get, "a"), int_op(yvo_op_trim, "a")};
    std::size_t failed = 0;
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_ok);
    EXPECT_EQ(ops[0].int_get.value, 5);
    EXPECT_EQ(ops[1].error, yvo_e_skipped);
    for (const auto & node : handle.nodes.entry_stores())
        EXPECT_TRUE(node.state_changes().empty());
}

TEST(run_transaction, a_failure_rolls_back_and_skips_the_rest)
{
    grouped_fake_handle handle{2};
    const two_by_two keys{handle};
    std::vector<yvo_operation_t> ops = {
        int_op(yvo_op_int_put, keys.first[0].c_str(), 1), int_op(yvo_op_int_put, keys.second[0].c_str(), 2),
        int_op(yvo_op_int_get, "missing"), int_op(yvo_op_int_put, keys.first[1].c_str(), 3)};
    std::size_t failed = 0;
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_alias_not_found);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(ops[0].error, yvo_e_ok);
    EXPECT_EQ(ops[1].error, yvo_e_ok);
    EXPECT_EQ(ops[2].error, yvo_e_alias_not_found);
    EXPECT_EQ(ops[3].error, yvo_e_skipped);
    EXPECT_EQ(changes(handle, transition::rollback), 2u);
    EXPECT_EQ(changes(handle, transition::commit), 0u);
    EXPECT_EQ(open_transactions(handle), 0u);
}

TEST(run_transaction, a_failed_precommit_rolls_back_every_participant)
{
    grouped_fake_handle handle{2};
    handle.nodes.faults(1).refuse_precommit = yvo_e_resource_locked;
    const two_by_two keys{handle};
    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_put, keys.first[0].c_str(), 1),
                                        int_op(yvo_op_int_put, keys.second[0].c_str(), 2)};
    std::size_t failed = 0;
    EXPECT_TRUE(is_failure(run_transaction(handle, std::span{ops}, failed)));
    EXPECT_EQ(changes(handle, transition::rollback), 2u);
    EXPECT_EQ(changes(handle, transition::commit), 0u);
    EXPECT_EQ(open_transactions(handle), 0u);
}

TEST(run_transaction, an_empty_list_or_name)
{
    grouped_fake_handle handle{1};
    std::size_t failed = 7;
    EXPECT_EQ(run_transaction(handle, std::span<yvo_operation_t>{}, failed), yvo_e_ok);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(handle.tokens, 0);

    std::vector<yvo_operation_t> ops = {int_op(yvo_op_int_put, "", 1), int_op(yvo_op_int_put, "b", 1)};
    EXPECT_EQ(run_transaction(handle, std::span{ops}, failed), yvo_e_invalid_argument);
    EXPECT_EQ(ops[0].error, yvo_e_invalid_argument);
    EXPECT_EQ(ops[1].error, yvo_e_skipped);
}

// A transaction driven by hand on a token of the handle.
struct manual_transaction
{
    grouped_fake_handle handle{2};
    transaction_token token;
    std::vector<std::shared_ptr<const yvo::buffer>> owners;

    manual_transaction()
    {
        EXPECT_EQ(handle.initialize_token(token, {}, ring_mapping::fresh, uuid_generation::generate),
                  yvo_e_ok);
    }

    yvo_error_t put(transaction<grouped_fake_handle> & tx, const std::string & alias)
    {
        const std::string name = alias + '\0';
        const protocol::integer::put message{{}, {name.data(), name.size()}, 1, {}};
        auto [error, request, owner] = make_carrier_request(compute_alias_id(alias), message, {}, 0,
                                                            token.uuid, chord::carrier_type::none);
        owners.push_back(owner);
        treatment::status_only treat{handle.perf()};
        return tx.request_process_reply(alias, request, treat);
    }
};

TEST(transaction, finalization_without_participants_returns_its_argument)
{
    manual_transaction run;
    transaction tx{run.handle, run.token};
    EXPECT_EQ(tx.finalize(yvo_e_timeout), yvo_e_timeout);
    EXPECT_EQ(tx.finalize(yvo_e_ok), yvo_e_ok);
    EXPECT_EQ(tx.state(), transaction_state::open);
}

TEST(transaction, a_request_after_commit_is_a_conflict)
{
    manual_transaction run;
    transaction tx{run.handle, run.token};
    EXPECT_EQ(run.put(tx, "a"), yvo_e_ok);
    EXPECT_EQ(tx.finalize(yvo_e_ok), yvo_e_ok);
    EXPECT_EQ(tx.state(), transaction_state::committed_directly);
    EXPECT_EQ(run.put(tx, "b"), yvo_e_conflict);
    const auto sent = changes(run.handle, transition::direct_commit);
    EXPECT_EQ(tx.finalize(yvo_e_ok), yvo_e_ok);
    EXPECT_EQ(changes(run.handle, transition::direct_commit), sent);
}

TEST(transaction, stamped_requests_and_failed_writes)
{
    manual_transaction run;
    transaction tx{run.handle, run.token};
    EXPECT_EQ(run.put(tx, "a"), yvo_e_ok);
    EXPECT_EQ(run.put(tx, "a"), yvo_e_alias_already_exists);
    EXPECT_EQ(tx.participants().size(), 1u);
    EXPECT_EQ(run.handle.nodes.entries(run.handle.owner_of("a")).open_transactions(), 1u);
}

TEST(transaction, destruction_rolls_back_an_open_transaction)
{
    manual_transaction run;
    {
        transaction tx{run.handle, run.token};
        EXPECT_EQ(run.put(tx, "a"), yvo_e_ok);
        EXPECT_EQ(run.put(tx, "b"), yvo_e_ok);
    }
    EXPECT_EQ(changes(run.handle, transition::rollback), 2u);
    EXPECT_EQ(open_transactions(run.handle), 0u);
}

TEST(transaction, the_state_message_counts_the_terminating_zero)
{
    const protocol::common::set_transaction_state message{{}, {"abc", 4}, 2};
    const auto [error, payload, owner] = protocol::serialize_as_payload(message);
    EXPECT_EQ(payload.kind, 5u);
    const std::vector<std::uint8_t> expected = {8, 0, 0, 4, 'a', 'b', 'c', 0, 2};
    EXPECT_EQ(std::vector<std::uint8_t>(payload.data, payload.data + payload.size), expected);
}

TEST(transaction, the_participant_hash_mixes_the_four_words)
{
    constexpr std::uint64_t k = 0x9E3779B9u;
    const yvo::id value{1, 2, 3, 4};
    EXPECT_EQ(id_hash{}(value), 1u ^ (2 + k) ^ (3 + 2 * k) ^ (4 + 3 * k));
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
