// ALTER TABLE through yvo_query against three nodes: the stored rows follow
// the table's columns, as a cluster's do. A renamed column keeps its values
// under its new name; a dropped column's values are gone, and a column added
// later under its name starts empty.

#include "statement_rows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace yvo::test_node::statements;

// Two rows on two days (two shards, most likely on two nodes).
struct two_days : connected_cluster
{
    two_days() : connected_cluster{3}
    {
        execute(*this, "CREATE TABLE t ($timestamp TIMESTAMP, x INT64, y DOUBLE) SHARD_SIZE = 1d");
        execute(*this, "INSERT INTO t ($timestamp, x, y) VALUES (2024-01-01, 1, 0.5), (2024-01-02, 2, 1.5)");
    }
};

table column_of(connected_cluster & c, const std::string & column)
{
    const auto out = run(c, "SELECT " + column + " FROM t");
    EXPECT_EQ(out.code, yvo_e_ok) << column << ": " << out.message;
    return out.rows;
}

TEST(table_columns, a_renamed_column_keeps_its_values)
{
    two_days c;
    execute(c, "ALTER TABLE t RENAME COLUMN x TO z");
    EXPECT_EQ(column_of(c, "z"), (table{{"1"}, {"2"}}));
    EXPECT_EQ(run(c, "SELECT x FROM t").code, yvo_e_column_not_found);
    execute(c, "INSERT INTO t ($timestamp, z) VALUES (2024-01-03, 3)");
    EXPECT_EQ(column_of(c, "z"), (table{{"1"}, {"2"}, {"3"}}));
    execute(c, "ALTER TABLE t RENAME COLUMN z TO x");
    EXPECT_EQ(column_of(c, "x"), (table{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(column_of(c, "y"), (table{{"0.5"}, {"1.5"}, {"NULL"}}));
}

// A new name the table holds (the renamed column's own too), or one two
// renamings give, would leave two columns of one name: the rename is
// refused, as ADD of a name the table has is, and the columns keep their
// names and values.
TEST(table_columns, a_rename_onto_a_name_the_table_holds_is_refused)
{
    two_days c;
    for (const char * renaming : {"x TO y", "x TO x", "x TO z, y TO z"}) {
        const auto out = run(c, std::string{"ALTER TABLE t RENAME COLUMN "} + renaming);
        EXPECT_EQ(out.code, yvo_e_invalid_argument) << renaming << ": " << out.message;
        EXPECT_EQ(run(c, "SELECT * FROM t").rows,
                  (table{{"1704067200.0", "t", "1", "0.5"}, {"1704153600.0", "t", "2", "1.5"}}))
            << renaming;
    }
    EXPECT_EQ(run(c, "SELECT z FROM t").code, yvo_e_column_not_found);
}

TEST(table_columns, a_column_added_again_after_a_drop_starts_empty)
{
    two_days c;
    execute(c, "ALTER TABLE t DROP COLUMN x");
    execute(c, "ALTER TABLE t ADD x INT64");
    EXPECT_EQ(column_of(c, "x"), (table{{"NULL"}, {"NULL"}}));
    EXPECT_EQ(column_of(c, "y"), (table{{"0.5"}, {"1.5"}}));
    EXPECT_EQ(run(c, "SELECT count(x), sum(y) FROM t").rows, (table{{"0", "2"}}));
    execute(c, "INSERT INTO t ($timestamp, x) VALUES (2024-01-03, 7)");
    EXPECT_EQ(column_of(c, "x"), (table{{"NULL"}, {"NULL"}, {"7"}}));
}

} // namespace YVO_FILE_ID
