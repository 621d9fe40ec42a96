#include "query/prepare/qualify_where_conditions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

conditional_expression col(std::string name)
{
    return identifier{std::move(name)};
}
conditional_expression col(std::string table, std::string name)
{
    return identifier{std::move(table), std::move(name)};
}
conditional_expression num(std::int64_t value)
{
    return value;
}
conditional_expression text(std::string value)
{
    return value;
}
template <typename Tag> conditional_expression op(conditional_expression l, conditional_expression r)
{
    return make_condition(Tag{}, std::move(l), std::move(r));
}

void add_table(prerequest & prepared, const std::string & name,
               std::vector<std::pair<std::string, column_type>> columns, const std::string & as = {})
{
    merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(as.empty() ? name : as));
    auto & info = prepared.tables.at(make_alias(name)).table_columns;
    std::uint64_t index = 0;
    for (const auto & [column, type] : columns)
        info.columns.emplace(column, kernel::column_info{type, index++, {}});
}

// t (x INT64, d DOUBLE, s STRING, sym SYMBOL, b BLOB, ts TIMESTAMP).
void over_t(prerequest & prepared)
{
    add_table(prepared, "t",
              {{"x", column_type::int64},
               {"d", column_type::double_},
               {"s", column_type::string},
               {"sym", column_type::symbol},
               {"b", column_type::blob},
               {"ts", column_type::timestamp}});
}

struct where_case
{
    conditional_expression where;
    yvo_error_t code;
    const char * message;
};

void run_cases(const std::vector<where_case> & cases, const std::function<void(prerequest &)> & make)
{
    for (const auto & c : cases) {
        prerequest prepared;
        make(prepared);
        prepared.where = c.where;
        prepared.where_evaluation = evaluation_type::evaluate;
        EXPECT_EQ(qualify_where_conditions{prepared}.execute(), c.code) << c.where.print();
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.where.print();
    }
}

TEST(qualify_where_conditions, types_functions_and_columns)
{
    const auto sum_x = make_condition(aggregation_op{aggregation_type::sum}, col("x"));
    run_cases(
        {
            {op<and_>(op<equal>(col("x"), num(1)), op<equal>(col("s"), text("a"))), yvo_e_ok, ""},
            {op<equal>(col("x"), text("abc")), yvo_e_invalid_query, "Cannot compare int64 to string."},
            {op<equal>(col("s"), num(1)), yvo_e_invalid_query, "Cannot compare string to int64."},
            {op<equal>(col("sym"), text("a")), yvo_e_ok, ""},
            {op<equal>(col("b"), text("a")), yvo_e_ok, ""},
            {op<equal>(col("x"), conditional_expression{1.5}), yvo_e_ok, ""},
            {op<greater>(sum_x, num(0)), yvo_e_invalid_query,
             "Got forbidden function 'sum(x)' in the WHERE clause."},
            {op<and_>(op<equal>(col("zz"), num(1)), op<equal>(col("aa"), num(2))), yvo_e_column_not_found,
             "Got unknown columns 'aa, zz' in the WHERE clause."},
            {op<equal>(col("zz"), num(1)), yvo_e_column_not_found,
             "Got unknown column 'zz' in the WHERE clause."},
            {op<equal>(make_condition(cast{cast_type::epoch_s}, col("ts")), num(1)), yvo_e_ok, ""},
            {op<equal>(make_condition(cast{cast_type::epoch_s}, col("x")), num(1)), yvo_e_incompatible_type,
             "Cannot apply cast EPOCH_S to int64."},
            {op<equal>(make_condition(at_time_zone{"UTC"}, col("x")), num(1)), yvo_e_incompatible_type,
             "Cannot apply AT TIME ZONE to int64."},
            {op<greater>(op<plus>(col("s"), num(1)), num(0)), yvo_e_invalid_query,
             "Expected arithmetic type, got string."},
            {op<equal>(col("nosuch", "x"), num(1)), yvo_e_alias_not_found, "Cannot find table 'nosuch'."},
            {op<equal>(col("t", "zz"), num(1)), yvo_e_column_not_found,
             "Cannot find column 'zz' in table 't'."},
            {op<equal>(col("x"), conditional_expression{find_request{}}), yvo_e_ok, ""},
        },
        over_t);
}

// A cast counts a time as an int64: it compares with numbers, never with
// a time, and it reaches the nodes as the comparison of its time.
TEST(qualify_where_conditions, an_epoch_cast_is_an_int64_compared_as_its_time)
{
    const auto epoch_s = [](conditional_expression time) {
        return make_condition(cast{cast_type::epoch_s}, std::move(time));
    };
    const std::string refused =
        "Got unsupported operation 'cast(ts as EPOCH_S)' in the WHERE clause: a cast to "
        "a count since the epoch stands there only compared with an integer, as in "
        "cast($timestamp AS epoch_s) >= 1704067200.";
    run_cases(
        {
            {op<less>(num(5), epoch_s(col("ts"))), yvo_e_ok, ""},
            {op<greater>(epoch_s(col("ts")), conditional_expression{yvo::timespec{1, 0}}),
             yvo_e_invalid_query, "Cannot compare int64 to timestamp."},
            {op<less>(conditional_expression{yvo::timespec{1, 0}}, epoch_s(col("ts"))), yvo_e_invalid_query,
             "Cannot compare timestamp to int64."},
            {op<greater>(epoch_s(col("ts")), col("ts")), yvo_e_invalid_query,
             "Cannot compare int64 to timestamp."},
            {op<equal>(epoch_s(col("s")), num(1)), yvo_e_incompatible_type,
             "Cannot apply cast EPOCH_S to string."},
            {op<equal>(op<modulus>(epoch_s(col("ts")), num(60)), num(0)), yvo_e_not_implemented,
             refused.c_str()},
        },
        over_t);

    prerequest prepared;
    over_t(prepared);
    prepared.where = op<greater>(epoch_s(col("ts")), num(10));
    prepared.where_evaluation = evaluation_type::evaluate;
    ASSERT_EQ(qualify_where_conditions{prepared}.execute(), yvo_e_ok);
    EXPECT_EQ(prepared.where, op<greater_equal>(col("ts"), conditional_expression{yvo::timespec{11, 0}}));

    // The rows an ASOF join pairs are filtered on the client, which reads
    // their row time: a cast there is lowered as it is anywhere else.
    prerequest joined;
    over_t(joined);
    joined.post_join_where = op<greater>(epoch_s(col("ts")), num(10));
    joined.post_join_evaluation = evaluation_type::evaluate;
    ASSERT_EQ(qualify_where_conditions{joined}.execute(), yvo_e_ok);
    EXPECT_EQ(joined.post_join_where,
              op<greater_equal>(col("ts"), conditional_expression{yvo::timespec{11, 0}}));
}

// A quoted date is a string: a time compared with it is refused, and the
// line under the refusal says how a time is quoted. The row time is a time
// of every table, though none of its columns, wherever the ranges leave it
// (under OR, beside !=, compared with a string).
TEST(qualify_where_conditions, a_quoted_date_beside_a_time_is_refused_with_the_time_forms)
{
    const std::string hint =
        "\nHint: a time in quotes is written with its time of day, as in "
        "'2024-01-03 00:00:00'; a date alone is written 2024-01-03 or DATE '2024-01-03'.";
    const auto in_texts = [] {
        return conditional_expression{
            condition_set<std::string>{ordered_set<std::string>::from({"2024-01-03"})}};
    };
    const std::string compare = "Cannot compare timestamp to string.";
    run_cases(
        {
            {op<greater>(col("ts"), text("2024-01-03")), yvo_e_invalid_query, (compare + hint).c_str()},
            {op<less>(text("2024-01-03"), col("ts")), yvo_e_invalid_query,
             ("Cannot compare string to timestamp." + hint).c_str()},
            {op<in_>(col("ts"), in_texts()), yvo_e_invalid_query, (compare + hint).c_str()},
            {op<greater>(col("$timestamp"), text("2024-01-03")), yvo_e_invalid_query,
             (compare + hint).c_str()},
            {op<and_>(op<equal>(col("x"), num(1)), op<less_equal>(text("2024-01-03"), col("$timestamp"))),
             yvo_e_invalid_query, ("Cannot compare string to timestamp." + hint).c_str()},
            // No quoted text: the refusals stand alone.
            {op<equal>(col("ts"), col("s")), yvo_e_invalid_query, compare.c_str()},
            {op<equal>(col("s"), col("ts")), yvo_e_invalid_query, "Cannot compare string to timestamp."},
            {op<equal>(col("x"), text("2024-01-03")), yvo_e_invalid_query, "Cannot compare int64 to string."},
            {op<greater>(col("$timestamp"), num(1)), yvo_e_invalid_query,
             "Cannot compare timestamp to int64."},
        },
        over_t);
}

// The row time left in the WHERE by the ranges is evaluated, bare or given
// its table, as any time column of the table is.
TEST(qualify_where_conditions, the_row_time_under_or_and_not_equal)
{
    const conditional_expression instant{yvo::timespec{1'700'000'000, 0}};
    run_cases(
        {
            {op<not_equal>(col("$timestamp"), instant), yvo_e_ok, ""},
            {op<or_>(op<greater>(col("$timestamp"), instant), op<less>(col("x"), num(0))), yvo_e_ok, ""},
            {op<or_>(op<less>(col("t", "$timestamp"), instant), op<equal>(col("s"), text("a"))), yvo_e_ok,
             ""},
            {op<not_equal>(make_condition(at_time_zone{"Europe/Paris"}, col("$timestamp")), instant),
             yvo_e_ok, ""},
            {op<equal>(col("$timestamp"), col("ts")), yvo_e_ok, ""},
        },
        over_t);
}

TEST(qualify_where_conditions, several_tables)
{
    const auto two = [](prerequest & prepared) {
        add_table(prepared, "t1", {{"a", column_type::int64}, {"x", column_type::int64}}, "one");
        add_table(prepared, "t2", {{"b", column_type::int64}, {"x", column_type::int64}});
    };
    run_cases(
        {
            {op<equal>(col("x"), num(5)), yvo_e_ok, ""},
            {op<equal>(col("one", "a"), num(5)), yvo_e_ok, ""},
            // A row holds one table's columns: the refusal says which tables and why.
            {op<equal>(col("a"), col("b")), yvo_e_not_implemented,
             "Cannot compare 't1.a' with 't2.b': they read columns of different tables ('t1' and 't2'), and "
             "a "
             "row holds the columns of its own table only. Compare columns of one table, or join the tables "
             "with ASOF JOIN and compare in the WHERE after it."},
            {op<less>(col("b"), op<plus>(col("one", "a"), num(1))), yvo_e_not_implemented,
             "Cannot compare 't2.b' with '(t1.a+1)': they read columns of different tables ('t2' and 't1'), "
             "and a row holds the columns of its own table only. Compare columns of one table, or join the "
             "tables with ASOF JOIN and compare in the WHERE after it."},
            // Every table's rows hold its name, a text.
            {op<equal>(col("$table"), text("t2")), yvo_e_ok, ""},
            {op<equal>(col("$table"), num(2)), yvo_e_invalid_query, "Cannot compare string to int64."},
        },
        two);
}

TEST(qualify_where_conditions, the_held_where_is_qualified_and_constant_conditions_are_skipped)
{
    prerequest prepared;
    over_t(prepared);
    prepared.where = op<equal>(col("x"), text("never checked"));
    prepared.where_evaluation = evaluation_type::always_true;
    prepared.post_join_where = op<equal>(col("x"), num(1));
    prepared.post_join_evaluation = evaluation_type::evaluate;
    ASSERT_EQ(qualify_where_conditions{prepared}.execute(), yvo_e_ok);
    EXPECT_EQ(prepared.qualified_post_join_where, op<equal>(col("t", "x"), num(1)));
    EXPECT_EQ(list_dependencies(prepared.qualified_post_join_where), (dependency_list{identifier{"t", "x"}}));
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

restrict_to_clause restriction(kernel::restriction_type kind, std::string column, std::vector<identifier> by)
{
    restrict_to_clause clause;
    clause.restriction = kind;
    clause.column = identifier{std::move(column)};
    clause.by_columns = std::move(by);
    return clause;
}

TEST(check_restrict_to, the_clause_fits_every_table)
{
    using enum kernel::restriction_type;
    const std::vector<identifier> specials = {identifier{"$table"}, identifier{"$timestamp"}};
    struct restrict_case
    {
        restrict_to_clause clause;
        bool two_tables;
        yvo_error_t code;
        const char * message;
    };
    const std::vector<restrict_case> cases = {
        {restriction(min, "s", specials), false, yvo_e_incompatible_type,
         "Incompatible type STRING for restriction min."},
        {restriction(last, "s", specials), false, yvo_e_ok, ""},
        {restriction(abs_max, "ts", specials), false, yvo_e_ok, ""},
        {restriction(max, "d", specials), false, yvo_e_ok, ""},
        {restriction(last, "x", {identifier{"$table"}}), false, yvo_e_not_implemented,
         "RESTRICT TO doesn't include '$timestamp' special column."},
        {restriction(last, "x", {}), false, yvo_e_not_implemented,
         "RESTRICT TO doesn't include '$table' special column."},
        {restriction(last, "zz", specials), false, yvo_e_column_not_found,
         "Cannot find column 'zz' in table 't'."},
        {restriction(last, "x", {identifier{"$table"}, identifier{"$timestamp"}, identifier{"d"}}), true,
         yvo_e_column_not_found, "Cannot find column 'd' in table 'u'."},
        {restriction(last, "x", specials), true, yvo_e_incompatible_type,
         "Restriction columns with different types."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        over_t(prepared);
        if (c.two_tables) add_table(prepared, "u", {{"x", column_type::double_}});
        prepared.restrict_to = c.clause;
        EXPECT_EQ(qualify_where_conditions{prepared}.execute(), c.code) << c.message;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message);
    }
    prerequest no_tables;
    no_tables.restrict_to = restriction(first, "x", {});
    EXPECT_EQ(qualify_where_conditions{no_tables}.execute(), yvo_e_ok);
}

} // namespace YVO_FILE_ID
