// Writes beside a DROP COLUMN that lands between the push's check of the
// table and the push (the node drops the column as the push arrives): the
// drop numbers the columns after the dropped one anew, which the definition
// the push was checked by does not know. A push in a transaction, INSERT's
// and yvo_exp_batch_push's, goes through by the definition as it is now; one
// of the dropped column names it; a push outside a transaction, which nodes
// may have stored part of, is not sent again and says why it failed.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

struct dropped_elsewhere : connected_cluster
{
    // Table t ($timestamp, a, b, c), one row; the next push each node gets
    // finds a dropped.
    dropped_elsewhere() : connected_cluster{3}
    {
        EXPECT_EQ(run_query(handle, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64, b DOUBLE, c STRING) "
                                    "SHARD_SIZE = 1d")
                      .code,
                  yvo_e_ok);
        EXPECT_EQ(
            run_query(handle, "INSERT INTO t ($timestamp, a, b) VALUES (2024-01-01T01:00:00, 1, 0.5)").code,
            yvo_e_ok);
        nodes.change_faults([](yvo::test_node::fault_switches & f) {
            for (auto & n : f.nodes)
                n.drop_column_before_push = {{"t", "a"}};
        });
    }

    // A push of b = 2.5 at 02:00.
    yvo_error_t push_b(yvo_exp_batch_push_mode_t mode)
    {
        const yvo_timespec_t times[1] = {{1'704'070'800, 0}};
        const double b[1] = {2.5};
        const yvo_exp_batch_push_column_t columns[1] = {{"b", yvo_ts_column_double, b}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {1, 1, times, columns};
        return yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
    }

    // The values of b, in time order.
    std::vector<std::vector<std::string>> stored_b() { return run_query(handle, "SELECT b FROM t").rows; }
};

TEST(writes_beside_drop_column, an_insert_beside_the_drop_of_a_column_before_its_own)
{
    dropped_elsewhere c;
    const auto inserted =
        run_query(c.handle, "INSERT INTO t ($timestamp, b, c) VALUES (2024-01-01T02:00:00, 1.5, 'x')");
    EXPECT_EQ(inserted.code, yvo_e_ok) << inserted.message;
    EXPECT_EQ(c.stored_b(), (std::vector<std::vector<std::string>>{{"0.5"}, {"1.5"}}));
}

TEST(writes_beside_drop_column, a_transactional_push_beside_the_drop_of_a_column_before_its_own)
{
    dropped_elsewhere c;
    EXPECT_EQ(c.push_b(yvo_exp_batch_push_transactional), yvo_e_ok) << last_error(c.handle).second;
    EXPECT_EQ(c.stored_b(), (std::vector<std::vector<std::string>>{{"0.5"}, {"2.5"}}));
}

TEST(writes_beside_drop_column, an_insert_of_the_column_dropped_beside_names_it)
{
    dropped_elsewhere c;
    const auto inserted =
        run_query(c.handle, "INSERT INTO t ($timestamp, a) VALUES (2024-01-01T02:00:00, 7)");
    EXPECT_EQ(inserted.code, yvo_e_column_not_found);
    EXPECT_NE(inserted.message.find("column 'a'"), std::string::npos) << "[" << inserted.message << "]";
    EXPECT_EQ(c.stored_b(), (std::vector<std::vector<std::string>>{{"0.5"}}));
}

TEST(writes_beside_drop_column, a_fast_push_beside_the_drop_says_why_it_failed)
{
    dropped_elsewhere c;
    EXPECT_EQ(c.push_b(yvo_exp_batch_push_fast), yvo_e_column_not_found);
    EXPECT_EQ(
        last_error(c.handle).second,
        "at yvo_exp_batch_push_with_options: The columns of table 't' were numbered anew while the push "
        "was sent (a column was dropped): a node refused the push's columns by their numbers before. Rows "
        "of the push that other nodes took stay stored. The next push reads the definition anew.");
    // The next one goes through.
    EXPECT_EQ(c.push_b(yvo_exp_batch_push_fast), yvo_e_ok);
    EXPECT_EQ(c.stored_b(), (std::vector<std::vector<std::string>>{{"0.5"}, {"2.5"}}));
}

} // namespace YVO_FILE_ID
