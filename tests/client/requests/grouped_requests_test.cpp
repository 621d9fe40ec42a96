#include "client/requests/grouped_requests.hpp"
#include "client/support/grouped_fake_handle.hpp"
#include "client/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_support::grouped_fake_handle;

// An integer read of each alias, queued into a token on the handle's ring.
struct integer_reads
{
    std::vector<std::string> aliases;
    std::vector<yvo_operation_t> ops;
    batch_token token;

    integer_reads(grouped_fake_handle & handle, std::vector<std::string> names) : aliases{std::move(names)}
    {
        token.transaction.ring = handle.ring;
        for (const auto & alias : aliases) {
            yvo_operation_t op{};
            op.type = yvo_op_int_get;
            op.alias = alias.c_str();
            op.error = yvo_e_skipped;
            ops.push_back(op);
        }
        EXPECT_FALSE(queue_operations_grouped(ops, chord::carrier_type::operation_batch, token,
                                              on_error_behaviour::stop));
    }
};

// Aliases owned by the given nodes, `count` for each.
std::vector<std::string> owned_by(const grouped_fake_handle & handle, std::vector<std::size_t> nodes,
                                  std::size_t count)
{
    std::vector<std::string> names;
    for (const auto node : nodes) {
        std::size_t found = 0;
        for (int k = 0; found < count; ++k) {
            const std::string name = "entry" + std::to_string(k);
            if (handle.owner_of(name) != node) continue;
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            names.push_back(name);
            ++found;
        }
    }
    return names;
}

TEST(grouped_requests, an_empty_ring_sends_nothing)
{
    grouped_fake_handle handle{3};
    batch_token token;
    only_check_error_batch_policy policy{handle.perf()};
    EXPECT_FALSE(run_requests_grouped(handle, token, policy));

    // Nodes without a group are not contacted either.
    integer_reads reads{handle, owned_by(handle, {0}, 1)};
    reads.token.groups.clear();
    EXPECT_FALSE(run_requests_grouped(handle, reads.token, policy));
    EXPECT_EQ(handle.sync_exchanges + handle.async_exchanges, 0);
}

TEST(grouped_requests, a_group_for_a_node_the_snapshot_lacks_fails_the_run)
{
    grouped_fake_handle handle{3};
    integer_reads reads{handle, owned_by(handle, {0, 1}, 2)};
    // The snapshot loses node 1 after the requests were grouped: its group
    // would never be sent, so the run is not a success.
    const yvo::id lost = handle.ring.arcs[1].center.reference;
    reads.token.transaction.ring.erase_node(lost);
    only_check_error_batch_policy policy{handle.perf()};
    const auto error = run_requests_grouped(handle, reads.token, policy);
    EXPECT_EQ(error, make_error_code(chord::error::unstable_ring));
    EXPECT_EQ(map_error(error, yvo_e_origin_system_local), yvo_e_unstable_cluster);
    EXPECT_EQ(handle.sync_exchanges + handle.async_exchanges, 0);

    // Nothing queued and no node: still nothing to do.
    batch_token empty;
    EXPECT_FALSE(run_requests_grouped(handle, empty, policy));
}

TEST(grouped_requests, only_nodes_with_groups_are_contacted)
{
    grouped_fake_handle handle{5};
    integer_reads reads{handle, owned_by(handle, {1, 3}, 2)};
    update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
    using completion = grouped_completion<grouped_fake_handle, update_results_batch_policy>;
    async_sender<grouped_fake_handle, completion> sender;
    ASSERT_FALSE(run_requests_grouped_on_ring(handle, sender, reads.token,
                                              reads.token.transaction.ring.list_nodes(), policy));
    EXPECT_EQ(sender.size(), 2u);
    EXPECT_FALSE(sender.wait_for_results(handle.timeout_ms));
    EXPECT_EQ(handle.async_exchanges, 2);
    // Nothing was stored: every read says so.
    for (const auto & op : reads.ops)
        EXPECT_EQ(op.error, yvo_e_alias_not_found);
}

// A node's group of at most the handle's inline count goes out from the
// caller's thread, a larger one from a pool task; either way each node's
// reads get their answers.
TEST(grouped_requests, small_groups_go_out_from_the_caller_and_larger_ones_from_the_pool)
{
    const struct
    {
        const char * name;
        std::size_t per_node;
        std::size_t sent_inline;
        int dispatched;
    } cases[] = {
        {"groups of 2, up to 2 inline", 2, 2, 0},
        {"groups of 3, up to 2 inline", 3, 2, 3},
        {"groups of 2, none inline", 2, 0, 3},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        grouped_fake_handle handle{3};
        handle.sent_inline = c.sent_inline;
        integer_reads reads{handle, owned_by(handle, {0, 1, 2}, c.per_node)};
        update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
        EXPECT_FALSE(run_requests_grouped(handle, reads.token, policy));
        EXPECT_EQ(handle.dispatched, c.dispatched);
        EXPECT_EQ(handle.async_exchanges, 3);
        // Nothing was stored: every read says so.
        for (const auto & op : reads.ops)
            EXPECT_EQ(op.error, yvo_e_alias_not_found);
    }
}

// Accepts every reply.
struct accept_all_policy
{
    int calls = 0;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies &, const shared_buffer &)
    {
        ++calls;
        return {};
    }
};

TEST(grouped_requests, a_single_node_is_served_directly_and_its_group_emptied)
{
    grouped_fake_handle handle{1};
    integer_reads reads{handle, {"a", "b"}};
    only_check_error_batch_policy policy{handle.perf()};
    const auto error = run_requests_grouped(handle, reads.token, policy);
    EXPECT_EQ(map_error(error, yvo_e_origin_system_remote), yvo_e_alias_not_found);
    EXPECT_EQ(handle.sync_exchanges, 1);
    EXPECT_EQ(reads.token.groups.begin()->second.size(), 2u);

    accept_all_policy accept;
    EXPECT_FALSE(run_requests_grouped(handle, reads.token, accept));
    EXPECT_EQ(accept.calls, 1);
    EXPECT_TRUE(reads.token.groups.begin()->second.empty());
}

TEST(grouped_requests, a_short_reply_on_one_node)
{
    test_support::log_capture logs;
    grouped_fake_handle handle{1};
    handle.short_reply.insert(0);
    integer_reads reads{handle, {"a", "b", "c"}};
    update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
    EXPECT_EQ(run_requests_grouped(handle, reads.token, policy),
              make_error_code(chord::error::unexpected_reply));
    for (const auto & op : reads.ops)
        EXPECT_EQ(op.error, yvo_e_invalid_reply);
    const auto messages = logs.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "got a reply count of 2 and expected a count of 3"),
              messages.end());
}

TEST(grouped_requests, a_task_released_without_running_settles_its_node)
{
    grouped_fake_handle handle{2};
    handle.drop_tasks = true;
    integer_reads reads{handle, owned_by(handle, {0, 1}, 2)};
    only_check_error_batch_policy policy{handle.perf()};
    // Ends at once instead of waiting for the node's time-out.
    EXPECT_EQ(run_requests_grouped(handle, reads.token, policy),
              make_error_code(boost::system::errc::operation_canceled));
    EXPECT_EQ(handle.async_exchanges, 0);
}

TEST(grouped_requests, a_short_reply_on_the_ring)
{
    grouped_fake_handle handle{2};
    handle.short_reply.insert(1);
    integer_reads reads{handle, owned_by(handle, {1}, 3)};
    only_check_error_batch_policy policy{handle.perf()};
    EXPECT_EQ(run_requests_grouped(handle, reads.token, policy),
              make_error_code(network::error::corrupted_data));

    // The node's result carries the remote origin.
    using completion = grouped_completion<grouped_fake_handle, only_check_error_batch_policy>;
    completion routine{nullptr, 0, &policy, reads.token.group_of(handle.ring.arcs[1].center.reference)};
    *routine.reply = std::vector<chord::chord_carrier_reply>(2);
    (void)detail::complete_node_exchange(routine, operation_result{});
    const auto outcome = routine.promise.get_future().get();
    EXPECT_EQ(outcome.code, make_error_code(network::error::corrupted_data));
    EXPECT_EQ(outcome.error, map_error(outcome.code, yvo_e_origin_system_remote));
}

// A policy that records everything as the replies arrive may let a node's
// replies go once it has read them; any other keeps them for the run.
struct replies_releasing_policy : only_check_error_batch_policy
{
    static constexpr bool releases_replies = true;
};

template <typename Policy> bool replies_kept_after_the_exchange(grouped_fake_handle & handle, Policy & policy)
{
    integer_reads reads{handle, owned_by(handle, {1}, 3)};
    grouped_completion<grouped_fake_handle, Policy> routine{
        nullptr, 0, &policy, reads.token.group_of(handle.ring.arcs[1].center.reference)};
    *routine.reply = std::vector<chord::chord_carrier_reply>(3);
    EXPECT_FALSE(detail::complete_node_exchange(routine, operation_result{}));
    EXPECT_FALSE(routine.promise.get_future().get().code);
    const auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&*routine.reply);
    return replies != nullptr && replies->size() == 3;
}

TEST(grouped_requests, only_a_releasing_policy_lets_the_replies_go_once_read)
{
    grouped_fake_handle handle{2};
    only_check_error_batch_policy keeping{handle.perf()};
    replies_releasing_policy releasing{{handle.perf()}};
    EXPECT_TRUE(replies_kept_after_the_exchange(handle, keeping));
    EXPECT_FALSE(replies_kept_after_the_exchange(handle, releasing));
}

// Whatever the closed exchange then fails with, the node timed out, and its
// operations say so.
TEST(grouped_requests, a_node_past_its_time_is_cancelled_and_fails_as_timed_out)
{
    grouped_fake_handle handle{3};
    handle.hanging.insert(2);
    handle.timeout_ms = 0;
    integer_reads reads{handle, owned_by(handle, {0, 2}, 1)};
    update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
    const auto error = run_requests_grouped(handle, reads.token, policy);
    EXPECT_EQ(error, make_error_code(boost::system::errc::timed_out));
    EXPECT_EQ(map_error(error, yvo_e_origin_system_local), yvo_e_timeout);
    EXPECT_EQ(map_error(error, yvo_e_origin_system_remote), yvo_e_timeout);
    // Node 0 may be past its time of zero too; node 2 never answers.
    EXPECT_EQ(reads.ops[1].error, yvo_e_timeout);
}

TEST(grouped_requests, a_missing_connection_cancels_the_run)
{
    grouped_fake_handle handle{4};
    handle.no_connection.insert(2);
    for (std::size_t node = 0; node < 4; ++node)
        handle.hanging.insert(node);
    integer_reads reads{handle, owned_by(handle, {0, 1, 2, 3}, 1)};
    update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
    const std::vector<chord::node_info> order = reads.token.transaction.ring.list_nodes();
    using completion = grouped_completion<grouped_fake_handle, update_results_batch_policy>;
    async_sender<grouped_fake_handle, completion> sender;
    EXPECT_EQ(run_requests_grouped_on_ring(handle, sender, reads.token, order, policy),
              test_support::refused());
    EXPECT_EQ(sender.size(), 0u);
    handle.join();
    EXPECT_EQ(handle.async_exchanges, 2);
    for (const auto & op : reads.ops)
        EXPECT_EQ(op.error, map_error(test_support::refused(), yvo_e_origin_system_local));
}

TEST(grouped_requests, a_failing_pool_task_still_completes_its_node)
{
    grouped_fake_handle handle{2};
    handle.throw_on_request = true;
    integer_reads reads{handle, owned_by(handle, {0, 1}, 1)};
    only_check_error_batch_policy policy{handle.perf()};
    EXPECT_EQ(run_requests_grouped(handle, reads.token, policy),
              boost::system::error_code(ENOMEM, boost::system::generic_category()));
}

// Folding the replies runs on the event loop; a throw there must still end
// the node's wait, with the allocation failure as its outcome.
struct throwing_policy
{
    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch &, const Replies &, const shared_buffer &)
    {
        throw std::bad_alloc{};
    }
};

TEST(grouped_requests, throws_while_folding_or_dispatching_end_the_run_with_an_allocation_failure)
{
    const boost::system::error_code no_memory{ENOMEM, boost::system::generic_category()};
    {
        grouped_fake_handle handle{3};
        integer_reads reads{handle, owned_by(handle, {0, 1, 2}, 1)};
        throwing_policy policy;
        const auto error = run_requests_grouped(handle, reads.token, policy);
        EXPECT_EQ(error, no_memory);
        EXPECT_EQ(map_error(error, yvo_e_origin_system_local), yvo_e_no_memory_local);
    }
    {
        grouped_fake_handle handle{3};
        handle.throw_on_dispatch = true;
        integer_reads reads{handle, owned_by(handle, {0, 1, 2}, 1)};
        update_results_batch_policy policy{handle.perf(), handle.objects(), reads.ops};
        const auto error = run_requests_grouped(handle, reads.token, policy);
        EXPECT_EQ(error, no_memory);
        EXPECT_EQ(handle.async_exchanges, 0);
        for (const auto & op : reads.ops)
            EXPECT_EQ(op.error, yvo_e_no_memory_local);
    }
}

// One carrier reply answers one request: for a group of several it is an
// invalid reply, as on the one-node path, not the outcome of the group.
TEST(grouped_requests, a_single_reply_to_a_group_of_several_is_invalid)
{
    grouped_fake_handle handle{2};
    handle.single_reply.insert(1);
    integer_reads reads{handle, owned_by(handle, {1}, 2)};
    accept_all_policy accept;
    EXPECT_EQ(run_requests_grouped(handle, reads.token, accept),
              make_error_code(chord::error::unexpected_reply));
    EXPECT_EQ(map_error(make_error_code(chord::error::unexpected_reply), yvo_e_origin_system_remote),
              yvo_e_invalid_reply);

    // A group of one keeps the reply's own status.
    grouped_fake_handle lone{2};
    lone.single_reply.insert(1);
    integer_reads one{lone, owned_by(lone, {1}, 1)};
    EXPECT_EQ(map_error(run_requests_grouped(lone, one.token, accept), yvo_e_origin_system_remote),
              yvo_e_alias_not_found);
}

TEST(grouped_requests, user_properties_mark_every_grouped_request)
{
    grouped_fake_handle handle{1};
    integer_reads reads{handle, {"a"}};
    handle.properties().set_enabled(true);
    attach_batch_user_properties(handle, reads.token);
    const auto & request = reads.token.groups.begin()->second.requests.front();
    EXPECT_TRUE(chord::has_bits(request.carrier_type, chord::carrier_type::has_properties));
    EXPECT_FALSE(request.properties.empty());

    integer_reads off{handle, {"a"}};
    handle.properties().set_enabled(false);
    attach_batch_user_properties(handle, off.token);
    EXPECT_FALSE(chord::has_bits(off.token.groups.begin()->second.requests.front().carrier_type,
                                 chord::carrier_type::has_properties));
}

TEST(grouped_requests, a_second_result_is_refused)
{
    detail::node_request_completion_routine<test_support::fake_connection> routine{nullptr, 0};
    routine.set_result({}, yvo_e_origin_system_local);
    EXPECT_THROW(routine.set_result({}, yvo_e_origin_system_local), std::future_error);
    EXPECT_FALSE(routine.settle({}, yvo_e_origin_system_local));
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
