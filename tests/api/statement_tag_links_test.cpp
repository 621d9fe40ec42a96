// The tag links of one statement stand whole or not at all: ATTACH TAGS over
// several tables, one of which is missing, is refused and leaves every
// table's tags as they were, whatever the order of the tables; DETACH TAGS
// passes over a table that does not carry the tag (a missing one among
// them) and takes it off the others.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;

yvo_error_t run(connected_cluster & c, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(c.handle, text.c_str(), &result);
    if (result != nullptr) yvo_release(c.handle, result);
    return code;
}

// What a tag listing answers: the tags of an entry (yvo_get_tags) or the
// entries of a tag (yvo_get_tagged), from both sides of the links.
using listing = yvo_error_t (*)(yvo_handle_t, const char *, const char ***, std::size_t *);
std::vector<std::string> listed(connected_cluster & c, const char * name, listing list)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(list(c.handle, name, &names, &count), yvo_e_ok) << name;
    std::vector<std::string> out(names, names + count);
    yvo_release(c.handle, names);
    return out;
}

TEST(statement_tag_links, a_statement_beside_a_missing_table_changes_every_link_or_none)
{
    using strings = std::vector<std::string>;
    const struct
    {
        const char * what;
        // The tags t carries before the statement, and after it.
        strings before;
        std::string statement;
        yvo_error_t code;
        strings after;
    } cases[] = {
        {"attached, the missing table after",
         {},
         "ATTACH TAGS 'a' TO t, t_missing",
         yvo_e_alias_not_found,
         {}},
        {"attached, the missing table first",
         {},
         "ATTACH TAGS 'a' TO t, a_missing",
         yvo_e_alias_not_found,
         {}},
        {"attached beside a tag carried",
         {"b"},
         "ATTACH TAGS 'a', 'b' TO t, t_missing",
         yvo_e_alias_not_found,
         {"b"}},
        {"detached, the missing table after", {"a"}, "DETACH TAGS 'a' FROM t, t_missing", yvo_e_ok, {}},
        {"detached, the missing table first",
         {"a", "b"},
         "DETACH TAGS 'a' FROM t, a_missing",
         yvo_e_ok,
         {"b"}},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        for (const auto & one : cases) {
            SCOPED_TRACE(fmt::format("{}, {} nodes", one.what, nodes));
            connected_cluster c{nodes};
            ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d"), yvo_e_ok);
            for (const auto & tag : one.before)
                ASSERT_EQ(yvo_attach_tag(c.handle, "t", tag.c_str()), yvo_e_ok);
            EXPECT_EQ(run(c, one.statement), one.code) << last_error(c.handle).second;
            EXPECT_EQ(listed(c, "t", &yvo_get_tags), one.after);
            for (const char * tag : {"a", "b"}) {
                const bool carried = std::find(one.after.begin(), one.after.end(), tag) != one.after.end();
                EXPECT_EQ(listed(c, tag, &yvo_get_tagged), carried ? strings{"t"} : strings{}) << tag;
            }
        }
    }
}

} // namespace YVO_FILE_ID
