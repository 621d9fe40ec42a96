#include "client/entries/acl_requests.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tags/tag_writes.hpp"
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
using privileges = auth::acl::entry_privileges;

constexpr std::uint16_t get_acl_number = 17;
constexpr std::uint16_t set_acl_number = 16;
constexpr std::uint16_t set_inherited_number = 100;
constexpr std::uint16_t copy_number = 101;
constexpr std::uint16_t remove_by_affix_number = 183;

constexpr std::uint64_t denied = 0x1;
constexpr std::uint64_t select = 0x2;
constexpr std::uint64_t insert = 0x4;
constexpr auth::uid_t alice = 5;
constexpr auth::uid_t bob = 300;

std::string bytes_of(std::initializer_list<std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A three-node cluster whose nodes know the users alice and bob.
struct acl_cluster
{
    cluster nodes{{.nodes = 3}};
    connected_handle client{nodes};

    acl_cluster()
    {
        nodes.change_stores([](test_node::stores & data) {
            for (auto & node : data.admin)
                node.with_contents([](test_node::admin_store::contents & admin) {
                    admin.users["alice"].uid = alice;
                    admin.users["bob"].uid = bob;
                });
        });
    }

    std::size_t owner_of(const std::string & alias)
    {
        std::size_t owner = 0;
        nodes.change_stores(
            [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(alias)); });
        return owner;
    }

    // Stores an entry, with a list when one is given.
    void store(const std::string & alias, std::uint8_t type, const auth::acl & list = {})
    {
        nodes.entries(owner_of(alias)).with_contents([&](auto & contents) {
            auto & entry = contents.entries[alias];
            entry.type = type;
            entry.acl = list;
        });
    }

    auth::acl stored_acl(const std::string & alias)
    {
        return nodes.entries(owner_of(alias)).with_contents([&](auto & contents) {
            const auto found = contents.entries.find(alias);
            return found == contents.entries.end() ? auth::acl{} : found->second.acl;
        });
    }

    privileges held_by(const std::string & alias, auth::uid_t user)
    {
        const auto list = stored_acl(alias);
        const auto found = list.entries().find(user);
        return found == list.entries().end() ? privileges{} : found->second;
    }

    // The payloads of the single carried requests holding message `number`.
    std::vector<std::string> sent(std::uint16_t number) const
    {
        std::vector<std::string> out;
        for (const auto & entry : nodes.requests())
            if (entry.message == number) out.push_back(entry.payload);
        return out;
    }

    // Runs `body` in a transaction opened on `alias`, then commits it.
    template <typename Body> yvo_error_t in_transaction(const std::string & alias, Body && body)
    {
        transaction_token token;
        const yvo_error_t opened = token.initialize(*client, compute_alias_id(alias), ring_mapping::cached,
                                                    uuid_generation::generate);
        if (opened != yvo_e_ok) return opened;
        transaction<node_client_base> txn{*client, std::move(token)};
        return txn.finalize(body(txn));
    }
};

auth::acl list_of(auth::uid_t user, std::uint64_t specific, std::uint64_t parent = 0)
{
    auth::acl list;
    list.add_specific(user, specific);
    list.add_parent(user, parent);
    return list;
}

TEST(acl_requests, the_list_of_an_entry_and_of_a_missing_one)
{
    acl_cluster c;
    auto stored = list_of(alice, select, insert);
    stored.add_specific(bob, denied);
    c.store("e1", 0, stored);

    auth::acl read;
    ASSERT_EQ(get_acl(*c.client, make_alias("e1"), read), yvo_e_ok);
    EXPECT_EQ(read, stored);
    EXPECT_EQ(c.sent(get_acl_number).back(), bytes_of({0x11, 0x00, 0x00, 0x03, 'e', '1', 0x00}));

    // A missing entry has an empty list, whatever the list held before.
    ASSERT_EQ(get_acl(*c.client, make_alias("none"), read), yvo_e_ok);
    EXPECT_TRUE(read.empty());
    // The alias form sends the zero of an empty name too.
    ASSERT_EQ(get_acl(*c.client, make_alias(""), read), yvo_e_ok);
    EXPECT_EQ(c.sent(get_acl_number).back(), bytes_of({0x11, 0x00, 0x00, 0x01, 0x00}));
    // The slice form sends the bytes as they are.
    ASSERT_EQ(get_acl(*c.client, slice{"e1", 2}, read), yvo_e_ok);
    EXPECT_EQ(c.sent(get_acl_number).back(), bytes_of({0x11, 0x00, 0x00, 0x02, 'e', '1'}));
    // With the zero, the slice names the entry.
    ASSERT_EQ(get_acl(*c.client, slice{"e1", 3}, read), yvo_e_ok);
    EXPECT_EQ(read, stored);
}

TEST(acl_requests, a_list_that_does_not_decode_is_an_invalid_reply)
{
    acl_cluster c;
    c.store("e1", 0, list_of(alice, select));
    const auto node = c.owner_of("e1");
    c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes[node].content_limit = 2; });
    auth::acl read;
    EXPECT_EQ(get_acl(*c.client, make_alias("e1"), read), yvo_e_invalid_reply);
    c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes[node].content_limit = 0; });
    EXPECT_EQ(get_acl(*c.client, make_alias("e1"), read), yvo_e_invalid_reply);
}

TEST(acl_requests, grant_and_revoke_change_the_specific_set)
{
    acl_cluster c;
    c.store("e1", 0);
    auth::set_acl_result result;
    ASSERT_EQ(set_acl(*c.client, make_alias("e1"), result, 0, "alice", select | insert, 0), yvo_e_ok);
    EXPECT_EQ(result.entry_type, 0);
    EXPECT_EQ(result.privileges, select | insert);
    // Name, user, pass-through value, the set to remove, then the set to add.
    EXPECT_EQ(c.sent(set_acl_number).back(), bytes_of({0x10, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x05, 'a', 'l',
                                                       'i', 'c', 'e', 0x00, 0x00, 0x06}));
    EXPECT_EQ(c.held_by("e1", alice), (privileges{select | insert, 0}));

    ASSERT_EQ(set_acl(*c.client, make_alias("e1"), result, 0, "alice", 0, insert), yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{select, 0}));
    EXPECT_EQ(c.sent(set_acl_number).back().substr(13), bytes_of({0x00, 0x04, 0x00}));

    EXPECT_EQ(set_acl(*c.client, make_alias("e1"), result, 0, "carol", select, 0), yvo_e_unknown_user);
    EXPECT_EQ(set_acl(*c.client, make_alias("none"), result, 0, "alice", select, 0), yvo_e_alias_not_found);
}

TEST(acl_requests, an_answer_cut_short_keeps_the_entry_type)
{
    acl_cluster c;
    c.store("t", 5);
    const auto node = c.owner_of("t");
    auth::set_acl_result result;
    // The type byte alone.
    c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes[node].content_limit = 1; });
    EXPECT_EQ(set_acl(*c.client, make_alias("t"), result, 0, "alice", select, 0), yvo_e_invalid_reply);
    EXPECT_EQ(result.entry_type, 5);
    EXPECT_EQ(result.privileges, 0u);
    // The type byte and ten bytes that all announce more.
    c.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes[node].content_limit = 1;
        f.nodes[node].extra_content.assign(10, '\x80');
    });
    result = {};
    EXPECT_EQ(set_acl(*c.client, make_alias("t"), result, 0, "alice", select, 0), yvo_e_invalid_reply);
    EXPECT_EQ(result.entry_type, 5);
    // No answer at all.
    c.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes[node].content_limit = 0;
        f.nodes[node].extra_content.clear();
    });
    EXPECT_EQ(set_acl(*c.client, make_alias("t"), result, 0, "alice", select, 0), yvo_e_invalid_reply);
}

TEST(acl_requests, a_copy_answered_with_content_is_an_invalid_reply)
{
    acl_cluster c;
    c.store("e1", 0);
    const auto node = c.owner_of("e1");
    c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes[node].extra_content = "x"; });
    EXPECT_EQ(copy_inherited_acls(*c.client, make_alias("e1"), list_of(alice, select), {}),
              yvo_e_invalid_reply);
    c.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes[node].extra_content.clear(); });
    ASSERT_EQ(copy_inherited_acls(*c.client, make_alias("e1"), list_of(alice, select), {}), yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select}));
    // The list to withdraw (empty) comes first, then the one handed down.
    EXPECT_EQ(c.sent(copy_number).back(),
              bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x00, 0x01, 0x05, 0x02, 0x00}));
}

// GRANT on a tag: the tag's own list changes, then every entry it marks
// inherits the privileges the node answered; REVOKE takes the statement's
// privileges off both.
TEST(acl_requests, grant_and_revoke_on_a_tag_reach_the_tagged_entries)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("e2", 0);
    ASSERT_EQ(attach_tag(*c.client, make_alias("e1"), make_alias("t")).code, yvo_e_ok);
    ASSERT_EQ(attach_tag(*c.client, make_alias("e2"), make_alias("t")).code, yvo_e_ok);

    auth::set_acl_result result;
    ASSERT_EQ(set_acl(*c.client, make_alias("t"), result, 0, "alice", select, 0), yvo_e_ok);
    ASSERT_EQ(result.entry_type, 5);
    ASSERT_EQ(c.in_transaction("t",
                               [&](transaction<node_client_base> & txn) {
                                   acl_change_loss loss;
                                   return set_inherited_acl_on_tagged_entries(txn, make_alias("t"), "alice",
                                                                              result.privileges, 0, loss);
                               }),
              yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select}));
    EXPECT_EQ(c.held_by("e2", alice), (privileges{0, select}));
    const auto inherited = c.sent(set_inherited_number);
    ASSERT_EQ(inherited.size(), 2u);
    EXPECT_EQ(inherited.front().substr(0, 3), bytes_of({0x64, 0x00, 0x00}));

    ASSERT_EQ(set_acl(*c.client, make_alias("t"), result, 0, "alice", 0, select), yvo_e_ok);
    ASSERT_EQ(c.in_transaction("t",
                               [&](transaction<node_client_base> & txn) {
                                   acl_change_loss loss;
                                   return set_inherited_acl_on_tagged_entries(txn, make_alias("t"), "alice",
                                                                              0, select, loss);
                               }),
              yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{}));
    EXPECT_EQ(c.held_by("e2", alice), (privileges{}));

    // A tag that does not exist marks nothing: nothing is sent.
    ASSERT_EQ(c.in_transaction("none",
                               [&](transaction<node_client_base> & txn) {
                                   acl_change_loss loss;
                                   return set_inherited_acl_on_tagged_entries(txn, make_alias("none"),
                                                                              "alice", select, 0, loss);
                               }),
              yvo_e_ok);
    EXPECT_EQ(c.sent(set_inherited_number).size(), 4u);
    // A failure stops the walk.
    EXPECT_EQ(c.in_transaction("t",
                               [&](transaction<node_client_base> & txn) {
                                   acl_change_loss loss;
                                   return set_inherited_acl_on_tagged_entries(txn, make_alias("t"), "carol",
                                                                              select, 0, loss);
                               }),
              yvo_e_unknown_user);
    EXPECT_EQ(c.sent(set_inherited_number).size(), 5u);
}

TEST(acl_tags, attaching_a_tag_with_a_list_copies_its_privileges_to_the_entry)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("t1", 5, list_of(alice, select));
    ASSERT_EQ(attach_tag(*c.client, make_alias("e1"), make_alias("t1")).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select}));
    EXPECT_EQ(c.sent(copy_number).back(),
              bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x00, 0x01, 0x05, 0x02, 0x00}));

    // A tag without a list, or a new tag: nothing to copy.
    const auto copies = c.sent(copy_number).size();
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias("t2"), make_alias("t3")}).code, yvo_e_ok);
    EXPECT_EQ(c.sent(copy_number).size(), copies);
}

TEST(acl_tags, two_tags_for_one_user_are_or_ed_into_one_copy)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("t1", 5, list_of(alice, select));
    auto second = list_of(alice, insert);
    second.add_parent(bob, denied);
    c.store("t2", 5, second);
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias("t1"), make_alias("t2")}).code, yvo_e_ok);
    const auto copies = c.sent(copy_number);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front(), bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x00, 0x02, 0x05, 0x06, 0x00,
                                        0xAC, 0x02, 0x00, 0x01}));
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select | insert}));
    EXPECT_EQ(c.held_by("e1", bob), (privileges{0, denied}));
}

TEST(acl_tags, attaching_to_a_missing_entry_copies_nothing)
{
    acl_cluster c;
    c.store("t1", 5, list_of(alice, select));
    EXPECT_EQ(attach_tag(*c.client, make_alias("missing"), make_alias("t1")).code, yvo_e_alias_not_found);
    EXPECT_TRUE(c.sent(copy_number).empty());
}

TEST(acl_tags, detaching_one_tag_withdraws_what_it_handed_down)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("t1", 5, list_of(alice, select));
    c.store("t2", 5, list_of(alice, insert));
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias("t1"), make_alias("t2")}).code, yvo_e_ok);
    ASSERT_EQ(detach_tag(*c.client, make_alias("e1"), make_alias("t1")).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, insert}));
    EXPECT_EQ(c.sent(copy_number).back(),
              bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x01, 0x05, 0x02, 0x00, 0x00}));
    // Not carried any more: nothing is withdrawn again.
    const auto copies = c.sent(copy_number).size();
    EXPECT_EQ(detach_tag(*c.client, make_alias("e1"), make_alias("t1")).code, yvo_e_tag_not_set);
    EXPECT_EQ(c.sent(copy_number).size(), copies);
}

// The entry keeps one inherited set per user for all its tags: a tag left
// on it keeps what it hands down. A DENIED another tag gives is not
// withdrawn; a DENIED that goes hands back what the others give, in the
// same request.
TEST(acl_tags, detaching_a_tag_keeps_what_the_tags_left_hand_down)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("hold", 5, list_of(alice, denied));
    c.store("pii", 5, list_of(alice, denied));
    c.store("reads", 5, list_of(alice, select));
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias("hold"), make_alias("pii")}).code,
              yvo_e_ok);
    const auto copies = c.sent(copy_number).size();
    ASSERT_EQ(detach_tag(*c.client, make_alias("e1"), make_alias("hold")).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, denied}));
    EXPECT_EQ(c.sent(copy_number).size(), copies) << "nothing to withdraw";

    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias("reads")}).code, yvo_e_ok);
    ASSERT_EQ(c.held_by("e1", alice), (privileges{0, denied}));
    ASSERT_EQ(detach_tags(*c.client, make_alias("e1"), {make_alias("pii")}).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select}));
    // DENIED withdrawn, SELECT handed back.
    EXPECT_EQ(c.sent(copy_number).back(), bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x01, 0x05, 0x01,
                                                    0x00, 0x01, 0x05, 0x00, 0x02}));
}

// Only the tags whose link removal went through withdraw their privileges:
// a listed tag the entry does not carry hands nothing back, even with a
// list of its own.
TEST(acl_tags, detaching_several_withdraws_only_the_tags_whose_link_went)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("t1", 5, list_of(alice, select));
    c.store("t2", 5, list_of(alice, insert));
    c.store("t3", 5, list_of(alice, insert));
    ASSERT_EQ(attach_tag(*c.client, make_alias("e1"), make_alias("t1")).code, yvo_e_ok);
    // The entry inherits INSERT from t3, which it goes on carrying.
    ASSERT_EQ(attach_tag(*c.client, make_alias("e1"), make_alias("t3")).code, yvo_e_ok);
    ASSERT_EQ(c.held_by("e1", alice), (privileges{0, select | insert}));

    ASSERT_EQ(detach_tags(*c.client, make_alias("e1"), {make_alias("t1"), make_alias("t2")}).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, insert}));
    EXPECT_EQ(c.sent(copy_number).back(),
              bytes_of({0x65, 0x00, 0x00, 0x03, 'e', '1', 0x00, 0x01, 0x05, 0x02, 0x00, 0x00}));

    // Only tags not carried: no withdrawal at all.
    const auto copies = c.sent(copy_number).size();
    ASSERT_EQ(detach_tags(*c.client, make_alias("e1"), {make_alias("t2")}).code, yvo_e_ok);
    EXPECT_EQ(c.sent(copy_number).size(), copies);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, insert}));
}

TEST(acl_tags, detaching_every_tag_reaches_every_node_and_withdraws)
{
    acl_cluster c;
    c.store("e1", 0);
    const std::vector<std::string> tags = {"a", "b", "c", "d", "e", "f"};
    for (std::size_t k = 0; k < tags.size(); ++k)
        c.store(tags[k], 5, list_of(alice, std::uint64_t{2} << k));
    std::vector<alias<>> aliases;
    for (const auto & tag : tags)
        aliases.push_back(make_alias(tag));
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), aliases).code, yvo_e_ok);
    ASSERT_EQ(c.held_by("e1", alice).parent, 0x7Eu);

    ASSERT_EQ(set_tags(*c.client, make_alias("e1"), {}).code, yvo_e_ok);
    for (const auto & tag : tags)
        EXPECT_FALSE(c.nodes.entries(c.owner_of("..tag.'" + tag + "'.'e1'.tag"))
                         .contains("..tag.'" + tag + "'.'e1'.tag"));
    EXPECT_EQ(c.held_by("e1", alice), (privileges{}));
    std::size_t removals = 0;
    for (std::size_t node = 0; node < c.nodes.size(); ++node)
        c.nodes.entries(node).with_contents(
            [&](auto & contents) { removals += contents.affix_removals.size(); });
    EXPECT_EQ(removals, 3u);
}

// When a node refuses the removal, the links it holds stay, and so do the
// privileges of their tags; the other tags' privileges are withdrawn, and
// the answer says that the change was made in part.
TEST(acl_tags, a_refused_removal_of_every_tag_withdraws_only_what_went)
{
    acl_cluster c;
    c.store("e1", 0);
    // Two tags whose links lie on different nodes.
    std::string kept_tag;
    std::string gone_tag;
    for (int k = 0; kept_tag.empty() || gone_tag.empty(); ++k) {
        const std::string tag = "t" + std::to_string(k);
        const auto node = c.owner_of("..tag.'" + tag + "'.'e1'.tag");
        if (kept_tag.empty())
            kept_tag = tag;
        else if (node != c.owner_of("..tag.'" + kept_tag + "'.'e1'.tag"))
            gone_tag = tag;
    }
    c.store(kept_tag, 5, list_of(alice, select));
    c.store(gone_tag, 5, list_of(alice, insert));
    ASSERT_EQ(attach_tags(*c.client, make_alias("e1"), {make_alias(kept_tag), make_alias(gone_tag)}).code,
              yvo_e_ok);

    const auto refusing = c.owner_of("..tag.'" + kept_tag + "'.'e1'.tag");
    c.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes[refusing].carried = {test_node::carried_fault::status, 1, map_error(yvo_e_access_denied),
                                     remove_by_affix_number};
    });
    const auto refused = set_tags(*c.client, make_alias("e1"), {});
    EXPECT_EQ(refused.code, yvo_e_partial_failure);
    EXPECT_EQ(refused.kind, outcome_kind::in_part);
    EXPECT_NE(refused.known.find("'" + gone_tag + "' was taken off, '" + kept_tag + "' is still carried"),
              std::string::npos)
        << refused.known;
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select}));
}

TEST(acl_tags, replacing_tags_copies_for_new_ones_and_withdraws_for_dropped_ones)
{
    acl_cluster c;
    c.store("e1", 0);
    c.store("a", 5, list_of(alice, select));
    c.store("b", 5, list_of(alice, insert));
    c.store("c", 5, list_of(bob, select));
    ASSERT_EQ(set_tags(*c.client, make_alias("e1"), {make_alias("a"), make_alias("b")}).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, select | insert}));

    ASSERT_EQ(set_tags(*c.client, make_alias("e1"), {make_alias("c"), make_alias("b")}).code, yvo_e_ok);
    EXPECT_EQ(c.held_by("e1", alice), (privileges{0, insert}));
    EXPECT_EQ(c.held_by("e1", bob), (privileges{0, select}));

    // The same list again writes nothing.
    const auto copies = c.sent(copy_number).size();
    ASSERT_EQ(set_tags_fast(*c.client, make_alias("e1"), {make_alias("b"), make_alias("c")}).code, yvo_e_ok);
    EXPECT_EQ(c.sent(copy_number).size(), copies);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
