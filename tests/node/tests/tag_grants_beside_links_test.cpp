// A GRANT or a REVOKE on a tag run at once with a change of the tag's links
// from another handle, both by the administrator: once both answered, what
// the table inherits is what one of the two orders leaves, so that a table
// keeps nothing of a tag it no longer carries and gets nothing a tag no
// longer grants.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include "records/entries/entry_type.hpp"
#include "records/entries/id.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/common/acl_messages.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

// What carol (uid 13) inherits on `entry`.
std::string inherited_by_carol(yvo_handle_t admin, const std::string & entry)
{
    return inherited_by(admin, entry, "13");
}

// The link of `tag` to `entry` written into its node alone, as a change of
// links beside a statement leaves it before it copies anything.
void put_bare_link(secured_cluster & c, const char * tag, const char * entry)
{
    const std::string link = yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{entry}).name;
    c.nodes.change_stores([&](yvo::test_node::stores & data) {
        data.entries.at(data.shared_ring.owner_of(yvo::compute_alias_id(link)))
            .with_contents([&](yvo::test_node::entry_store::contents & store) {
                store.entries[link].type = static_cast<std::uint8_t>(yvo::kernel::entry_type::tag_leaf);
            });
    });
}

// Ends the faults that hold requests on their way, once those held reached
// their nodes.
bool end_held_requests(secured_cluster & c)
{
    c.nodes.change_faults([](yvo::test_node::fault_switches & f) {
        for (auto & each : f.nodes)
            each.reply = {};
    });
    return c.nodes.wait_for_requests_on_their_way(std::chrono::seconds{20});
}

TEST(tag_grants_beside_links, either_order_leaves_the_table_what_its_tags_hand_down)
{
    const struct
    {
        const char * what;
        // Made before, then the two statements at once.
        const char * before;
        const char * grant;
        const char * link;
    } cases[] = {
        {"a GRANT beside a DETACH", "ATTACH TAGS '{tag}' TO {table}", "GRANT SELECT ON {tag} TO carol",
         "DETACH TAGS '{tag}' FROM {table}"},
        {"a REVOKE beside an ATTACH", "GRANT SELECT ON {tag} TO carol", "REVOKE SELECT ON {tag} FROM carol",
         "ATTACH TAGS '{tag}' TO {table}"},
    };
    constexpr int rounds = 30;
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        open_handle second;
        c.log_in(second, "admin", c.admin_secret);
        int left_inheriting = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string table = fmt::format("r{}", round);
            const std::string tag = fmt::format("g{}", round);
            const auto text = [&](const char * shape) {
                return fmt::format(fmt::runtime(shape), fmt::arg("tag", tag), fmt::arg("table", table));
            };
            c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
            c.as_admin(fmt::format("ATTACH TAGS '{}' TO t", tag));
            c.as_admin(text(one.before));
            answer granted;
            answer linked;
            std::thread other{[&] { linked = run(second, text(one.link)); }};
            granted = run(c.admin, text(one.grant));
            other.join();
            ASSERT_EQ(granted.code, yvo_e_ok) << granted.message;
            ASSERT_EQ(linked.code, yvo_e_ok) << linked.message;
            // Either order: the table carries no tag (and so inherits
            // nothing), or carries one that no longer grants anything.
            left_inheriting += inherited_by_carol(c.admin, table) != "0";
        }
        EXPECT_EQ(left_inheriting, 0) << "of " << rounds << " rounds";
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A GRANT or REVOKE on a tag lists the entries the tag marks, then hands
// the change down to each: one whose entry is gone by then (removed since,
// or linked by an attach beside it that its rollback takes back) has
// nothing to hand down to and is passed over, and the statement answers
// what it did. Found by the rights road: a GRANT beside an attach to a
// missing entry answered "Could not find an entry tagged" once the tag's
// list had changed and its tables had got the grant.
TEST(tag_grants_beside_links, a_link_whose_entry_is_gone_is_passed_over_by_the_hand_down)
{
    for (const char * change : {"GRANT SELECT ON g TO carol", "REVOKE SELECT ON g FROM carol"}) {
        SCOPED_TRACE(change);
        const bool granting = std::string_view{change}.starts_with("GRANT");
        secured_cluster c;
        c.as_admin("ATTACH TAGS 'g' TO t");
        if (!granting) c.as_admin("GRANT SELECT ON g TO carol");
        // The link to an entry that no node keeps.
        put_bare_link(c, "g", "gone");
        const answer changed = run(c.admin, change);
        EXPECT_EQ(changed.code, yvo_e_ok) << changed.message;
        EXPECT_EQ(inherited_by_carol(c.admin, "t"), granting ? "2" : "0");
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

std::size_t owner_of(secured_cluster & c, const std::string & name)
{
    std::size_t at = 0;
    c.nodes.change_stores(
        [&](yvo::test_node::stores & data) { at = data.shared_ring.owner_of(yvo::compute_alias_id(name)); });
    return at;
}

// A table and a tag kept by one node, their link by the other, so that a
// request held at either is the only one of its list: the names, empty
// when none of those tried falls so.
struct placed_apart
{
    std::string table;
    std::string tag;
};
placed_apart table_and_tag_apart_from_their_link(secured_cluster & c)
{
    for (int k = 0; k < 100; ++k) {
        const std::string r = fmt::format("r{}", k);
        const std::string g = fmt::format("g{}", k);
        const std::string link = yvo::compute_tag_link_alias(yvo::slice{g}, yvo::slice{r}).name;
        if (owner_of(c, r) == owner_of(c, g) && owner_of(c, link) != owner_of(c, r)) return {r, g};
    }
    return {};
}

// The orders above met by chance; here one step of the statement is held on
// its way to its node while the other statement runs whole: the GRANT's
// hand-down to the table it listed, while a DETACH takes the tag off the
// table; the ATTACH's link write, after it read the tag's list, while a
// REVOKE on the tag runs. Either way the table must end inheriting nothing.
// Before, the late hand-down gave the table the grant of a tag it no longer
// carried, and the attach copied a list the revoke had changed since.
TEST(tag_grants_beside_links, a_step_held_on_its_way_beside_the_other_statement_leaves_one_order)
{
    namespace node = yvo::test_node;
    const struct
    {
        const char * what;
        const char * before;
        // Held on its way; and run while it is.
        const char * held;
        std::uint16_t message;
        const char * beside;
    } cases[] = {
        {"a GRANT whose hand-down is held beside a DETACH", "ATTACH TAGS '{tag}' TO {table}",
         "GRANT SELECT ON {tag} TO carol", yvo::protocol::common::set_inherited_acl::number,
         "DETACH TAGS '{tag}' FROM {table}"},
        {"an ATTACH whose link write is held beside a REVOKE", "GRANT SELECT ON {tag} TO carol",
         "ATTACH TAGS '{tag}' TO {table}", yvo::protocol::tag::leaf_insert::number,
         "REVOKE SELECT ON {tag} FROM carol"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        open_handle second;
        c.log_in(second, "admin", c.admin_secret);
        const placed_apart placed = table_and_tag_apart_from_their_link(c);
        const std::string & table = placed.table;
        const std::string & tag = placed.tag;
        ASSERT_FALSE(table.empty());
        const auto text = [&](const char * shape) {
            return fmt::format(fmt::runtime(shape), fmt::arg("tag", tag), fmt::arg("table", table));
        };
        c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
        c.as_admin(fmt::format("ATTACH TAGS '{}' TO t", tag));
        c.as_admin(text(one.before));
        const std::string link = yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{table}).name;
        const std::size_t held_at =
            one.message == yvo::protocol::tag::leaf_insert::number ? owner_of(c, link) : owner_of(c, table);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(held_at).reply = {node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                                         one.message};
        });
        answer held;
        std::thread holding{[&] { held = run(c.admin, text(one.held)); }};
        // Once the held request is on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        const answer beside = run(second, text(one.beside));
        holding.join();
        ASSERT_TRUE(end_held_requests(c));
        EXPECT_EQ(held.code, yvo_e_ok) << held.message;
        EXPECT_EQ(beside.code, yvo_e_ok) << beside.message;
        EXPECT_EQ(inherited_by_carol(c.admin, table), "0");
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A user who may change the grants on a tag, but not on a table another
// client tags with it beside the statement: the nodes checked the statement
// before the link was made, so that the tag's list takes the change; the
// table then refuses the hand-down, and the maker of the link copies the
// tag's list to it. Both orders leave the table the change: the statement
// answers 0 once the table is found inheriting it. Found by the rights road:
// the statement answered "access denied" while the tag's list, and the
// table through the link, held the change. A link put there with nothing
// copied leaves the table without the change: the statement says that the
// tag's list took it and names the table.
TEST(tag_grants_beside_links, a_change_refused_by_an_entry_tagged_beside_it_answers_what_the_entry_holds)
{
    namespace node = yvo::test_node;
    const struct
    {
        const char * change;
        const char * before;
        // The link made by ATTACH TAGS, or written alone into its node.
        bool attached;
        yvo_error_t code;
        const char * carol_inherits;
    } cases[] = {
        {"GRANT SELECT ON g TO carol", "", true, yvo_e_ok, "2"},
        {"REVOKE SELECT ON g FROM carol", "GRANT SELECT ON g TO carol", true, yvo_e_ok, "0"},
        {"GRANT SELECT ON g TO carol", "", false, yvo_e_partial_failure, "0"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.change);
        secured_cluster c;
        open_handle second;
        c.log_in(second, "admin", c.admin_secret);
        // Tag g marks a table bob may change the grants of; table e is the
        // administrator's alone.
        c.as_admin("CREATE TABLE bt ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("CREATE TABLE e ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("GRANT SET_ACL, SELECT ON bt TO bob");
        c.as_admin("ATTACH TAGS 'g' TO bt");
        c.as_admin("GRANT GRANT, SELECT ON g TO bob");
        if (*one.before != '\0') c.as_admin(one.before);
        const auto bob = c.user_handle("bob");
        // bob's listing of what g marks is held on its way while the
        // administrator tags e with g.
        c.nodes.change_faults([&](node::fault_switches & f) {
            for (auto & each : f.nodes)
                each.reply = {node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                              yvo::protocol::common::get_by_affix::number};
        });
        answer changed;
        std::thread changing{[&] { changed = run(*bob, one.change); }};
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        answer linked;
        if (one.attached) {
            linked = run(second, "ATTACH TAGS 'g' TO e");
        } else {
            put_bare_link(c, "g", "e");
        }
        changing.join();
        ASSERT_TRUE(end_held_requests(c));
        EXPECT_EQ(linked.code, yvo_e_ok) << linked.message;
        EXPECT_EQ(changed.code, one.code) << changed.message;
        if (one.code != yvo_e_ok) {
            EXPECT_NE(
                changed.message.find("the tag's list took them, but entry 'e', which the tag marks, refused"),
                std::string::npos)
                << changed.message;
        }
        EXPECT_EQ(inherited_by_carol(c.admin, "e"), one.carol_inherits);
        EXPECT_EQ(inherited_by_carol(c.admin, "bt"), one.attached ? one.carol_inherits : "2");
    }
}

// carol may change the grants of a table that a tag marks already, and
// ATTACHes the tag to it again while the administrator GRANTs her on the
// tag what she then holds there only through it. The GRANT changes the
// tag's list before it hands the change down: held on its way, its
// hand-down reaches the table after the attach read the changed list,
// whose copy carol may not write yet, and the attach is refused, nothing
// changed; with the attach's link write held too, it copies the list as it
// stood before, and reads the table again before the hand-down came: it
// answers that it stands in part. Either way the hand-down then leaves the
// table carrying the tag and inheriting the grant. The rights road met
// both, which its model, taking a GRANT and its hand-down as one, had not.
TEST(tag_grants_beside_links, an_attach_that_reads_a_grant_before_its_hand_down_answers_what_it_left)
{
    namespace node = yvo::test_node;
    const struct
    {
        const char * what;
        // Held at the table's node, and at the link's.
        std::uint16_t held_at_table;
        std::uint16_t held_at_link;
        bool attach_first;
        yvo_error_t attached;
        const char * says;
    } cases[] = {
        {"the attach between the GRANT's change of the tag and its hand-down",
         yvo::protocol::common::set_inherited_acl::number, 0, false, yvo_e_access_denied,
         "or one of the privileges handed down there (SELECT)"},
        {"the attach settling the table between them", yvo::protocol::common::set_inherited_acl::number,
         yvo::protocol::tag::leaf_insert::number, true, yvo_e_partial_failure,
         "could not be made what its tags hand down (Access to the entry has been denied.)"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        const placed_apart placed = table_and_tag_apart_from_their_link(c);
        const std::string & table = placed.table;
        const std::string & tag = placed.tag;
        ASSERT_FALSE(table.empty());
        const std::string link = yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{table}).name;
        c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
        c.as_admin(fmt::format("ATTACH TAGS '{}' TO {}", tag, table));
        c.as_admin(fmt::format("GRANT SET_ACL ON {} TO carol", table));
        const auto carol = c.user_handle("carol");
        const std::size_t table_node = owner_of(c, table);
        const std::size_t link_node = owner_of(c, link);
        // The hand-down is held twice as long as the link: the statement
        // between them has 1.5 s for its steps, which a loaded machine
        // running the sanitizers needs.
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(table_node).reply = {node::fault::late_request, 1, std::chrono::milliseconds{3'000},
                                            one.held_at_table};
            if (one.held_at_link != 0)
                f.nodes.at(link_node).reply = {node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                                               one.held_at_link};
        });
        answer granted;
        answer attached;
        std::function<void()> earlier = [&] {
            granted = run(c.admin, fmt::format("GRANT SELECT ON {} TO carol", tag));
        };
        std::function<void()> later = [&] {
            attached = run(*carol, fmt::format("ATTACH TAGS '{}' TO {}", tag, table));
        };
        if (one.attach_first) std::swap(earlier, later);
        std::thread first{earlier};
        // Once the first statement's held request is on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        later();
        first.join();
        ASSERT_TRUE(end_held_requests(c));
        EXPECT_EQ(granted.code, yvo_e_ok) << granted.message;
        EXPECT_EQ(attached.code, one.attached) << attached.message;
        EXPECT_NE(attached.message.find(one.says), std::string::npos) << attached.message;
        EXPECT_EQ(yvo_has_tag(c.admin, table.c_str(), tag.c_str()), yvo_e_ok);
        EXPECT_EQ(inherited_by_carol(c.admin, table), "2");
        EXPECT_EQ(run(*carol, "SELECT x FROM " + table).code, yvo_e_ok);
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A table and tag names kept by the other node: the first `count` of g0,
// g1, ... that fall so.
struct table_apart_from_tags
{
    std::string table = "r";
    std::vector<std::string> tags;
};
table_apart_from_tags tags_apart_from_the_table(secured_cluster & c, std::size_t count)
{
    table_apart_from_tags placed;
    const std::size_t table_node = owner_of(c, placed.table);
    for (int k = 0; k < 100 && placed.tags.size() < count; ++k)
        if (const std::string g = fmt::format("g{}", k); owner_of(c, g) != table_node)
            placed.tags.push_back(g);
    return placed;
}

// The table and tags a and b kept by the other node; b empty when no two
// tags fall so.
struct table_and_two_tags
{
    std::string table;
    std::string a;
    std::string b;
};
table_and_two_tags two_tags_apart_from_the_table(secured_cluster & c)
{
    table_apart_from_tags placed = tags_apart_from_the_table(c, 2);
    if (placed.tags.size() != 2) return {placed.table, {}, {}};
    return {placed.table, placed.tags[0], placed.tags[1]};
}

struct held_and_beside
{
    answer held;
    answer beside;
};

// Runs `held` on `holding`, the first request carrying `message` (the
// first of a list) that node `at` meets held on its way for 3 s, and, once
// it is on its way, `beside` on `other`: both answers, once the held
// requests reached their nodes.
held_and_beside run_beside_a_held_request(secured_cluster & c, std::size_t at, std::uint16_t message,
                                          yvo_handle_t holding, const std::string & held, yvo_handle_t other,
                                          const std::string & beside)
{
    namespace node = yvo::test_node;
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(at).reply = {node::fault::late_request, 1, std::chrono::milliseconds{3'000}, message};
    });
    held_and_beside answers;
    std::thread holding_thread{[&] { answers.held = run(holding, held); }};
    std::this_thread::sleep_for(std::chrono::milliseconds{500});
    answers.beside = run(other, beside);
    holding_thread.join();
    EXPECT_TRUE(end_held_requests(c));
    return answers;
}

// carol may change the links of a table but holds nothing else there, and
// takes a tag off it while the administrator GRANTs her SELECT on a tag
// that reaches the table through another tag it keeps carrying: the grant's
// hand-down to that tag went through, its write onto the table is held on
// its way. The settling after the detach then finds the table lacking what
// the kept tag hands down, which carol may not write there, and leaves it
// to the grant, whose held write gives it: the detach stands whole and
// answers 0, whether it took a link off or found none. Found by the rights
// road: the detach answered that it stood in part, the nodes then holding
// what both orders leave.
TEST(tag_grants_beside_links, a_detach_amid_a_grant_handed_down_through_a_tag_it_keeps_answers_0)
{
    const struct
    {
        const char * detach;
        // The tags the table carries after it.
        std::vector<std::string> carried;
    } cases[] = {
        {"DETACH TAGS 'c' FROM r", {"b"}},
        {"DETACH TAGS 'a' FROM r", {"b", "c"}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.detach);
        secured_cluster c;
        // r carries b and c; b carries a, on which the GRANT is made.
        c.as_admin("CREATE TABLE r ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("ATTACH TAGS 'b', 'c' TO r");
        ASSERT_EQ(yvo_attach_tag(c.admin, "b", "a"), yvo_e_ok);
        c.as_admin("GRANT SET_ACL ON r TO carol");
        const auto carol = c.user_handle("carol");
        // The grant's write onto the table: the first copy of inherited
        // sets the table's node meets.
        const auto [granted, detached] =
            run_beside_a_held_request(c, owner_of(c, "r"), yvo::protocol::common::copy_inherited_acls::number,
                                      c.admin, "GRANT SELECT ON a TO carol", *carol, one.detach);
        EXPECT_EQ(granted.code, yvo_e_ok) << granted.message;
        EXPECT_EQ(detached.code, yvo_e_ok) << detached.message;
        EXPECT_EQ(tags_of(c.admin, "r"), one.carried);
        EXPECT_EQ(inherited_by_carol(c.admin, "r"), "2");
        EXPECT_EQ(run(*carol, "SELECT x FROM r").code, yvo_e_ok);
    }
}

// The administrator GRANTs bob SELECT on tag b, which a table carries only
// through tag a, while from another handle it takes a tag off the table
// (one it carries, or b, whose link it does not find). The detach then
// settles the table: it read a's list before the grant, and its read of the
// table's own list is held on its way until the grant has handed SELECT
// down to a and then to the table. Both orders leave the table inheriting
// SELECT through a. Found by the rights road: the settling, holding a's
// list from before the grant and the table's from after it, took away
// what the grant had just written, and nothing gave it back.
TEST(tag_grants_beside_links, a_settling_that_meets_a_grant_through_a_kept_tag_keeps_what_it_handed_down)
{
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "a tag the table carries" : "the tag it carries only through another");
        secured_cluster c;
        open_handle second;
        c.log_in(second, "admin", c.admin_secret);
        const table_apart_from_tags placed = tags_apart_from_the_table(c, 3);
        ASSERT_EQ(placed.tags.size(), 3U);
        const std::string & table = placed.table;
        const std::string & a = placed.tags[0];
        const std::string & b = placed.tags[1];
        const std::string & taken_off = carried ? placed.tags[2] : b;
        c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
        c.as_admin(fmt::format("ATTACH TAGS '{}', '{}' TO {}", a, placed.tags[2], table));
        ASSERT_EQ(yvo_attach_tag(c.admin, a.c_str(), b.c_str()), yvo_e_ok);
        // Every list the detach reads but the table's is kept by the other
        // node: the first read of a list the table's node meets is the
        // table's.
        const auto [detached, granted] =
            run_beside_a_held_request(c, owner_of(c, table), yvo::protocol::common::get_acl::number, second,
                                      fmt::format("DETACH TAGS '{}' FROM {}", taken_off, table), c.admin,
                                      fmt::format("GRANT SELECT ON {} TO bob", b));
        EXPECT_EQ(granted.code, yvo_e_ok) << granted.message;
        EXPECT_EQ(detached.code, yvo_e_ok) << detached.message;
        std::vector<std::string> left = tags_of(c.admin, table.c_str());
        std::ranges::sort(left);
        std::vector<std::string> kept{a};
        if (!carried) kept.push_back(placed.tags[2]);
        std::ranges::sort(kept);
        EXPECT_EQ(left, kept);
        EXPECT_EQ(inherited_by(c.admin, table, "12"), "2");
        const auto bob = c.user_handle("bob");
        EXPECT_EQ(run(*bob, "SELECT x FROM " + table).code, yvo_e_ok);
    }
}

// carol, who may change a table's links (SET_ACL granted there), puts a tag
// on it that it carries already, or another, while the administrator GRANTs
// her DENIED on the tag the table carries. The link and its copy are made
// before the grant; the settling after them reads the table's list, then,
// held on its way, the tag's, by then changed: its write of the DENIED
// comes after the grant's own, which left carol nothing on the table, and
// is refused. The attach first, then the grant: the table inherits the
// DENIED, and the attach answers 0. Found by the rights road: the attach
// answered that it stood in part.
TEST(tag_grants_beside_links, a_change_of_links_a_denied_beside_it_leaves_unreadable_answers_0)
{
    for (const bool again : {true, false}) {
        SCOPED_TRACE(again ? "the tag it carries" : "another tag");
        secured_cluster c;
        const table_apart_from_tags placed = tags_apart_from_the_table(c, 2);
        ASSERT_EQ(placed.tags.size(), 2U);
        const std::string & table = placed.table;
        const std::string & denying = placed.tags[0];
        const std::string & attached = again ? denying : placed.tags[1];
        c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
        c.as_admin(fmt::format("ATTACH TAGS '{}' TO {}", denying, table));
        c.as_admin(fmt::format("GRANT SET_ACL ON {} TO carol", table));
        const auto carol = c.user_handle("carol");
        // The attach reads the tags' lists in lists of requests that begin
        // with their roots: the settling's read is the first read alone the
        // tags' node meets.
        const auto [linked, denied] =
            run_beside_a_held_request(c, owner_of(c, denying), yvo::protocol::common::get_acl::number, *carol,
                                      fmt::format("ATTACH TAGS '{}' TO {}", attached, table), c.admin,
                                      fmt::format("GRANT DENIED ON {} TO carol", denying));
        EXPECT_EQ(denied.code, yvo_e_ok) << denied.message;
        EXPECT_EQ(linked.code, yvo_e_ok) << linked.message;
        EXPECT_EQ(yvo_has_tag(c.admin, table.c_str(), attached.c_str()), yvo_e_ok);
        EXPECT_EQ(inherited_by_carol(c.admin, table), "1");
        EXPECT_EQ(run(*carol, "SELECT x FROM " + table).code, yvo_e_access_denied);
    }
}

// carol may change the grants of tag a and the links of tag b and of a
// table b marks, but holds UPDATE on them only through a, and GRANTs or
// REVOKEs bob's UPDATE on a while the administrator puts a on b. The nodes
// check the statement before the link is made; its hand-down then finds b
// by the link, already settled by the attach, and goes on below b, where
// the attach's own write onto the table is held on its way: the table does
// not inherit yet what a hands carol, and refuses carol's settling. The
// attach read a's list after the statement changed it and writes it below
// b: both orders leave the table bob's UPDATE after the GRANT, none after
// the REVOKE, and the statement answers 0. Found by the rights road: the
// statement answered that its hand-down had failed.
TEST(tag_grants_beside_links, a_hand_down_refused_below_a_tag_linked_beside_it_answers_0)
{
    namespace node = yvo::test_node;
    const struct
    {
        const char * before;
        const char * change;
        const char * bob_inherits;
    } cases[] = {
        {"", "GRANT UPDATE ON {a} TO bob", "8"},
        {"GRANT UPDATE ON {a} TO bob", "REVOKE UPDATE ON {a} FROM bob", "0"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.change);
        secured_cluster c;
        const table_and_two_tags placed = two_tags_apart_from_the_table(c);
        ASSERT_FALSE(placed.b.empty());
        const auto & [table, a, b] = placed;
        const auto text = [&](const char * shape) {
            return fmt::format(fmt::runtime(shape), fmt::arg("a", a), fmt::arg("b", b), fmt::arg("r", table));
        };
        c.as_admin(text("CREATE TABLE {r} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d"));
        c.as_admin(text("ATTACH TAGS '{a}' TO t"));
        c.as_admin(text("ATTACH TAGS '{b}' TO {r}"));
        c.as_admin(text("GRANT GRANT, UPDATE ON {a} TO carol"));
        c.as_admin("GRANT SET_ACL ON t TO carol");
        c.as_admin(text("GRANT SET_ACL ON {b} TO carol"));
        c.as_admin(text("GRANT SET_ACL ON {r} TO carol"));
        if (*one.before != '\0') c.as_admin(text(one.before));
        const auto carol = c.user_handle("carol");
        // The statement's listing of what a marks, at the tags' node; the
        // attach's write onto the table, at the table's.
        const std::size_t table_node = owner_of(c, table);
        const std::size_t tags_node = owner_of(c, a);
        c.nodes.change_faults([&](node::fault_switches & f) {
            f.nodes.at(tags_node).reply = {node::fault::late_request, 1, std::chrono::milliseconds{1'500},
                                           yvo::protocol::common::get_by_affix::number};
            f.nodes.at(table_node).reply = {node::fault::late_request, 1, std::chrono::milliseconds{3'000},
                                            yvo::protocol::common::copy_inherited_acls::number};
        });
        answer changed;
        std::thread changing{[&] { changed = run(*carol, text(one.change)); }};
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        const yvo_error_t attached = yvo_attach_tag(c.admin, b.c_str(), a.c_str());
        changing.join();
        ASSERT_TRUE(end_held_requests(c));
        EXPECT_EQ(attached, yvo_e_ok);
        EXPECT_EQ(changed.code, yvo_e_ok) << changed.message;
        EXPECT_EQ(tags_of(c.admin, b.c_str()), std::vector<std::string>{a});
        EXPECT_EQ(inherited_by(c.admin, b, "12"), one.bob_inherits);
        EXPECT_EQ(inherited_by(c.admin, table, "12"), one.bob_inherits);
        EXPECT_EQ(inherited_by(c.admin, "t", "12"), one.bob_inherits);
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// carol, who may change the links of tag a and of the table a marks and
// read both, puts tag b on a while the administrator GRANTs her DENIED on
// b. b hands bob SELECT: the change copies it onto a, and the settling
// below a reads the table's list, then writes it there, held on its way.
// The GRANT meanwhile finds a by the new link and hands the DENIED down to
// a and to the table, where it leaves carol nothing: her held write is
// refused. The change first, then the GRANT: the table inherits bob's
// SELECT and carol's DENIED, which it holds, and the change answers 0.
// Found by the rights road: the change answered that it stood in part.
TEST(tag_grants_beside_links, a_change_of_a_tags_links_a_denied_beside_it_leaves_unreadable_below_answers_0)
{
    secured_cluster c;
    const table_and_two_tags placed = two_tags_apart_from_the_table(c);
    ASSERT_FALSE(placed.b.empty());
    const auto & [table, a, b] = placed;
    c.as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
    c.as_admin(fmt::format("ATTACH TAGS '{}' TO {}", a, table));
    c.as_admin(fmt::format("ATTACH TAGS '{}' TO t", b));
    c.as_admin(fmt::format("GRANT SELECT ON {} TO bob", b));
    c.as_admin(fmt::format("GRANT SET_ACL, SELECT ON {} TO carol", a));
    c.as_admin(fmt::format("GRANT SET_ACL, SELECT ON {} TO carol", table));
    const auto carol = c.user_handle("carol");
    // The change writes onto a, kept by the other node: the first copy of
    // inherited sets the table's node meets is the settling's.
    const char * carried[] = {b.c_str()};
    held_and_beside answers;
    const std::size_t table_node = owner_of(c, table);
    c.nodes.change_faults([&](yvo::test_node::fault_switches & f) {
        f.nodes.at(table_node).reply = {yvo::test_node::fault::late_request, 1,
                                        std::chrono::milliseconds{3'000},
                                        yvo::protocol::common::copy_inherited_acls::number};
    });
    std::thread changing{[&] {
        const yvo_error_t code = yvo_set_tags(*carol, a.c_str(), carried, 1);
        answers.held = {code, {}, yvo::api::test_support::last_error(*carol).second};
    }};
    std::this_thread::sleep_for(std::chrono::milliseconds{500});
    answers.beside = run(c.admin, fmt::format("GRANT DENIED ON {} TO carol", b));
    changing.join();
    ASSERT_TRUE(end_held_requests(c));
    EXPECT_EQ(answers.beside.code, yvo_e_ok) << answers.beside.message;
    EXPECT_EQ(answers.held.code, yvo_e_ok) << answers.held.message;
    EXPECT_EQ(tags_of(c.admin, a.c_str()), std::vector<std::string>{b});
    EXPECT_EQ(inherited_by_carol(c.admin, a), "1");
    EXPECT_EQ(inherited_by_carol(c.admin, table), "1");
    EXPECT_EQ(inherited_by(c.admin, table, "12"), "2");
    EXPECT_EQ(run(*carol, "SELECT x FROM " + table).code, yvo_e_access_denied);
}

} // namespace YVO_FILE_ID
