#include "language/grammar/statement_dispatch.hpp"
#include "language/parse/default_time_ranges.hpp"
#include "statement_test_support.hpp"

#include <fmt/format.h>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::expected;
using testing::failure_of;
using testing::parse_as;
using testing::source_names;
using strings = std::vector<std::string>;

constexpr std::string_view ranges_text = "[RANGE(begin, end or +/-offset), ...]";
constexpr std::string_view condition_text = "[NOT] condition [AND or OR condition ...]";

TEST(drop_table, reads_if_exists_and_tables)
{
    for (std::string_view text : {"drop table t", "Drop TaBlE t", "DROP\tTABLE\nt", "DROP TABLE if_t"}) {
        const auto drop = parse_as<ast::parsed_drop_table>(text);
        EXPECT_FALSE(drop.if_exists) << text;
        EXPECT_EQ(drop.tables.size(), 1u) << text;
    }
    const auto drop = parse_as<ast::parsed_drop_table>("DROP TABLE IF EXISTS t1, t2");
    EXPECT_TRUE(drop.if_exists);
    EXPECT_EQ(source_names(drop.tables), (strings{"t1/", "t2/"}));
    EXPECT_EQ(source_names(parse_as<ast::parsed_drop_table>("DROP TABLE FIND(TAG='x')").tables),
              strings{"1"});

    EXPECT_EQ(failure_of("DROP TABLE IF t"), expected("EXISTS"));
    EXPECT_EQ(failure_of("DROP TABLE IF EXISTS"), expected("table_name or FIND(...), ..."));
    EXPECT_EQ(failure_of("DROP TABLEt"), expected("TABLE, USER or USER_PROPERTY"));
    EXPECT_EQ(failure_of("DROP TABLES t"), expected("TABLE, USER or USER_PROPERTY"));
}

TEST(delete_statement, takes_the_default_range_and_true_without_in_and_where)
{
    const auto plain = parse_as<ast::parsed_delete>("DELETE FROM t");
    EXPECT_EQ(source_names(plain.tables), strings{"t/"});
    EXPECT_TRUE(is_default_time_ranges(plain.ranges));
    EXPECT_EQ(plain.where_duplicate, ast::parsed_where_duplicate{});
    EXPECT_EQ(plain.where, conditional_expression{true});

    const auto ranged =
        parse_as<ast::parsed_delete>("delete from t1, t2 IN RANGE(2021-01-01, +1d) WHERE x > 0");
    EXPECT_EQ(source_names(ranged.tables), (strings{"t1/", "t2/"}));
    ASSERT_EQ(ranged.ranges.ranges.size(), 1u);
    EXPECT_EQ(ranged.ranges.ranges.front().begin.tv_sec, 1'609'459'200);
    EXPECT_EQ(ranged.where_duplicate.type, duplicate_type::none);
    EXPECT_EQ(ranged.where.print(), "(x>0)");
}

TEST(delete_statement, reads_where_duplicate_forms)
{
    struct duplicate_case
    {
        std::string_view text;
        duplicate_type type;
        strings columns;
        bool where;
    };
    const duplicate_case cases[] = {
        {"DELETE FROM t WHERE DUPLICATE", duplicate_type::bare, {}, false},
        {"DELETE FROM t WHERE DUPLICATE ()", duplicate_type::listed, {}, false},
        {"DELETE FROM t WHERE DUPLICATE (a, b)", duplicate_type::listed, {"a", "b"}, false},
        {"DELETE FROM t WHERE DUPLICATE(a b)", duplicate_type::listed, {"a", "b"}, false},
        {"DELETE FROM t WHERE DUPLICATE (a b, c, a)", duplicate_type::listed, {"a", "b", "c", "a"}, false},
        {"DELETE FROM t WHERE DUPLICATE WHERE x > 1", duplicate_type::bare, {}, true},
        {"DELETE FROM t WHERE DUPLICATE (price, size) WHERE size > 0",
         duplicate_type::listed,
         {"price", "size"},
         true},
        {"DELETE FROM t WHERE duplicate_count > 1", duplicate_type::none, {}, true},
    };
    for (const auto & c : cases) {
        const auto statement = parse_as<ast::parsed_delete>(c.text);
        EXPECT_EQ(statement.where_duplicate.type, c.type) << c.text;
        EXPECT_EQ(statement.where_duplicate.columns, c.columns) << c.text;
        EXPECT_EQ(statement.where != conditional_expression{true}, c.where) << c.text;
    }

    EXPECT_EQ(failure_of("DELETE t"), expected("FROM"));
    EXPECT_EQ(failure_of("DELETE FROM t IN"), expected(ranges_text));
    EXPECT_EQ(failure_of("DELETE FROM t INDEX"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("DELETE FROM t WHERE DUPLICATE (a,)"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("DELETE FROM t WHERE x > 1 WHERE DUPLICATE"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("DELETE FROM t WHERE DUPLICATE = 1"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("DELETE FROM t WHERE"), expected(condition_text));
}

TEST(update_statement, reads_assignments_in_order)
{
    const auto update = parse_as<ast::parsed_update>("UPDATE t SET a = 1, t.b = 'x' WHERE c > 0");
    EXPECT_EQ(source_names(update.tables), strings{"t/"});
    ASSERT_EQ(update.assignments.size(), 2u);
    EXPECT_EQ(update.assignments[0].first, identifier{std::string{"a"}});
    EXPECT_EQ(update.assignments[0].second, conditional_expression{std::int64_t{1}});
    EXPECT_EQ(update.assignments[1].first, (identifier{"t", "b"}));
    EXPECT_EQ(update.assignments[1].second, conditional_expression{std::string{"x"}});
    EXPECT_TRUE(is_default_time_ranges(update.ranges));
    EXPECT_EQ(update.where.print(), "(c>0)");

    struct value_case
    {
        std::string_view text;
        conditional_expression value;
    };
    const value_case values[] = {
        {"UPDATE t SET a = NULL", conditional_expression{null_value{}}},
        {"update t set a = 2.5", conditional_expression{2.5}},
        {"UPDATE t SET a = 1970-01-02", conditional_expression{timespec{86'400, 0}}},
    };
    for (const auto & c : values) {
        const auto statement = parse_as<ast::parsed_update>(c.text);
        ASSERT_EQ(statement.assignments.size(), 1u) << c.text;
        EXPECT_EQ(statement.assignments[0].second, c.value) << c.text;
    }
    EXPECT_EQ(parse_as<ast::parsed_update>("UPDATE t SET a = b * 2").assignments[0].second.print(), "(b*2)");
    EXPECT_EQ(parse_as<ast::parsed_update>("UPDATE t SET a = 1, a = 2").assignments.size(), 2u);
    EXPECT_EQ(source_names(parse_as<ast::parsed_update>("UPDATE t1, t2 SET a = 1").tables),
              (strings{"t1/", "t2/"}));
    EXPECT_EQ(
        parse_as<ast::parsed_update>("UPDATE t SET a = 1 IN RANGE(2021-01-01, +1d)").ranges.ranges.size(),
        1u);

    EXPECT_EQ(failure_of("UPDATE t SET a = 1,"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("UPDATE t a = 1"), expected("SET"));
    EXPECT_EQ(failure_of("UPDATE"), expected("table_name or FIND(...), ..."));
    EXPECT_EQ(failure_of("UPDATE t SET a = 1 WHERE"), expected(condition_text));
}

// A value is read as INSERT reads the same text among its values: a literal
// stands alone only where the value ends after it, and one that an operator
// follows begins an expression.
TEST(update_statement, reads_a_value_as_insert_reads_it)
{
    const std::string_view values[] = {"2.5 * 2",    "1 + i", "1e308 * 10", "-2 * d",   "1 - 2 - 3",
                                       "2.5",        "-7",    "NULL",       "'x' || s", "(1e308 * 10)",
                                       "1970-01-02", "i + 1", "3 % 2 + i",  "0.5 / d",  "1 & i"};
    const std::string_view endings[] = {"", ";", ", b = 1", " WHERE c > 0", " IN RANGE(2021-01-01, +1d)"};
    for (const auto value : values) {
        const auto insert = parse_as<ast::parsed_insert_table>(
            fmt::format("INSERT INTO t ($timestamp, a) VALUES (2021-01-01, {})", value));
        ASSERT_EQ(insert.rows.size(), 1u) << value;
        for (const auto ending : endings) {
            const auto text = fmt::format("UPDATE t SET a = {}{}", value, ending);
            const auto update = parse_as<ast::parsed_update>(text);
            ASSERT_FALSE(update.assignments.empty()) << text;
            EXPECT_EQ(update.assignments[0].second, insert.rows[0][1]) << text;
            EXPECT_EQ(update.assignments.size(), ending == ", b = 1" ? 2u : 1u) << text;
        }
    }
    EXPECT_EQ(parse_as<ast::parsed_update>("UPDATE t SET d = 2.5 * 2").assignments[0].second.print(),
              "(2.500000*2)");
    EXPECT_EQ(failure_of("UPDATE t SET a = 1 +"), expected("end of input and ';'"));
    EXPECT_EQ(failure_of("UPDATE t SET a = 1 2"), expected("end of input and ';'"));
}

TEST(trim_statement, reads_tables_and_ranges)
{
    for (std::string_view text : {"trim table t", "Trim TaBlE t", "TRIM\n\tTABLE t"})
        EXPECT_TRUE(is_default_time_ranges(parse_as<ast::parsed_trim>(text).ranges)) << text;
    EXPECT_EQ(source_names(parse_as<ast::parsed_trim>("TRIM TABLE t1, t2").tables), (strings{"t1/", "t2/"}));
    EXPECT_EQ(parse_as<ast::parsed_trim>("TRIM TABLE t IN RANGE(2021-01-01, +1d)")
                  .ranges.ranges.front()
                  .begin.tv_sec,
              1'609'459'200);
    EXPECT_EQ(failure_of("TRIM TABLE"), expected("table_name or FIND(...), ..."));
    EXPECT_EQ(failure_of("TRIM TABLE t IN"), expected(ranges_text));
    EXPECT_EQ(failure_of("TRIMTABLE t"), expected(grammar::statement_list_text));
}

TEST(repair_table, reads_kind_and_ranges)
{
    const auto index = parse_as<ast::parsed_repair_table>("REPAIR TABLE t1, t2 INDEX");
    EXPECT_EQ(source_names(index.tables), (strings{"t1/", "t2/"}));
    EXPECT_EQ(index.kind, repair_kind::index);
    EXPECT_TRUE(is_default_time_ranges(index.ranges));

    for (std::string_view text : {"repair table t", "Repair TABLE t"}) {
        const auto table = parse_as<ast::parsed_repair_table>(text);
        EXPECT_EQ(table.kind, repair_kind::table) << text;
        EXPECT_TRUE(is_default_time_ranges(table.ranges)) << text;
    }
    const auto ranged = parse_as<ast::parsed_repair_table>("REPAIR TABLE t IN RANGE(2021-01-01, +1d)");
    EXPECT_EQ(ranged.kind, repair_kind::table);
    EXPECT_EQ(ranged.ranges.ranges.front().begin.tv_sec, 1'609'459'200);

    EXPECT_EQ(failure_of("REPAIR t"), expected("TABLE"));
    EXPECT_EQ(failure_of("REPAIR TABLE t IN"), expected(ranges_text));
    EXPECT_EQ(failure_of("REPAIR TABLE t INDEXES"), expected("end of input and ';'"));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
