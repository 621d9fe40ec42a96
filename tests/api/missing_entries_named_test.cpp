// Statements over named tables or entries name the ones that do not exist,
// as a SELECT names a table it cannot find: an empty answer, or a count of
// nothing done, would say that they exist and hold nothing to show or mend.

#include "node/stores/stores.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

struct named_case
{
    const char * statement;
    yvo_error_t code;
    // What the message names, each once; none for a success.
    std::vector<std::string> named;
    // The rows of a success.
    std::size_t rows = 0;
};

// Table "t" and tag "g" exist, with a grant each; "early", "late" and
// "nowhere" do not.
TEST(missing_entries_named, repair_and_show_grants_name_what_does_not_exist)
{
    const named_case cases[] = {
        {"REPAIR TABLE nowhere", yvo_e_alias_not_found, {"Could not find table 'nowhere'."}},
        {"REPAIR TABLE t, nowhere", yvo_e_alias_not_found, {"Could not find table 'nowhere'."}},
        {"REPAIR TABLE t", yvo_e_ok, {}, 1},
        {"SHOW GRANTS ON early, late",
         yvo_e_alias_not_found,
         {"Could not find entry 'early'.", "Could not find entry 'late'."}},
        {"SHOW GRANTS ON t, late", yvo_e_alias_not_found, {"Could not find entry 'late'."}},
        {"SHOW GRANTS ON t, g", yvo_e_ok, {}, 2},
    };
    connected_cluster c{3};
    ASSERT_EQ(run_query(c.handle, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h").code,
              yvo_e_ok);
    ASSERT_EQ(run_query(c.handle, "INSERT INTO t ($timestamp, v) VALUES (2024-05-01T08:00:00, 1)").code,
              yvo_e_ok);
    c.nodes.change_stores([](yvo::test_node::stores & data) {
        for (auto & admin : data.admin)
            admin.with_contents(
                [](yvo::test_node::admin_store::contents & store) { store.users["alice"].uid = 7; });
    });
    const char * tags[] = {"g"};
    ASSERT_EQ(yvo_attach_tags(c.handle, "t", tags, 1), yvo_e_ok);
    ASSERT_EQ(run_query(c.handle, "GRANT SELECT ON t, g TO alice").code, yvo_e_ok)
        << last_error(c.handle).second;
    for (const auto & one : cases) {
        SCOPED_TRACE(one.statement);
        const auto answer = run_query(c.handle, one.statement);
        const std::string message = last_error(c.handle).second;
        std::printf("%s: 0x%08X \"%s\", %zu rows\n", one.statement, answer.code, message.c_str(),
                    answer.rows.size());
        EXPECT_EQ(answer.code, one.code) << message;
        for (const auto & name : one.named) {
            const auto at = message.find(name);
            EXPECT_NE(at, std::string::npos) << message;
            if (at != std::string::npos) {
                EXPECT_EQ(message.find(name, at + 1), std::string::npos) << message;
            }
        }
        if (one.code == yvo_e_ok) {
            EXPECT_EQ(answer.rows.size(), one.rows);
        }
    }
}

} // namespace YVO_FILE_ID
