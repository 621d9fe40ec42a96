// What tags hand down on secured nodes, end to end: a user who puts a tag on
// a table, or changes the list of a tag a table carries, gives nobody a
// right there that the user does not hold, whatever the tag's list holds
// now or later.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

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
