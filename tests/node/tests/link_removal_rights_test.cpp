// Taking tag links off, and removing tags, on secured nodes, end to end:
// every call that removes a link is checked as DETACH TAGS is (SET_ACL on
// the table), the removal of a tag as DROP is (DROP on the tag, and SET_ACL
// on every table it marks), and a refused call leaves every link and every
// inherited privilege as it was, so that a later REVOKE or DENIED on the tag
// still reaches the tables it marks.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;
using yvo::api::test_support::last_error;

using call = handle_change;

call statement(std::string text)
{
    return statement_change(std::move(text));
}

call set_tags(const char * entry, std::vector<const char *> tags, bool fast)
{
    return [=](yvo_handle_t handle) {
        const char * const * listed = tags.empty() ? nullptr : tags.data();
        return fast ? yvo_set_tags_fast(handle, entry, listed, tags.size())
                    : yvo_set_tags(handle, entry, listed, tags.size());
    };
}

call remove(const char * entry)
{
    return [=](yvo_handle_t handle) { return yvo_remove(handle, entry); };
}

// The secured cluster with the tables s1, marked by 'team' (whose SELECT
// bob holds), and s2, marked by 'quarantine' (whose list names nobody);
// carol reads s2 through a grant of her own.
struct tagged_tables : secured_cluster
{
    tagged_tables()
    {
        for (const char * table : {"s1", "s2"}) {
            as_admin(fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d", table));
            as_admin(fmt::format("INSERT INTO {} ($timestamp, x) VALUES (2024-01-01, 7)", table));
        }
        as_admin("ATTACH TAGS 'team' TO s1");
        as_admin("GRANT SELECT ON team TO bob");
        as_admin("ATTACH TAGS 'quarantine' TO s2");
        as_admin("GRANT SELECT ON s2 TO carol");
    }

    // What a refused removal must leave: the links (as each table lists its
    // tags and as each tag lists its tables) and the tables' grants.
    std::vector<table> links_and_grants()
    {
        return {run(admin, "GET TAGS FROM s1").rows,
                run(admin, "GET TAGS FROM s2").rows,
                run(admin, "SHOW GRANTS ON s1").rows,
                run(admin, "SHOW GRANTS ON s2").rows,
                tagged("team"),
                tagged("quarantine")};
    }

    table tagged(const char * tag)
    {
        const char ** aliases = nullptr;
        std::size_t count = 0;
        table out;
        if (yvo_get_tagged(admin, tag, &aliases, &count) != yvo_e_ok) return {{"(no tag)"}};
        for (std::size_t i = 0; i < count; ++i)
            out.push_back({aliases[i]});
        yvo_release(admin, aliases);
        return out;
    }
};

// What SHOW GRANTS says the user of `uid` inherits: "0" when it names the
// user nowhere.
std::string inherited_by(const table & grants, const std::string & uid)
{
    for (const auto & row : grants)
        if (row.size() == 4 && row[1] == uid) return row[3];
    return "0";
}

// A user without any right strips no tag off a table and removes no tag, by
// any call; the tags then still decide what the tables inherit.
TEST(link_removal_rights, a_user_without_rights_takes_no_link_off_a_table)
{
    const struct
    {
        const char * what;
        call made;
    } cases[] = {
        {"yvo_set_tags with an empty list", set_tags("s1", {}, false)},
        {"yvo_set_tags_fast with an empty list", set_tags("s1", {}, true)},
        {"yvo_set_tags with another tag", set_tags("s1", {"other"}, false)},
        {"yvo_set_tags_fast with another tag", set_tags("s1", {"other"}, true)},
        {"yvo_detach_tag", [](yvo_handle_t h) { return yvo_detach_tag(h, "s1", "team"); }},
        {"yvo_detach_tags",
         [](yvo_handle_t h) {
             const char * tags[] = {"team"};
             return yvo_detach_tags(h, "s1", tags, 1);
         }},
        {"DETACH TAGS", statement("DETACH TAGS 'team' FROM s1")},
        {"yvo_remove of a tag with grants", remove("team")},
        {"yvo_remove of a tag whose list names nobody", remove("quarantine")},
        {"yvo_set_tags of the other table", set_tags("s2", {}, false)},
        {"DROP TABLE", statement("DROP TABLE s1")},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        tagged_tables c;
        const auto bob = c.user_handle("bob");
        const auto before = c.links_and_grants();
        EXPECT_EQ(one.made(*bob), yvo_e_access_denied) << last_error(*bob).second;
        EXPECT_EQ(c.links_and_grants(), before);
        // The tags still reach the tables they mark: a REVOKE on team takes
        // bob's SELECT on s1 away, a DENIED on quarantine carol's on s2.
        ASSERT_EQ(run(*bob, "SELECT x FROM s1").code, yvo_e_ok);
        c.as_admin("REVOKE SELECT ON team FROM bob");
        EXPECT_EQ(run(*bob, "SELECT x FROM s1").code, yvo_e_access_denied);
        const auto carol = c.user_handle("carol");
        ASSERT_EQ(run(*carol, "SELECT x FROM s2").code, yvo_e_ok);
        c.as_admin("GRANT DENIED ON quarantine TO carol");
        EXPECT_EQ(run(*carol, "SELECT x FROM s2").code, yvo_e_access_denied);
    }
}

// A user who holds what the rules ask takes the links off, or removes the
// tag, and the table no longer inherits what the tag handed down; one who
// holds part of it changes nothing.
TEST(link_removal_rights, the_rights_a_link_removal_asks_for)
{
    const struct
    {
        const char * what;
        std::vector<std::string> granted;
        call made;
        yvo_error_t code;
    } cases[] = {
        {"every link, with SET_ACL on the table",
         {"GRANT SET_ACL ON s1 TO carol"},
         set_tags("s1", {}, false),
         yvo_e_ok},
        {"every link, fast, with SET_ACL on the table",
         {"GRANT SET_ACL ON s1 TO carol"},
         set_tags("s1", {}, true),
         yvo_e_ok},
        {"every link, with SET_ACL on the other table",
         {"GRANT SET_ACL ON s2 TO carol"},
         set_tags("s1", {}, false),
         yvo_e_access_denied},
        {"the tag, with DROP on it and SET_ACL on the table it marks",
         {"GRANT DROP ON team TO carol", "GRANT SET_ACL ON s1 TO carol"},
         remove("team"),
         yvo_e_ok},
        {"the tag, with DROP on it alone",
         {"GRANT DROP ON team TO carol"},
         remove("team"),
         yvo_e_access_denied},
        {"the tag, with SET_ACL on the table alone",
         {"GRANT SET_ACL ON s1 TO carol"},
         remove("team"),
         yvo_e_access_denied},
        {"the tag, with DROP of carol's own",
         {"ALTER USER 'carol' SET PRIVILEGES DROP", "GRANT SET_ACL ON s1 TO carol"},
         remove("team"),
         yvo_e_ok},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        tagged_tables c;
        for (const auto & grant : one.granted)
            c.as_admin(grant);
        const auto bob = c.user_handle("bob");
        const auto carol = c.user_handle("carol");
        const auto before = c.links_and_grants();
        EXPECT_EQ(one.made(*carol), one.code) << last_error(*carol).second;
        if (one.code != yvo_e_ok) {
            EXPECT_EQ(c.links_and_grants(), before);
            EXPECT_EQ(run(*bob, "SELECT x FROM s1").code, yvo_e_ok);
            continue;
        }
        EXPECT_EQ(run(c.admin, "GET TAGS FROM s1").rows, table{});
        EXPECT_EQ(run(*bob, "SELECT x FROM s1").code, yvo_e_access_denied);
        EXPECT_EQ(inherited_by(run(c.admin, "SHOW GRANTS ON s1").rows, "12"), "0");
    }
}

} // namespace YVO_FILE_ID
