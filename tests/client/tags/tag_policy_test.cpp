#include "client/support/failing_allocations.hpp"
#include "client/support/log_capture.hpp"
#include "client/tags/tag_batch.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "node/connected_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

using test_node::cluster;
using test_node::connected_handle;

// Passes over the failures at position 1; merges the lists of the others.
struct list_rules : detail::tag_policy_fields
{
    using tag_policy_fields::tag_policy_fields;

    auth::acl acl;

    bool passes_over(std::uint64_t position, const boost::system::error_code &) const
    {
        return position == 1;
    }
    void take(std::uint64_t, const protocol::result & reply) { detail::merge_acl_reply(reply, acl); }
};

using list_policy = detail::skip_batch_policy<list_rules>;

struct policy_fixture
{
    cluster nodes{{.nodes = 1}};
    connected_handle client{nodes};
    transaction_token token;
    aliased_batch group;
    std::vector<chord::chord_carrier_reply> replies;
    std::vector<std::string> contents;

    policy_fixture()
    {
        EXPECT_EQ(
            token.initialize(*client, compute_alias_id("e"), ring_mapping::cached, uuid_generation::none),
            yvo_e_ok);
        contents.reserve(8);
    }

    // One request at `position` (reading when `read`) and its reply.
    void add(const std::string & alias, std::uint64_t position, bool read, boost::system::error_code status,
             std::string content = {})
    {
        chord::chord_carrier_request request;
        request.target = compute_alias_id(alias);
        request.request_id = position;
        request.payload.kind = read ? 6 : 1;
        group.aliases.push_back(alias);
        group.requests.push_back(request);
        chord::chord_carrier_reply reply;
        reply.request_id = position;
        reply.result.error = status;
        contents.push_back(std::move(content));
        reply.result.content = boost::asio::buffer(contents.back());
        replies.push_back(reply);
    }
};

boost::system::error_code kernel_error(kernel::error value)
{
    return kernel::make_error_code(value);
}

TEST(tag_policy, passes_over_merges_and_makes_participants)
{
    policy_fixture f;
    transaction<node_client_base> txn{*f.client, f.token};
    f.add("w0", 0, false, kernel_error(kernel::error::already_exists));
    f.add("w1", 1, false, kernel_error(kernel::error::already_exists));
    f.add("r2", 2, true, {}, std::string{"\x01\x05\x02\x00", 4});
    f.add("w3", 3, false, {});
    f.add("w4", 4, false, kernel_error(kernel::error::incompatible_type));
    list_policy policy{f.client->perf(), txn};
    // The last failure of the batch is its result.
    EXPECT_EQ(policy.on_success(f.group, f.replies, {}), kernel_error(kernel::error::incompatible_type));
    EXPECT_EQ(policy.acl.entries().at(5), (auth::acl::entry_privileges{2, 0}));
    // Every modifying request not passed over, failed or not; no read.
    const auto participants = txn.participants();
    EXPECT_EQ(participants.size(), 3u);
    for (const char * alias : {"w0", "w3", "w4"})
        EXPECT_TRUE(participants.contains(compute_alias_id(alias))) << alias;
}

TEST(tag_policy, a_list_that_does_not_decode_is_logged_and_adds_nothing)
{
    policy_fixture f;
    test_support::log_capture log;
    transaction<node_client_base> txn{*f.client, f.token};
    // Two users announced, one and a half there.
    f.add("r0", 0, true, {}, std::string{"\x02\x05\x02\x00\x06", 5});
    list_policy policy{f.client->perf(), txn};
    EXPECT_FALSE(policy.on_success(f.group, f.replies, {}));
    EXPECT_TRUE(policy.acl.empty());
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string & text) {
        return text.starts_with("could not deserialize entry: ");
    }));
}

// The fold runs on a network thread: whatever it meets there (here memory
// running out while merging a list) becomes the node's error instead of
// leaving the thread.
TEST(tag_policy, a_failure_inside_the_fold_is_the_nodes_error)
{
    policy_fixture f;
    transaction<node_client_base> txn{*f.client, f.token};
    f.add("r0", 0, true, {}, std::string{"\x01\x05\x02\x00", 4});
    list_policy policy{f.client->perf(), txn};
    boost::system::error_code outcome;
    {
        test_support::failing_allocations no_memory;
        EXPECT_NO_THROW(outcome = policy.on_success(f.group, f.replies, {}));
    }
    EXPECT_TRUE(outcome.failed());
    EXPECT_TRUE(policy.acl.empty());
}

// Lists read from several tags name one user: each of the user's sets is the
// union of what the lists give, the parent sets as well as the specific ones
// (lists as the wire carries them: a count, then user, specific and parent).
TEST(tag_policy, lists_of_one_user_read_from_several_tags_unite_each_set)
{
    struct union_case
    {
        const char * name;
        std::vector<std::string> lists;
        auth::acl::entry_privileges merged;
    };
    const union_case cases[] = {
        {"parents", {std::string{"\x01\x05\x00\x02", 4}, std::string{"\x01\x05\x00\x04", 4}}, {0, 6}},
        {"specifics", {std::string{"\x01\x05\x02\x00", 4}, std::string{"\x01\x05\x04\x00", 4}}, {6, 0}},
        {"both, three tags",
         {std::string{"\x01\x05\x02\x08", 4}, std::string{"\x01\x05\x00\x04", 4},
          std::string{"\x01\x05\x08\x02", 4}},
         {10, 14}},
        {"DENIED in one parent set",
         {std::string{"\x01\x05\x00\x06", 4}, std::string{"\x01\x05\x00\x01", 4}},
         {0, 1}},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.name);
        policy_fixture f;
        transaction<node_client_base> txn{*f.client, f.token};
        for (std::size_t k = 0; k < c.lists.size(); ++k)
            f.add("r" + std::to_string(k), 2 * k, true, {}, c.lists[k]);
        list_policy policy{f.client->perf(), txn};
        EXPECT_FALSE(policy.on_success(f.group, f.replies, {}));
        ASSERT_EQ(policy.acl.size(), 1u);
        EXPECT_EQ(policy.acl.entries().at(5), c.merged);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
