// The whole SELECT preparation against the test cluster: the statements of
// the validation chain over a table the nodes store, FIND sources and FINDs
// in conditions among them.

#include "client/entries/integers.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_writes.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query/support/prepared_select.hpp"
#include "query/support/select_validation_cases.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct table_cluster
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    table_cluster()
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"x", yvo_ts_column_int64, nullptr},
                                                   {"d", yvo_ts_column_double, nullptr},
                                                   {"s", yvo_ts_column_string, nullptr}};
        EXPECT_EQ(client::ts_create(*handle, make_alias("t"), std::chrono::milliseconds{3'600'000},
                                    std::chrono::seconds{0}, columns, false),
                  yvo_e_ok);
    }

    yvo_error_t prepare(std::string_view text, prerequest & prepared)
    {
        return prepare_prerequest(*handle, test_support::parse_select(text), prepared);
    }
};

TEST(select_preparation, the_validation_cases_meet_the_same_refusals_over_a_stored_table)
{
    table_cluster cluster;
    for (const auto & c : test_support::select_validation_cases()) {
        prerequest prepared;
        EXPECT_EQ(cluster.prepare(c.statement, prepared), c.code) << c.statement;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.statement;
        EXPECT_EQ(prepared.statement_kind, statement_kind::select);
        EXPECT_EQ(prepared.tables.at(make_alias("t")).table_columns.columns.size(), 3u) << c.statement;
    }
}

TEST(select_preparation, a_find_in_the_where_clause_becomes_the_values_found)
{
    table_cluster cluster;
    for (const auto & [name, value] : {std::pair{"v1", 4}, std::pair{"v2", 2}, std::pair{"v3", 4}}) {
        ASSERT_EQ(
            client::int64_put(*cluster.handle, {compute_alias_id(name), name}, value, yvo::timespec{}).code,
            yvo_e_ok);
        ASSERT_EQ(client::attach_tag(*cluster.handle, make_alias(name), make_alias("v")).code, yvo_e_ok);
    }
    prerequest prepared;
    ASSERT_EQ(cluster.prepare("SELECT x FROM t IN RANGE(2024-01-01, +1d) WHERE x IN FIND(TAG='v')", prepared),
              yvo_e_ok)
        << prepared.errors.concat_errors();
    EXPECT_EQ(prepared.where.print(), "(x in {2, 4})");

    prerequest nothing;
    ASSERT_EQ(
        cluster.prepare("SELECT x FROM t IN RANGE(2024-01-01, +1d) WHERE x IN FIND(TAG='none')", nothing),
        yvo_e_ok);
    EXPECT_EQ(nothing.where.print(), "(x in {})");
}

} // namespace YVO_FILE_ID
