// A GRANT or a REVOKE on a tag run at once with a change of the tag's links
// from another handle, both by the administrator: once both answered, what
// the table inherits is what one of the two orders leaves, so that a table
// keeps nothing of a tag it no longer carries and gets nothing a tag no
// longer grants.

#include "secured_cluster.hpp"
#include "statement_rows.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;
using namespace yvo::test_node::secured;

// What carol (uid 13) inherits on `entry`.
std::string inherited_by_carol(yvo_handle_t admin, const std::string & entry)
{
    return inherited_by(admin, entry, "13");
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
