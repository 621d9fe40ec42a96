// Writes at the bounds of their values, end to end: the int64 NULL (the
// smallest int64, which every result equal to it is) written into a column
// of any type is NULL, a DOUBLE column's too, by INSERT and UPDATE;
// a symbol longer than its symbol table takes is refused, naming the column,
// the length and the limit, by INSERT, a push and UPDATE; UPDATE refuses a
// bare column and a text computed for a SYMBOL column before anything is
// sent, saying why and what to write.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"

#include "client/tables/update_where_message.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

std::string counts(yvo_handle_t handle, const std::string & table, const std::string & columns)
{
    const auto out = run_query(handle, fmt::format("SELECT {} FROM {}", columns, table));
    EXPECT_EQ(out.code, yvo_e_ok) << last_error(handle).second;
    std::string text;
    for (const auto & row : out.rows)
        for (const auto & cell : row)
            text += (text.empty() ? "" : " ") + cell;
    return text;
}

TEST(write_bounds, the_int64_null_is_null_in_a_column_of_any_type)
{
    connected_cluster c{3};
    ASSERT_EQ(run_query(c.handle,
                        "CREATE TABLE nd ($timestamp TIMESTAMP, d DOUBLE, i INT64, s STRING, t TIMESTAMP)")
                  .code,
              yvo_e_ok);
    // Both results come out equal to the smallest int64.
    for (const char * value :
         {"-9223372036854775807 - 1", "9223372036854775807 + 1", "4611686018427387904 * 2"}) {
        const auto inserted = run_query(
            c.handle,
            fmt::format("INSERT INTO nd ($timestamp, d, i, s, t) VALUES (2024-01-01, {0}, {0}, {0}, {0})",
                        value));
        EXPECT_EQ(inserted.code, yvo_e_ok) << value << ": " << last_error(c.handle).second;
    }
    EXPECT_EQ(counts(c.handle, "nd", "count(d), count(i), count(s), count(t)"), "0 0 0 0");
    // Any other integer is a number of a DOUBLE column.
    ASSERT_EQ(
        run_query(c.handle, "INSERT INTO nd ($timestamp, d) VALUES (2024-01-02, 9223372036854775807 * 2)")
            .code,
        yvo_e_ok);
    EXPECT_EQ(counts(c.handle, "nd", "count(d), sum(d)"), "1 -2");

    // UPDATE: a literal as a computed value.
    ASSERT_EQ(run_query(c.handle, "UPDATE nd SET d = -9223372036854775808").code, yvo_e_ok)
        << last_error(c.handle).second;
    ASSERT_EQ(run_query(c.handle, "UPDATE nd SET i = 7").code, yvo_e_ok);
    ASSERT_EQ(run_query(c.handle, "UPDATE nd SET d = i + 9223372036854775801").code, yvo_e_ok);
    EXPECT_EQ(counts(c.handle, "nd", "count(d), count(i)"), "0 4");
}

// The longest symbol a table of symbols takes: 1024 bytes of entry name,
// less "$yvo.symbols.sym.", the table's name and a dot.
TEST(write_bounds, a_symbol_longer_than_its_table_takes_is_refused_by_every_write)
{
    connected_cluster c{3};
    const std::string symtable = "sy2_y";
    const std::size_t longest = 1024 - 18 - symtable.size();
    ASSERT_EQ(
        run_query(c.handle, fmt::format("CREATE TABLE sy ($timestamp TIMESTAMP, y SYMBOL({}))", symtable))
            .code,
        yvo_e_ok);
    const std::string fits(longest, 'f');
    const std::string over(longest + 1, 'o');
    const std::string refusal =
        fmt::format("The value of the SYMBOL column 'y' is {} bytes long; its symbol table 'sy2_y' takes at "
                    "most {} bytes (a "
                    "symbol is kept in an entry named '$yvo.symbols.sym.sy2_y.' followed by the text, and "
                    "entry names stop at "
                    "1024 bytes): write a shorter value, or keep such texts in a STRING column.",
                    over.size(), longest);
    const auto refused =
        run_query(c.handle, fmt::format("INSERT INTO sy ($timestamp, y) VALUES (2024-01-01, '{}')", over));
    EXPECT_EQ(refused.code, yvo_e_alias_too_long);
    EXPECT_NE(refused.message.find(refusal), std::string::npos) << refused.message;

    const yvo_timespec_t time{1'704'067'200, 0};
    const yvo_string_t symbols[] = {{over.data(), over.size()}};
    const yvo_exp_batch_push_column_t column{"y", yvo_ts_column_string, symbols};
    yvo_exp_batch_push_table_t table{};
    table.name = "sy";
    table.data = {1, 1, &time, &column};
    EXPECT_EQ(yvo_exp_batch_push(c.handle, yvo_exp_batch_push_transactional, &table, nullptr, 1),
              yvo_e_alias_too_long);
    EXPECT_NE(last_error(c.handle).second.find(refusal), std::string::npos) << last_error(c.handle).second;

    ASSERT_EQ(
        run_query(c.handle, fmt::format("INSERT INTO sy ($timestamp, y) VALUES (2024-01-01, '{}')", fits))
            .code,
        yvo_e_ok)
        << last_error(c.handle).second;
    const auto updated = run_query(c.handle, fmt::format("UPDATE sy SET y = '{}'", over));
    EXPECT_EQ(updated.code, yvo_e_alias_too_long);
    EXPECT_NE(updated.message.find(refusal), std::string::npos) << updated.message;
    EXPECT_EQ(counts(c.handle, "sy", "y"), fits);
}

TEST(write_bounds, update_says_why_a_bare_column_or_a_computed_symbol_is_refused)
{
    connected_cluster c{3};
    ASSERT_EQ(run_query(c.handle,
                        "CREATE TABLE bc ($timestamp TIMESTAMP, d DOUBLE, d2 DOUBLE, s STRING, s2 STRING, "
                        "t TIMESTAMP, t2 TIMESTAMP, y SYMBOL(bc_y))")
                  .code,
              yvo_e_ok);
    ASSERT_EQ(run_query(c.handle,
                        "INSERT INTO bc ($timestamp, d, d2, s, s2, t, t2, y) VALUES (2024-01-01, 1.0, 2.0, "
                        "'a', 'b', 2024-01-01, 2024-01-02, 'c')")
                  .code,
              yvo_e_ok);
    const std::string bare = "UPDATE takes no bare column as a value ({} = {}), for a column of any type";
    const struct
    {
        std::string text;
        std::vector<std::string> lines;
    } refused[] = {
        {"UPDATE bc SET d = d2",
         {"Column 'd' of type DOUBLE can only accept numbers.",
          fmt::format(fmt::runtime(bare), "d", "d2") +
              ": write an expression that keeps the number, as SET d = d2 * 1.",
          "Could not update table 'bc'."}},
        {"UPDATE bc SET s = s2",
         {"Column 's' of type STRING can only accept strings.",
          fmt::format(fmt::runtime(bare), "s", "s2") + ", and an expression changes a text (s2 || '' is "
                                                       "NULL, as '' is), so UPDATE cannot copy one column "
                                                       "into another here: copy the table instead, with "
                                                       "INSERT INTO a new table SELECT $timestamp, s2 AS s, "
                                                       "... FROM the table.",
          "Could not update table 'bc'."}},
        {"UPDATE bc SET t = t2",
         {"Column 't' of type TIMESTAMP can only accept timestamps.",
          fmt::format(fmt::runtime(bare), "t", "t2") + ", and a time takes no arithmetic (t2 + 0 gives no "
                                                       "value), so UPDATE cannot copy one column into "
                                                       "another here: copy the table instead, with INSERT "
                                                       "INTO a new table SELECT $timestamp, t2 AS t, ... "
                                                       "FROM the table.",
          "Could not update table 'bc'."}},
        {"UPDATE bc SET y = 'a' || 'b'",
         {"Column 'y' of type SYMBOL takes a text written out, not one UPDATE computes, as ('a'||'b'): a "
          "node "
          "stores a symbol's code and cannot make a new symbol. Write the text itself, as SET y = 'text', or "
          "keep "
          "computed texts in a STRING column.",
          "Could not update table 'bc'."}},
        {"UPDATE bc SET y = y || 'x'",
         {"Column 'y' of type SYMBOL takes a text written out, not one UPDATE computes, as (y||'x'): a node "
          "stores a symbol's code and cannot make a new symbol. Write the text itself, as SET y = 'text', or "
          "keep "
          "computed texts in a STRING column.",
          "Could not update table 'bc'."}},
    };
    for (const auto & item : refused) {
        const auto out = run_query(c.handle, item.text);
        EXPECT_EQ(out.code, yvo_e_invalid_query) << item.text;
        std::string expected;
        for (const auto & line : item.lines)
            expected += (expected.empty() ? "" : "\n") + line;
        EXPECT_EQ(out.message, expected) << item.text;
    }
    EXPECT_TRUE(c.sent(yvo::protocol::ts::update_where::number).empty());
    // What the messages say to write is taken.
    ASSERT_EQ(run_query(c.handle, "UPDATE bc SET d = d2 * 1, y = 'ab'").code, yvo_e_ok)
        << last_error(c.handle).second;
    EXPECT_EQ(counts(c.handle, "bc", "d, y"), "2 ab");
}

} // namespace YVO_FILE_ID
