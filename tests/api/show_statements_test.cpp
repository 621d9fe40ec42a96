#include "errors/map_error.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

using rows_t = std::vector<std::vector<std::string>>;

const yvo_ts_column_info_t one_double[] = {{"$timestamp", yvo_ts_column_timestamp},
                                           {"x", yvo_ts_column_double}};
constexpr std::uint64_t day_ms = 86'400'000;

TEST(show_tables, lists_every_table_in_byte_order_over_three_nodes)
{
    connected_cluster c{3};
    const query_table none = run_query(c.handle, "SHOW TABLES");
    EXPECT_EQ(none.code, yvo_e_ok);
    EXPECT_EQ(none.names, std::vector<std::string>{"$table"});
    EXPECT_TRUE(none.rows.empty());

    for (const char * name : {"b", "B", "ab", "a"})
        ASSERT_EQ(yvo_ts_create(c.handle, name, day_ms, one_double, 2), yvo_e_ok);
    ASSERT_EQ(yvo_int_put(c.handle, "not_a_table", 1, 0), yvo_e_ok);
    const query_table all = run_query(c.handle, "SHOW TABLES");
    EXPECT_EQ(all.code, yvo_e_ok);
    EXPECT_EQ(all.names, std::vector<std::string>{"$table"});
    EXPECT_EQ(all.rows, (rows_t{{"B"}, {"a"}, {"ab"}, {"b"}}));

    // LIMIT 0 is no limit; LIMIT 2 keeps two of the listing, sorted.
    EXPECT_EQ(run_query(c.handle, "SHOW TABLES LIMIT 0").rows.size(), 4u);
    const query_table two = run_query(c.handle, "SHOW TABLES LIMIT 2");
    EXPECT_EQ(two.code, yvo_e_ok);
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_LT(two.rows[0][0], two.rows[1][0]);
}

TEST(show_tables, a_node_failure_returns_its_code)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_ts_create(c.handle, "t", day_ms, one_double, 2), yvo_e_ok);
    c.carried_fault(1, yvo::test_node::carried_fault::status, 1, yvo::client::map_error(yvo_e_access_denied));
    const query_table failed = run_query(c.handle, "SHOW TABLES");
    EXPECT_EQ(failed.code, yvo_e_access_denied);
    EXPECT_TRUE(failed.rows.empty());
}

TEST(user_properties, set_show_and_drop_through_statements)
{
    connected_cluster c{1};
    EXPECT_EQ(run_query(c.handle, "SET USER_PROPERTY a = '1'").code, yvo_e_operation_disabled);
    EXPECT_EQ(run_query(c.handle, "SHOW USER_PROPERTY a").code, yvo_e_operation_disabled);
    EXPECT_EQ(run_query(c.handle, "DROP USER_PROPERTY a").code, yvo_e_operation_disabled);
    ASSERT_EQ(yvo_option_enable_user_properties(c.handle), yvo_e_ok);

    // The first assignment stays set when the second is refused.
    EXPECT_EQ(run_query(c.handle, "SET USER_PROPERTY a = '1', $b = '2'").code, yvo_e_reserved_alias);
    const query_table shown = run_query(c.handle, "SHOW USER_PROPERTY a");
    EXPECT_EQ(shown.code, yvo_e_ok);
    EXPECT_EQ(shown.names, (std::vector<std::string>{"property", "value"}));
    EXPECT_EQ(shown.rows, (rows_t{{"a", "1"}}));

    EXPECT_EQ(run_query(c.handle, "SET USER_PROPERTY a = 'x', \".c\" = 'y'").code, yvo_e_ok);
    EXPECT_EQ(run_query(c.handle, "SHOW USER_PROPERTY \".c\", a").rows, (rows_t{{".c", "y"}, {"a", "x"}}));
    EXPECT_EQ(run_query(c.handle, "SET USER_PROPERTY \"..d\" = 'y'").code, yvo_e_reserved_alias);
    EXPECT_EQ(run_query(c.handle, "DROP USER_PROPERTY \"..d\"").code, yvo_e_reserved_alias);

    // A missing name stops SHOW after the rows before it.
    const query_table partly = run_query(c.handle, "SHOW USER_PROPERTY a, nope, \".c\"");
    EXPECT_EQ(partly.code, yvo_e_alias_not_found);
    EXPECT_EQ(run_query(c.handle, "DROP USER_PROPERTY a").code, yvo_e_ok);
    EXPECT_EQ(run_query(c.handle, "DROP USER_PROPERTY a").code, yvo_e_alias_not_found);
    EXPECT_EQ(run_query(c.handle, "SHOW USER_PROPERTY a").code, yvo_e_alias_not_found);
}

} // namespace YVO_FILE_ID
