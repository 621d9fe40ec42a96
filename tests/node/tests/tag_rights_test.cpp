// What tags hand down on secured nodes, end to end: a user who puts a tag on
// a table, or changes the list of a tag a table carries, gives nobody a
// right there that the user does not hold, whatever the tag's list holds
// now or later.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include "records/entries/id.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;
using yvo::api::test_support::last_error;

// Who makes a statement: the administrator or a user CREATE USER made.
constexpr const char * administrator = "admin";

struct step
{
    std::string who;
    std::string statement;
    yvo_error_t code;
};

// The secured cluster with the administrator's table vault (one row, 7) and
// a handle for each user a step names.
struct vault_cluster : secured_cluster
{
    std::map<std::string, std::unique_ptr<open_handle>> users;

    vault_cluster()
    {
        as_admin("CREATE TABLE vault ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        as_admin("INSERT INTO vault ($timestamp, x) VALUES (2024-01-01, 7)");
    }

    yvo_handle_t handle_of(const std::string & who)
    {
        if (who == administrator) return admin;
        auto & handle = users[who];
        if (!handle) handle = user_handle(who);
        return *handle;
    }

    void take(const step & one)
    {
        const auto out = run(handle_of(one.who), one.statement);
        EXPECT_EQ(out.code, one.code) << one.who << ": " << one.statement << ": " << out.message;
    }
};

// bob puts on vault a tag whose list names nobody, or changes the list of a
// tag vault carries: neither gives bob, nor anyone bob names, a right on
// vault that bob does not hold there. Each case ends with what must hold.
TEST(tag_rights, a_tag_a_user_puts_on_a_table_gives_no_right_there)
{
    const struct
    {
        const char * what;
        std::vector<std::string> setup;
        std::vector<step> steps;
        std::vector<step> then;
    } cases[] = {
        {"a tag nobody made, granted on afterwards",
         {},
         {{"bob", "ATTACH TAGS 'team' TO vault", yvo_e_access_denied},
          {administrator, "ATTACH TAGS 'team' TO t", yvo_e_ok},
          {administrator, "GRANT SELECT ON team TO bob", yvo_e_ok}},
         {{"bob", "SELECT x FROM vault", yvo_e_access_denied}, {"bob", "SELECT x FROM t", yvo_e_ok}}},
        {"a DENIED shed through a fresh tag",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "ATTACH TAGS 'quarantine' TO vault",
          "GRANT DENIED ON quarantine TO bob"},
         {{"bob", "ATTACH TAGS 'x_fresh' TO vault", yvo_e_access_denied},
          // The refused attach left no tag behind.
          {"bob", "REVOKE DENIED ON x_fresh FROM bob", yvo_e_alias_not_found}},
         {{"bob", "SELECT x FROM vault", yvo_e_access_denied}}},
        {"a DENIED shed through a tag the table carries",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "ATTACH TAGS 'quarantine' TO vault",
          "GRANT DENIED ON quarantine TO bob", "ATTACH TAGS 'x_fresh' TO vault"},
         {{"bob", "REVOKE DENIED ON x_fresh FROM bob", yvo_e_access_denied}},
         {{"bob", "SELECT x FROM vault", yvo_e_access_denied}}},
        {"a grant through a fresh tag on a table the user is denied",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "ATTACH TAGS 'quarantine' TO vault",
          "GRANT DENIED ON quarantine TO bob"},
         {{"bob", "GRANT SELECT ON vault TO carol", yvo_e_access_denied},
          {"bob", "ATTACH TAGS 'y_fresh' TO vault", yvo_e_access_denied},
          {administrator, "ATTACH TAGS 'y_fresh' TO vault", yvo_e_ok},
          {"bob", "GRANT SELECT ON y_fresh TO carol", yvo_e_access_denied}},
         {{"carol", "SELECT x FROM vault", yvo_e_access_denied}}},
        // bob may hand down on t, not on vault: the grant on the tag is
        // refused whole, the tag's list left as it was.
        {"a grant on a tag that reaches a table the user holds nothing on",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "GRANT SET_ACL ON t TO bob",
          "ATTACH TAGS 'both' TO t, vault"},
         {{"bob", "GRANT SELECT ON both TO carol", yvo_e_access_denied}},
         {{"carol", "SELECT x FROM t", yvo_e_access_denied},
          {"carol", "SELECT x FROM vault", yvo_e_access_denied}}},
        {"a revoke on a tag that reaches a table the user holds nothing on",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "GRANT SET_ACL ON t TO bob",
          "ATTACH TAGS 'both' TO t, vault", "GRANT SELECT ON both TO carol"},
         {{"bob", "REVOKE SELECT ON both FROM carol", yvo_e_access_denied}},
         {{"carol", "SELECT x FROM t", yvo_e_ok}, {"carol", "SELECT x FROM vault", yvo_e_ok}}},
        // The same grant by a user who may hand down on both tables.
        {"a grant on a tag by a user who may hand down wherever it reaches",
         {"ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT", "GRANT SET_ACL ON t TO bob",
          "GRANT SET_ACL ON vault TO bob", "ATTACH TAGS 'both' TO t, vault"},
         {{"bob", "GRANT SELECT ON both TO carol", yvo_e_ok}},
         {{"carol", "SELECT x FROM t", yvo_e_ok}, {"carol", "SELECT x FROM vault", yvo_e_ok}}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        vault_cluster c;
        for (const auto & setup : one.setup)
            c.as_admin(setup);
        for (const auto & taken : one.steps)
            c.take(taken);
        for (const auto & holds : one.then)
            c.take(holds);
    }
    // Taking a tag whose list names nobody off a table asks for SET_ACL
    // there too: a grant on the tag made later would not reach the table.
    vault_cluster c;
    c.as_admin("ATTACH TAGS 'team' TO vault");
    c.take({"bob", "DETACH TAGS 'team' FROM vault", yvo_e_access_denied});
    EXPECT_EQ(run(c.admin, "GET TAGS FROM vault").rows, (table{{"team"}}));
}

// A tag hands down what its list holds, its own grants and those it
// inherits from the tags on itself: attaching it asks the user to hold both
// on the table.
TEST(tag_rights, a_tag_hands_down_what_it_inherits_from_the_tags_on_itself)
{
    vault_cluster c;
    c.as_admin("GRANT SET_ACL, SELECT ON vault TO bob");
    c.as_admin("ATTACH TAGS 'inner' TO t");
    ASSERT_EQ(yvo_attach_tag(c.admin, "inner", "outer"), yvo_e_ok);
    c.as_admin("GRANT INSERT ON outer TO carol");
    EXPECT_EQ(run(c.admin, "SHOW GRANTS ON inner").rows, (table{{"inner", "13", "0", "4"}}));
    const answer before = run(c.admin, "SHOW GRANTS ON vault");
    c.take({"bob", "ATTACH TAGS 'inner' TO vault", yvo_e_access_denied});
    EXPECT_EQ(run(c.admin, "SHOW GRANTS ON vault").rows, before.rows);
    c.take({"carol", "INSERT INTO vault ($timestamp, x) VALUES (2024-01-02, 8)", yvo_e_access_denied});
    // With INSERT on vault, bob may hand it down.
    c.as_admin("GRANT INSERT ON vault TO bob");
    c.take({"bob", "ATTACH TAGS 'inner' TO vault", yvo_e_ok});
    c.take({"carol", "INSERT INTO vault ($timestamp, x) VALUES (2024-01-02, 8)", yvo_e_ok});
}

// bob may change the tags of vault (SET_ACL there) but holds neither INSERT
// there, which the tag 'crew' hands down, nor DELETE, which 'gang' hands
// down: the links written first are
// taken back when the privilege write after them is refused, by every form
// of the change, the fast one too, whose writes no rollback reaches. A
// plain failure then changed nothing (tag.h): vault carries no new tag,
// 'crew' and 'gang' mark t alone, and vault's grants are as they were.
TEST(tag_rights, a_tag_whose_hand_down_is_refused_is_left_off_the_table)
{
    const auto set_tags = [](std::vector<const char *> tags, bool fast) {
        return [tags, fast](yvo_handle_t h) {
            return fast ? yvo_set_tags_fast(h, "vault", tags.data(), tags.size())
                        : yvo_set_tags(h, "vault", tags.data(), tags.size());
        };
    };
    const struct
    {
        const char * what;
        // Whether vault carries 'plain' before the change.
        bool carried;
        std::function<yvo_error_t(yvo_handle_t)> change;
    } cases[] = {
        {"yvo_set_tags_fast", false, set_tags({"crew"}, true)},
        {"yvo_set_tags_fast with two tags", false, set_tags({"crew", "gang"}, true)},
        {"yvo_set_tags_fast beside a tag carried", true, set_tags({"crew", "plain"}, true)},
        {"yvo_set_tags_fast in place of a tag carried", true, set_tags({"crew"}, true)},
        {"yvo_set_tags", false, set_tags({"crew"}, false)},
        {"yvo_set_tags in place of a tag carried", true, set_tags({"crew", "gang"}, false)},
        {"yvo_attach_tag", false, [](yvo_handle_t h) { return yvo_attach_tag(h, "vault", "crew"); }},
        {"ATTACH TAGS", false, [](yvo_handle_t h) { return run(h, "ATTACH TAGS 'crew' TO vault").code; }},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        vault_cluster c;
        c.as_admin("GRANT SET_ACL ON vault TO bob");
        c.as_admin("ATTACH TAGS 'crew' TO t");
        c.as_admin("ATTACH TAGS 'gang' TO t");
        c.as_admin("GRANT INSERT ON crew TO bob");
        c.as_admin("GRANT DELETE ON gang TO bob");
        const bool carried = one.carried;
        if (carried) c.as_admin("ATTACH TAGS 'plain' TO vault");
        const answer grants = run(c.admin, "SHOW GRANTS ON vault");
        const yvo_error_t code = one.change(c.handle_of("bob"));
        EXPECT_EQ(code, yvo_e_access_denied) << last_error(c.handle_of("bob")).second;
        EXPECT_EQ(run(c.admin, "GET TAGS FROM vault").rows, carried ? (table{{"plain"}}) : table{});
        for (const char * tag : {"crew", "gang"}) {
            const char ** tagged = nullptr;
            std::size_t count = 0;
            ASSERT_EQ(yvo_get_tagged(c.admin, tag, &tagged, &count), yvo_e_ok);
            EXPECT_EQ(count, 1u) << tag;
            if (count >= 1) {
                EXPECT_STREQ(tagged[0], "t") << tag;
            }
            yvo_release(c.admin, tagged);
        }
        EXPECT_EQ(run(c.admin, "SHOW GRANTS ON vault").rows, grants.rows);
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// bob, who holds nothing, may not change which tags the administrator's
// single entry or tag carries, whatever the tag grants then: a link he put
// there would carry the administrator's later grant on the tag, meant for
// other entries, to it; a link he took off would shed what it denied.
// Once he holds SET_ACL on the entry or the tag, he may.
TEST(tag_rights, the_tags_of_a_single_entry_or_a_tag_change_with_set_acl_there)
{
    using change = std::function<yvo_error_t(yvo_handle_t, const char *)>;
    const change attach = [](yvo_handle_t h, const char * entry) { return yvo_attach_tag(h, entry, "pub8"); };
    const change attach_listed = [](yvo_handle_t h, const char * entry) {
        const char * tags[] = {"pub8"};
        return yvo_attach_tags(h, entry, tags, 1);
    };
    const change detach = [](yvo_handle_t h, const char * entry) { return yvo_detach_tag(h, entry, "hold"); };
    const change detach_listed = [](yvo_handle_t h, const char * entry) {
        const char * tags[] = {"hold"};
        return yvo_detach_tags(h, entry, tags, 1);
    };
    const change untag_all = [](yvo_handle_t h, const char * entry) {
        return yvo_set_tags(h, entry, nullptr, 0);
    };
    const change replace = [](yvo_handle_t h, const char * entry) {
        const char * tags[] = {"pub8"};
        return yvo_set_tags(h, entry, tags, 1);
    };
    const std::vector<std::string> held = {"hold"};
    const struct
    {
        const char * what;
        change made;
        // What the tags are once it is made.
        std::vector<std::string> made_so;
    } changes[] = {
        {"yvo_attach_tag", attach, {"hold", "pub8"}},
        {"yvo_attach_tags", attach_listed, {"hold", "pub8"}},
        {"yvo_detach_tag", detach, {}},
        {"yvo_detach_tags", detach_listed, {}},
        {"yvo_set_tags with no tag", untag_all, {}},
        {"yvo_set_tags", replace, {"pub8"}},
    };
    for (const char * entry : {"adm_sec7", "grp"}) {
        for (const auto & one : changes) {
            for (const bool allowed : {false, true}) {
                SCOPED_TRACE(
                    fmt::format("{} on {}, {}", one.what, entry, allowed ? "with SET_ACL" : "without"));
                vault_cluster c;
                ASSERT_EQ(yvo_blob_put(c.admin, "adm_sec7", "secret", 6, 0), yvo_e_ok);
                c.as_admin("ATTACH TAGS 'grp' TO t");
                ASSERT_EQ(yvo_attach_tag(c.admin, "adm_sec7", "hold"), yvo_e_ok);
                ASSERT_EQ(yvo_attach_tag(c.admin, "grp", "hold"), yvo_e_ok);
                if (allowed) c.as_admin(fmt::format("GRANT SET_ACL ON {} TO bob", entry));
                const yvo_error_t code = one.made(c.handle_of("bob"), entry);
                EXPECT_EQ(code, allowed ? yvo_e_ok : yvo_e_access_denied)
                    << last_error(c.handle_of("bob")).second;
                EXPECT_EQ(tags_of(c.admin, entry), allowed ? one.made_so : held);
            }
        }
    }
}

// The rounds of the report: a link bob made while pub8 granted nothing, or
// one carol made from the tag grp to the tag share, would have let the
// administrator's later grant on the tag reach adm_sec7, or a table grp was
// put on later.
TEST(tag_rights, a_later_grant_reaches_no_entry_through_a_link_a_user_without_rights_tried)
{
    vault_cluster c;
    ASSERT_EQ(yvo_blob_put(c.admin, "adm_sec7", "secret", 6, 0), yvo_e_ok);
    c.as_admin("ATTACH TAGS 'pub8' TO t");
    EXPECT_EQ(yvo_attach_tag(c.handle_of("bob"), "adm_sec7", "pub8"), yvo_e_access_denied);
    c.as_admin("GRANT SELECT ON pub8 TO carol");
    const void * content = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(yvo_blob_get(c.handle_of("carol"), "adm_sec7", &content, &size), yvo_e_access_denied);
    EXPECT_EQ(run(c.handle_of("carol"), "SELECT x FROM t").code, yvo_e_ok);

    c.as_admin("ATTACH TAGS 'grp', 'share' TO t");
    EXPECT_EQ(yvo_attach_tag(c.handle_of("carol"), "grp", "share"), yvo_e_access_denied);
    c.as_admin("GRANT SELECT ON share TO carol");
    c.as_admin("CREATE TABLE tt_new ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    c.as_admin("ATTACH TAGS 'grp' TO tt_new");
    EXPECT_EQ(run(c.handle_of("carol"), "SELECT x FROM tt_new").code, yvo_e_access_denied);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// The first name "<stem>0", "<stem>1", ... that another node than the one of
// `other` keeps.
std::string kept_elsewhere(vault_cluster & c, const std::string & stem, const std::string & other)
{
    const auto owner = [&](const std::string & name) {
        std::size_t at = 0;
        c.nodes.change_stores([&](yvo::test_node::stores & data) {
            at = data.shared_ring.owner_of(yvo::compute_alias_id(name));
        });
        return at;
    };
    for (int k = 0; k < 100; ++k)
        if (const auto name = fmt::format("{}{}", stem, k); owner(name) != owner(other)) return name;
    ADD_FAILURE() << "every name is kept beside " << other;
    return stem;
}

// What a tag hands down goes below it, through the tags it marks, and to
// single entries that another node keeps: a GRANT on it, or a tag put on
// it, asks for SET_ACL on every entry it then reaches, and is refused whole
// when the user lacks it on one. Before, a grant checked only the entries
// of the tag's own node, so that one reaching another node's single entry
// changed the tag's list and answered "access denied"; and neither a grant
// nor a tag put on a tag was checked past the entries that tag marks.
TEST(tag_rights, what_a_tag_hands_down_below_it_needs_set_acl_wherever_it_reaches)
{
    const struct
    {
        const char * what;
        // Made by the administrator, with the entry kept on another node
        // than the tag "both".
        std::function<void(vault_cluster &, const std::string & entry)> setup;
        std::function<yvo_error_t(yvo_handle_t bob)> change;
        yvo_error_t code;
        // Then, carol: her read of vault, and of the entry; and the tags
        // 'inner' carries when it exists.
        yvo_error_t vault_read;
        yvo_error_t entry_read;
        std::vector<std::string> inner_tags{};
    } cases[] = {
        {"a grant on a tag that marks another node's single entry",
         [](vault_cluster & c, const std::string & entry) {
             c.as_admin("ATTACH TAGS 'both' TO t");
             ASSERT_EQ(yvo_attach_tag(c.admin, entry.c_str(), "both"), yvo_e_ok);
         },
         [](yvo_handle_t bob) { return run(bob, "GRANT SELECT ON both TO carol").code; }, yvo_e_access_denied,
         yvo_e_access_denied, yvo_e_access_denied},
        {"a grant on a tag that reaches vault through a tag it marks",
         [](vault_cluster & c, const std::string &) {
             c.as_admin("ATTACH TAGS 'inner' TO vault");
             ASSERT_EQ(yvo_attach_tag(c.admin, "inner", "both"), yvo_e_ok);
             c.as_admin("GRANT SET_ACL ON inner TO bob");
             // What inner hands down gives bob nothing on vault.
             c.as_admin("GRANT DENIED ON vault TO bob");
         },
         [](yvo_handle_t bob) { return run(bob, "GRANT SELECT ON both TO carol").code; },
         yvo_e_access_denied,
         yvo_e_access_denied,
         yvo_e_access_denied,
         {"both"}},
        {"a granting tag put on a tag that marks vault",
         [](vault_cluster & c, const std::string &) {
             c.as_admin("ATTACH TAGS 'inner' TO vault");
             c.as_admin("ATTACH TAGS 'both' TO t");
             c.as_admin("GRANT SELECT ON both TO carol");
             c.as_admin("GRANT SET_ACL ON inner TO bob");
             c.as_admin("GRANT DENIED ON vault TO bob");
         },
         [](yvo_handle_t bob) { return yvo_attach_tag(bob, "inner", "both"); },
         yvo_e_access_denied,
         yvo_e_access_denied,
         yvo_e_access_denied,
         {}},
        {"the same by a user who may hand SELECT down on vault",
         [](vault_cluster & c, const std::string &) {
             c.as_admin("ATTACH TAGS 'inner' TO vault");
             c.as_admin("ATTACH TAGS 'both' TO t");
             c.as_admin("GRANT SELECT ON both TO carol");
             c.as_admin("GRANT SET_ACL ON inner TO bob");
             c.as_admin("GRANT SET_ACL, SELECT ON vault TO bob");
         },
         [](yvo_handle_t bob) { return yvo_attach_tag(bob, "inner", "both"); },
         yvo_e_ok,
         yvo_e_ok,
         yvo_e_access_denied,
         {"both"}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        vault_cluster c;
        const std::string entry = kept_elsewhere(c, "ent", "both");
        ASSERT_EQ(yvo_blob_put(c.admin, entry.c_str(), "secret", 6, 0), yvo_e_ok);
        c.as_admin("ALTER USER 'bob' SET PRIVILEGES SELECT, GRANT");
        c.as_admin("GRANT SET_ACL ON t TO bob");
        one.setup(c, entry);
        const answer grants = run(c.admin, "SHOW GRANTS ON both");
        const yvo_error_t code = one.change(c.handle_of("bob"));
        EXPECT_EQ(code, one.code) << last_error(c.handle_of("bob")).second;
        if (one.code != yvo_e_ok) {
            EXPECT_EQ(run(c.admin, "SHOW GRANTS ON both").rows, grants.rows) << "the refusal changed the tag";
        }
        c.take({"carol", "SELECT x FROM vault", one.vault_read});
        const void * content = nullptr;
        std::size_t size = 0;
        EXPECT_EQ(yvo_blob_get(c.handle_of("carol"), entry.c_str(), &content, &size), one.entry_read);
        if (content != nullptr) yvo_release(c.handle_of("carol"), content);
        yvo_entry_type_t type = yvo_entry_uninitialized;
        if (yvo_get_type(c.admin, "inner", &type) == yvo_e_ok) {
            EXPECT_EQ(tags_of(c.admin, "inner"), one.inner_tags);
        }
    }
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A change of tags that asks for nothing new (the tags the table carries,
// named again) by a user who holds nothing on the table writes no link and
// answers 0, as the nodes refuse nothing of it: the look at the table's list
// after it, which that user may not read, is no reason to answer that the
// change stands in part. Found by the rights road once a change of links
// came to settle what the table inherits after it.
TEST(tag_rights, a_change_of_tags_that_asks_nothing_new_needs_no_right_to_read_the_list)
{
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "yvo_set_tags_fast" : "yvo_set_tags");
        vault_cluster c;
        c.as_admin("ATTACH TAGS 'b' TO vault");
        c.as_admin("GRANT SELECT ON b TO carol");
        const char * tags[] = {"b"};
        const yvo_handle_t bob = c.handle_of("bob");
        const yvo_error_t code =
            fast ? yvo_set_tags_fast(bob, "vault", tags, 1) : yvo_set_tags(bob, "vault", tags, 1);
        EXPECT_EQ(code, yvo_e_ok) << last_error(bob).second;
        EXPECT_EQ(tags_of(c.admin, "vault"), (std::vector<std::string>{"b"}));
        c.take({"carol", "SELECT x FROM vault", yvo_e_ok});
    }
}

} // namespace YVO_FILE_ID
