#include "query/statement/init_transaction.hpp"

#include "errors/protocol_error.hpp"
#include "network/client.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/pipeline.hpp"
#include "query/statement/prerequest.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using transition = protocol::transaction_transition;

struct three_nodes
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    std::size_t timestamp_requests() const
    {
        const std::size_t kind = chord::chord_message{chord::chord_request_timestamp{}}.index();
        const auto logged = nodes.requests();
        return static_cast<std::size_t>(std::ranges::count_if(
            logged, [kind](const test_node::logged_request & r) { return r.kind == kind; }));
    }

    // The state changes every node received, in node order.
    std::vector<test_node::entry_store::state_change> state_changes()
    {
        std::vector<test_node::entry_store::state_change> all;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const auto seen = nodes.entries(n).state_changes();
            all.insert(all.end(), seen.begin(), seen.end());
        }
        return all;
    }

    // Every node answers the state changes with a failure.
    void refuse_state_changes()
    {
        nodes.change_faults([](test_node::fault_switches & faults) {
            for (auto & node : faults.nodes)
                node.carried = {test_node::carried_fault::status, 1000,
                                make_error_code(protocol::error::not_implemented),
                                protocol::common::set_transaction_state::number};
        });
    }
};

TEST(init_transaction, gives_the_statement_a_token_and_an_open_record)
{
    three_nodes cluster;
    prerequest prepared;
    EXPECT_FALSE(is_complete(prepared.token));
    EXPECT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_TRUE(is_complete(prepared.token));
    ASSERT_TRUE(prepared.transaction.has_value());
    EXPECT_EQ(prepared.transaction->state(), client::transaction_state::open);
    EXPECT_EQ(prepared.transaction->token().uuid, prepared.token.uuid);
    EXPECT_EQ(cluster.timestamp_requests(), 1u);
}

TEST(init_transaction, a_complete_token_sends_nothing_and_keeps_its_record)
{
    three_nodes cluster;
    prerequest prepared;
    ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    const auto * record = &*prepared.transaction;
    const std::size_t before = cluster.nodes.requests().size();
    EXPECT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(cluster.nodes.requests().size(), before);
    EXPECT_EQ(&*prepared.transaction, record);
}

TEST(init_transaction, an_incomplete_token_is_made_again_and_the_old_record_rolled_back)
{
    three_nodes cluster;
    prerequest prepared;
    ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    const auto first_identity = prepared.token.uuid;
    prepared.transaction->queue_for_commit(compute_alias_id("touched"), "touched");

    prepared.token.uuid = {};
    EXPECT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_FALSE(prepared.token.uuid == first_identity);
    EXPECT_EQ(prepared.transaction->token().uuid, prepared.token.uuid);
    EXPECT_TRUE(prepared.transaction->participants().empty()) << "a new record";
    const auto changes = cluster.state_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().alias, "touched");
    EXPECT_EQ(changes.front().transition, transition::rollback);
}

TEST(init_transaction, a_rollback_ends_in_state_3_or_in_state_5_when_it_fails)
{
    for (const bool refused : {false, true}) {
        three_nodes cluster;
        prerequest prepared;
        ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
        prepared.transaction->queue_for_commit(compute_alias_id("e"), "e");
        if (refused) cluster.refuse_state_changes();
        prepared.transaction->roll_back();
        EXPECT_EQ(prepared.transaction->state(),
                  refused ? client::transaction_state::failed : client::transaction_state::rolled_back);
        prepared.transaction->roll_back();
        EXPECT_EQ(cluster.state_changes().size(), refused ? 0u : 1u) << "ended once";
    }
}

TEST(init_transaction, fails_without_a_record_when_no_token_can_be_made)
{
    {
        three_nodes cluster;
        cluster.handle->drop_connections();
        cluster.nodes.change_faults([](test_node::fault_switches & faults) { faults.empty_ring = true; });
        prerequest prepared;
        EXPECT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_unstable_cluster);
        EXPECT_FALSE(prepared.transaction.has_value());
    }
    {
        three_nodes cluster;
        cluster.nodes.change_faults([](test_node::fault_switches & faults) {
            for (auto & node : faults.nodes)
                node.timestamp_failure = make_error_code(protocol::error::not_implemented);
        });
        prerequest prepared;
        const yvo_error_t code = init_transaction{*cluster.handle, prepared}.execute();
        EXPECT_TRUE(client::is_failure(code)) << std::hex << code;
        EXPECT_FALSE(prepared.transaction.has_value());
    }
}

// A pass that fails, as one after the transaction would.
struct failing_pass
{
    yvo_error_t execute() const { return yvo_e_alias_not_found; }
};

TEST(prerequest, dying_with_an_open_transaction_sends_one_rollback)
{
    three_nodes cluster;
    {
        auto prepared = std::make_unique<prerequest>();
        const yvo_error_t code = run_pipeline(
            *prepared, statement_kind::select,
            [&] {
                return init_transaction{*cluster.handle, *prepared};
            },
            [&] {
                // A pass that touched an entry, then one that fails.
                prepared->transaction->queue_for_commit(compute_alias_id("row"), "row");
                return failing_pass{};
            });
        EXPECT_EQ(code, yvo_e_alias_not_found);
        EXPECT_TRUE(cluster.state_changes().empty());
    }
    const auto changes = cluster.state_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().alias, "row");
    EXPECT_EQ(changes.front().transition, transition::rollback);
}

TEST(prerequest, dying_without_a_transaction_sends_nothing_even_when_the_rollback_fails)
{
    three_nodes cluster;
    const std::size_t before = cluster.nodes.requests().size();
    {
        const prerequest prepared;
        EXPECT_EQ(prepared.statement_kind, statement_kind::none);
        EXPECT_TRUE(prepared.tables.empty());
        EXPECT_TRUE(prepared.ranges.empty());
        for (const auto evaluation : {prepared.prewhere_evaluation, prepared.where_evaluation,
                                      prepared.post_join_evaluation, prepared.having_evaluation})
            EXPECT_EQ(evaluation, evaluation_type::unclassified);
        for (const auto * condition :
             {&prepared.prewhere, &prepared.where, &prepared.post_join_where, &prepared.having})
            EXPECT_EQ(*condition, conditional_expression{true});
        EXPECT_EQ(prepared.restrict_to.restriction, kernel::restriction_type::none);
    }
    EXPECT_EQ(cluster.nodes.requests().size(), before);

    // A refused rollback is only recorded: destruction never throws.
    {
        prerequest prepared;
        ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
        prepared.transaction->queue_for_commit(compute_alias_id("x"), "x");
        cluster.refuse_state_changes();
    }
    EXPECT_TRUE(cluster.state_changes().empty()) << "the refusing nodes applied nothing";
}

TEST(transaction_state_message, rollback_of_a_long_name_carries_a_two_byte_length)
{
    const std::string alias(200, 'n');
    const protocol::common::set_transaction_state message{
        {}, {alias.c_str(), alias.size() + 1}, static_cast<std::uint8_t>(transition::rollback)};
    const auto [error, payload, owner] = protocol::serialize_as_payload(message);
    ASSERT_FALSE(error);
    // Number 8, a zero byte, the length 201 as LEB128 (0xC9 0x01), the name
    // with its zero byte, then the transition.
    std::vector<std::uint8_t> expected = {0x08, 0x00, 0x00, 0xC9, 0x01};
    expected.insert(expected.end(), alias.begin(), alias.end());
    expected.push_back(0x00);
    expected.push_back(0x03);
    EXPECT_EQ(std::vector<std::uint8_t>(payload.data, payload.data + payload.size), expected);
}

} // namespace YVO_FILE_ID
