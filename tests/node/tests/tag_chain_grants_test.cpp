// What a tag hands down through a tag that carries it, end to end on secured
// nodes: share3 marks the tag grp3, which marks tt_n3, so that carol reads
// tt_n3 through grp3 as long as share3 grants it to her, and whatever takes
// the grant away (a REVOKE on share3, its removal, share3 taken off grp3)
// takes it from tt_n3 too, whichever came first, the grant or the links.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;
using yvo::api::test_support::last_error;

using change = handle_change;

// What carol (uid 13) inherits on `entry`.
std::string inherited_by_carol(yvo_handle_t admin, const std::string & entry)
{
    return inherited_by(admin, entry, "13");
}

// Each case links share3 onto grp3 and grp3 onto tt_n3, and grants carol
// SELECT on share3, in its own order; then takes the grant away as it says.
TEST(tag_chain_grants, what_a_tag_hands_down_through_another_tag_goes_with_it)
{
    const change link_grp3_to_share3 = [](yvo_handle_t h) { return yvo_attach_tag(h, "grp3", "share3"); };
    const change link_n3_to_grp3 = statement_change("ATTACH TAGS 'grp3' TO tt_n3");
    const change grant = statement_change("GRANT SELECT ON share3 TO carol");
    const struct
    {
        const char * what;
        std::vector<change> made;
        change taken_away;
        // Whether tt_base, which carries share3 itself, is still read.
        yvo_error_t base = yvo_e_access_denied;
    } cases[] = {
        {"granted before tt_n3 got grp3, then revoked",
         {link_grp3_to_share3, grant, link_n3_to_grp3},
         statement_change("REVOKE SELECT ON share3 FROM carol")},
        {"granted once tt_n3 carried grp3, then revoked",
         {link_grp3_to_share3, link_n3_to_grp3, grant},
         statement_change("REVOKE SELECT ON share3 FROM carol")},
        {"share3 put on grp3 once tt_n3 carried it and the grant was made, then revoked",
         {link_n3_to_grp3, grant, link_grp3_to_share3},
         statement_change("REVOKE SELECT ON share3 FROM carol")},
        {"granted before tt_n3 got grp3, then share3 removed",
         {link_grp3_to_share3, grant, link_n3_to_grp3},
         [](yvo_handle_t h) { return yvo_remove(h, "share3"); }},
        {"granted before tt_n3 got grp3, then share3 taken off grp3",
         {link_grp3_to_share3, grant, link_n3_to_grp3},
         [](yvo_handle_t h) { return yvo_detach_tag(h, "grp3", "share3"); },
         yvo_e_ok},
        {"granted once tt_n3 carried grp3, then share3 taken off grp3 in a transaction",
         {link_grp3_to_share3, link_n3_to_grp3, grant},
         [](yvo_handle_t h) {
             const char * tags[] = {"share3"};
             return yvo_detach_tags(h, "grp3", tags, 1);
         },
         yvo_e_ok},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        secured_cluster c;
        c.as_admin("CREATE TABLE tt_base ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("CREATE TABLE tt_n3 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
        c.as_admin("INSERT INTO tt_n3 ($timestamp, x) VALUES (2024-01-01, 3)");
        c.as_admin("ATTACH TAGS 'grp3', 'share3' TO tt_base");
        for (const auto & made : one.made)
            ASSERT_EQ(made(c.admin), yvo_e_ok) << last_error(c.admin).second;
        const auto carol = c.user_handle("carol");
        EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").rows, (table{{"3"}}));
        EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "2");
        ASSERT_EQ(one.taken_away(c.admin), yvo_e_ok) << last_error(c.admin).second;
        EXPECT_EQ(run(*carol, "SELECT x FROM tt_base").code, one.base);
        EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").code, yvo_e_access_denied);
        EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "0");
        EXPECT_EQ(inherited_by_carol(c.admin, "grp3"), "0");
    }
}

// A DENIED share3 hands down through grp3 stands on tt_n3 beside the SELECT
// tt_n3's own tag 'open' gives, and once revoked hands that SELECT back.
TEST(tag_chain_grants, a_denied_revoked_through_a_chain_hands_back_what_the_other_tags_give)
{
    secured_cluster c;
    c.as_admin("CREATE TABLE tt_n3 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    c.as_admin("INSERT INTO tt_n3 ($timestamp, x) VALUES (2024-01-01, 3)");
    c.as_admin("ATTACH TAGS 'grp3', 'open' TO tt_n3");
    ASSERT_EQ(yvo_attach_tag(c.admin, "grp3", "share3"), yvo_e_ok);
    c.as_admin("GRANT SELECT ON open TO carol");
    c.as_admin("GRANT DENIED ON share3 TO carol");
    const auto carol = c.user_handle("carol");
    EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").code, yvo_e_access_denied);
    EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "1");
    c.as_admin("REVOKE DENIED ON share3 FROM carol");
    EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").rows, (table{{"3"}}));
    EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "2");
}

// A DENIED share3 hands down through grp3 overrides the SELECT grp3 grants
// carol herself, so that bob, with SET_ACL on tt_n3 but no SELECT, may put
// grp3 on it: it hands carol nothing but the DENIED.
TEST(tag_chain_grants, a_tag_whose_grant_an_inherited_denied_overrides_hands_down_only_the_denied)
{
    secured_cluster c;
    c.as_admin("CREATE TABLE tt_n3 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    c.as_admin("CREATE TABLE tt_base ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    c.as_admin("ATTACH TAGS 'grp3' TO tt_base");
    ASSERT_EQ(yvo_attach_tag(c.admin, "grp3", "share3"), yvo_e_ok);
    c.as_admin("GRANT DENIED ON share3 TO carol");
    c.as_admin("GRANT SELECT ON grp3 TO carol");
    c.as_admin("GRANT SET_ACL ON tt_n3 TO bob");
    const auto bob = c.user_handle("bob");
    const char * tags[] = {"grp3"};
    ASSERT_EQ(yvo_set_tags_fast(bob->get(), "tt_n3", tags, 1), yvo_e_ok) << last_error(bob->get()).second;
    EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "1");
}

// A user who denies itself everything on a tag: the hand-down gives the
// DENIED to each entry the tag marks, tag b among them, which marks tt as
// the tag does; settling what b now hands down below it meets tt, whose list
// the user, DENIED there now, may no longer read, and which holds the DENIED
// already. Found by the rights road: the statement answered that the
// hand-down failed.
TEST(tag_chain_grants, a_denied_a_user_gives_itself_on_a_tag_reaches_each_entry_below_it)
{
    secured_cluster c;
    c.as_admin("CREATE TABLE tt ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
    c.as_admin("ATTACH TAGS 'a', 'b' TO tt");
    ASSERT_EQ(yvo_attach_tag(c.admin, "b", "a"), yvo_e_ok);
    c.as_admin("ALTER USER 'bob' SET PRIVILEGES GRANT, GET_ACL, SET_ACL");
    const auto bob = c.user_handle("bob");
    const answer denied = run(*bob, "GRANT DENIED ON a TO bob");
    EXPECT_EQ(denied.code, yvo_e_ok) << denied.message;
    EXPECT_EQ(inherited_by(c.admin, "tt", "12"), "1");
    EXPECT_EQ(inherited_by(c.admin, "b", "12"), "1");
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// share3 on grp3 denies carol everything and grants bob INSERT, which grp3
// hands down to tt_n3; grp3 grants carol SELECT, which the DENIED overrides.
// Taking share3 off grp3 hands carol's SELECT down to tt_n3: bob, who may
// change grp3's tags and holds SET_ACL on tt_n3 but not SELECT there, is
// refused whole, by every form of the change, share3 still on grp3 and every
// inherited set as it was. Before, the link went and grp3 changed, the
// settling of tt_n3 after it was refused, and the call answered that it
// stood in part: tt_n3 kept bob's INSERT from a tag grp3 no longer carried.
// Once bob holds SELECT on tt_n3 the change goes through, and what share3
// handed down goes with it.
TEST(tag_chain_grants, a_denied_taken_off_a_tag_hands_back_below_it_only_what_its_user_holds_there)
{
    const struct
    {
        const char * what;
        change detach;
    } forms[] = {
        {"yvo_detach_tag", [](yvo_handle_t h) { return yvo_detach_tag(h, "grp3", "share3"); }},
        {"yvo_detach_tags",
         [](yvo_handle_t h) {
             const char * tags[] = {"share3"};
             return yvo_detach_tags(h, "grp3", tags, 1);
         }},
        {"yvo_set_tags in place of it",
         [](yvo_handle_t h) {
             const char * tags[] = {"plain"};
             return yvo_set_tags(h, "grp3", tags, 1);
         }},
        {"yvo_set_tags_fast in place of it",
         [](yvo_handle_t h) {
             const char * tags[] = {"plain"};
             return yvo_set_tags_fast(h, "grp3", tags, 1);
         }},
        {"yvo_set_tags with no tag", [](yvo_handle_t h) { return yvo_set_tags(h, "grp3", nullptr, 0); }},
    };
    for (const auto & form : forms) {
        for (const bool holds_select : {false, true}) {
            SCOPED_TRACE(
                fmt::format("{}, {}", form.what, holds_select ? "bob holds SELECT on tt_n3" : "not"));
            secured_cluster c;
            c.as_admin("CREATE TABLE tt_n3 ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d");
            c.as_admin("INSERT INTO tt_n3 ($timestamp, x) VALUES (2024-01-01, 3)");
            c.as_admin("ATTACH TAGS 'grp3' TO tt_n3");
            c.as_admin("ATTACH TAGS 'plain' TO t");
            ASSERT_EQ(yvo_attach_tag(c.admin, "grp3", "share3"), yvo_e_ok) << last_error(c.admin).second;
            c.as_admin("GRANT DENIED ON share3 TO carol");
            c.as_admin("GRANT INSERT ON share3 TO bob");
            c.as_admin("GRANT SELECT ON grp3 TO carol");
            c.as_admin("GRANT SET_ACL ON grp3 TO bob");
            c.as_admin(holds_select ? "GRANT SET_ACL, SELECT ON tt_n3 TO bob"
                                    : "GRANT SET_ACL ON tt_n3 TO bob");
            const answer before = run(c.admin, "SHOW GRANTS ON tt_n3");
            const answer tag_before = run(c.admin, "SHOW GRANTS ON grp3");
            const auto bob = c.user_handle("bob");
            const yvo_error_t code = form.detach(bob->get());
            const auto carol = c.user_handle("carol");
            if (!holds_select) {
                EXPECT_EQ(code, yvo_e_access_denied) << last_error(bob->get()).second;
                EXPECT_NE(last_error(bob->get())
                              .second.find("User 'bob' lacks SET_ACL on entry 'grp3', or, on a tag, SET_ACL "
                                           "on an entry below "
                                           "it or a privilege the change hands down to one."),
                          std::string::npos)
                    << last_error(bob->get()).second;
                EXPECT_EQ(tags_of(c.admin, "grp3"), (std::vector<std::string>{"share3"}));
                EXPECT_EQ(run(c.admin, "SHOW GRANTS ON grp3").rows, tag_before.rows);
                EXPECT_EQ(run(c.admin, "SHOW GRANTS ON tt_n3").rows, before.rows);
                EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").code, yvo_e_access_denied);
                continue;
            }
            EXPECT_EQ(code, yvo_e_ok) << last_error(bob->get()).second;
            EXPECT_EQ(run(*carol, "SELECT x FROM tt_n3").rows, (table{{"3"}}));
            EXPECT_EQ(inherited_by_carol(c.admin, "tt_n3"), "2");
            // Only the SET_ACL grp3 grants bob itself.
            EXPECT_EQ(inherited_by(c.admin, "tt_n3", "12"), "8192");
            EXPECT_EQ(run(*bob, "INSERT INTO tt_n3 ($timestamp, x) VALUES (2024-01-02, 4)").code,
                      yvo_e_access_denied);
        }
    }
}

} // namespace YVO_FILE_ID
