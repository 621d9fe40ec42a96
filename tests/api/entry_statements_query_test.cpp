// The statements on tables and entries run whole through yvo_query: their
// preparation (the FIND sources among them) and their executors, on three
// test nodes.

#include "node/stores/stores.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::api::test_support;

using rows_t = std::vector<std::vector<std::string>>;

void put_blobs(connected_cluster & c, std::initializer_list<const char *> names)
{
    for (const char * name : names)
        ASSERT_EQ(yvo_blob_put(c.handle, name, "x", 1, yvo_never_expires), yvo_e_ok) << name;
}

TEST(entry_statements_query, tags_attached_through_find_sources)
{
    connected_cluster c{3};
    put_blobs(c, {"e1", "e2", "f1"});
    const query_table attached = run_query(c.handle, "ATTACH TAGS 'a', 'b' TO FIND(PREFIX='e')");
    EXPECT_EQ(attached.code, yvo_e_ok) << attached.message;
    EXPECT_EQ(run_query(c.handle, "DETACH TAGS 'a' FROM e2").code, yvo_e_ok);

    const query_table tags = run_query(c.handle, "GET TAGS FROM FIND(TAG='b'), f1");
    ASSERT_EQ(tags.code, yvo_e_ok) << tags.message;
    EXPECT_EQ(tags.names, (std::vector<std::string>{"e1", "e2", "f1"}));
    EXPECT_EQ(tags.rows, (rows_t{{"a", "b", "<null>"}, {"b", "<null>", "<null>"}}));

    // A FIND that finds nothing leaves nothing to tag.
    EXPECT_EQ(run_query(c.handle, "ATTACH TAGS 'c' TO FIND(PREFIX='none')").code, yvo_e_alias_not_found);
    const query_table refused = run_query(c.handle, "ATTACH TAGS 'c' TO FIND(NOT TAG='a')");
    EXPECT_EQ(refused.code, yvo_e_invalid_query);
    EXPECT_EQ(refused.message, "FIND requests must contain at least one of: literal tag, prefix, suffix.");
}

TEST(entry_statements_query, grants_over_found_entries)
{
    connected_cluster c{3};
    c.nodes.change_stores([](test_node::stores & data) {
        for (auto & admin : data.admin)
            admin.with_contents([](test_node::admin_store::contents & store) { store.users["ann"].uid = 7; });
    });
    put_blobs(c, {"e1", "e2"});
    EXPECT_EQ(run_query(c.handle, "GRANT SELECT, INSERT ON FIND(PREFIX='e') TO ann").code, yvo_e_ok);
    EXPECT_EQ(run_query(c.handle, "REVOKE INSERT ON e2 FROM ann").code, yvo_e_ok);
    const query_table grants = run_query(c.handle, "SHOW GRANTS ON FIND(PREFIX='e')");
    ASSERT_EQ(grants.code, yvo_e_ok) << grants.message;
    EXPECT_EQ(grants.names,
              (std::vector<std::string>{"$table", "uid", "privileges", "inherited privileges"}));
    EXPECT_EQ(grants.rows, (rows_t{{"e1", "7", "6", "0"}, {"e2", "7", "2", "0"}}));
}

TEST(entry_statements_query, tables_shown_trimmed_and_dropped)
{
    connected_cluster c{3};
    ASSERT_EQ(run_query(c.handle, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1h").code,
              yvo_e_ok);
    const query_table shown = run_query(c.handle, "SHOW TABLE t");
    ASSERT_EQ(shown.code, yvo_e_ok) << shown.message;
    EXPECT_EQ(shown.names, (std::vector<std::string>{"$table", "column", "type", "no.", "shard size", "ttl",
                                                     "symbol table", "has $timestamp"}));
    EXPECT_EQ(shown.rows, (rows_t{{"t", "x", "double", "0", "3600000", "0", "<null>", "yes"}}));

    // A table made without $timestamp has the largest shard size, as a table
    // made with it and that SHARD_SIZE has: only "has $timestamp" tells them.
    ASSERT_EQ(run_query(c.handle, "CREATE TABLE r (city STRING)").code, yvo_e_ok);
    ASSERT_EQ(
        run_query(c.handle,
                  "CREATE TABLE w ($timestamp TIMESTAMP, city STRING) SHARD_SIZE = 9223372036854775807ms")
            .code,
        yvo_e_ok);
    const query_table both = run_query(c.handle, "SHOW TABLE r, w");
    ASSERT_EQ(both.code, yvo_e_ok) << both.message;
    EXPECT_EQ(both.rows, (rows_t{{"r", "city", "string", "0", "9223372036854775807", "0", "<null>", "no"},
                                 {"w", "city", "string", "0", "9223372036854775807", "0", "<null>", "yes"}}));

    const query_table trimmed = run_query(c.handle, "TRIM TABLE t");
    EXPECT_EQ(trimmed.code, yvo_e_ok) << trimmed.message;

    EXPECT_EQ(run_query(c.handle, "DROP TABLE t").code, yvo_e_ok);
    const query_table gone = run_query(c.handle, "SHOW TABLE t");
    EXPECT_EQ(gone.code, yvo_e_alias_not_found);
    EXPECT_EQ(gone.message, "Could not find table 't'.");
    EXPECT_EQ(run_query(c.handle, "DROP TABLE IF EXISTS t").code, yvo_e_ok);
}

} // namespace YVO_FILE_ID
