#include "query/prepare/list_functions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

expression col(std::string name)
{
    return identifier{std::move(name)};
}
expression agg(aggregation_type type, expression operand)
{
    return make_unary(aggregation_op{type}, std::move(operand));
}

struct select_case
{
    std::vector<expression> items;
    conditional_expression where = true;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
};

// t (x INT64, d DOUBLE, s STRING), and u (x INT64, y DOUBLE) when asked.
void prepare(prerequest & prepared, const select_case & c, bool two_tables = false)
{
    const auto add = [&](const char * name, std::vector<std::pair<std::string, column_type>> columns) {
        merge_table(prepared.tables, make_alias(name), table_origin::from, make_alias(name));
        std::uint64_t index = 0;
        for (const auto & [column, type] : columns)
            prepared.tables.at(make_alias(name))
                .table_columns.columns.emplace(column, kernel::column_info{type, index++, {}});
    };
    add("t", {{"x", column_type::int64}, {"d", column_type::double_}, {"s", column_type::string}});
    if (two_tables) add("u", {{"x", column_type::int64}, {"y", column_type::double_}});
    std::uint64_t position = 0;
    for (const auto & item : c.items) {
        prepared.client_functions.emplace_back(item, std::string{}, item.print());
        prepared.client_functions.back().column_index = position++;
    }
    prepared.post_join_where = c.where;
}

yvo_error_t run(prerequest & prepared)
{
    const ast::parsed_select statement;
    return list_functions{statement, prepared}.execute();
}

TEST(list_functions, select_list_rules_without_group_by)
{
    const std::vector<select_case> cases = {
        {{col("$timestamp")},
         true,
         yvo_e_invalid_query,
         "Cannot select only special columns.\nSelect a column of the table beside them, as in SELECT "
         "$timestamp, x FROM t (a WHERE on one of its columns does as well, keeping the rows it selects)."},
        {{col("$timestamp"), col("$table")},
         true,
         yvo_e_invalid_query,
         "Cannot select only special columns.\nSelect a column of the table beside them, as in SELECT "
         "$timestamp, x FROM t (a WHERE on one of its columns does as well, keeping the rows it selects)."},
        // A literal is no special column, and the refusal says so.
        {{col("$timestamp"), expression{15.5}},
         true,
         yvo_e_invalid_query,
         "Cannot select only special columns and constants: select a column of the table as well."},
        {{col("$table"), make_binary(plus{}, std::int64_t{1}, std::int64_t{2})},
         true,
         yvo_e_invalid_query,
         "Cannot select only special columns and constants: select a column of the table as well."},
        {{col("$timestamp"), expression{15.5}, col("x")}},
        {{col("$timestamp")}, make_condition(equal{}, identifier{"x"}, std::int64_t{1})},
        {{agg(aggregation_type::count, col("$timestamp"))}},
        {{col("x"), agg(aggregation_type::sum, col("d"))},
         true,
         yvo_e_invalid_query,
         "Column 'x' must appear in the GROUP BY clause or be used in an aggregate function."},
        {{col("$table"), agg(aggregation_type::sum, col("d"))}},
        {{col("$rowid"), agg(aggregation_type::sum, col("d"))},
         true,
         yvo_e_invalid_query,
         "Special column '$rowid' must appear in the GROUP BY clause."},
        {{agg(aggregation_type::sum, col("s"))},
         true,
         yvo_e_incompatible_type,
         "Unsupported aggregation: sum(t.s)."},
        {{agg(aggregation_type::count, col("s")), agg(aggregation_type::first, col("s"))}},
        {{col("$node")}, true, yvo_e_reserved_alias, "Got unknown reserved column '$node'."},
        {{col("nosuch")}, true, yvo_e_column_not_found, "Could not find column 'nosuch'."},
        {{expression{identifier{"t", "x"}}},
         true,
         yvo_e_invalid_query,
         "Cannot qualify column 'x' without ASOF JOIN."},
        {{agg(aggregation_type::array_accum, col("x"))},
         true,
         yvo_e_not_implemented,
         "array_accum is currently unsupported without GROUP BY clause."},
        {{make_binary(time_weighted_avg{}, col("d"), col("x"))},
         true,
         yvo_e_not_implemented,
         "time_weighted_avg is currently only supported for $timestamp."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        prepare(prepared, c);
        EXPECT_EQ(run(prepared), c.code) << c.items.front().print();
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.items.front().print();
    }
}

// Without a join the WHERE (and a PREWHERE kept apart) stays whole for the
// nodes: a select list of special columns alone reads the columns it tests.
TEST(list_functions, special_columns_read_the_columns_of_the_where)
{
    const auto x_above_one = make_condition(greater{}, identifier{"x"}, std::int64_t{1});
    const auto stamp_after = make_condition(greater{}, identifier{"$timestamp"}, std::int64_t{1});
    struct where_case
    {
        std::vector<expression> items;
        conditional_expression prewhere = true;
        conditional_expression where = true;
        ast::group_by_list group_by{};
        yvo_error_t code = yvo_e_ok;
        std::string message{};
    };
    const std::vector<where_case> cases = {
        {{col("$timestamp")}, true, x_above_one},
        {{col("$table"), col("$timestamp")}, true, x_above_one},
        {{col("$timestamp"), expression{15.5}}, true, x_above_one},
        {{col("$timestamp")}, x_above_one, true},
        {{col("$timestamp")}, true, x_above_one, {time::duration{.days = 1}}},
        // A WHERE on special columns alone reads nothing either.
        {{col("$timestamp")},
         true,
         stamp_after,
         {},
         yvo_e_invalid_query,
         "Cannot select only special columns.\nSelect a column of the table beside them, as in SELECT "
         "$timestamp, x FROM t (a WHERE on one of its columns does as well, keeping the rows it selects)."},
        // Keys alone would give a row per stored part, not per key.
        {{col("$table")},
         true,
         x_above_one,
         {identifier{"$table"}},
         yvo_e_invalid_query,
         "Cannot select only special columns.\nSelect an aggregation of a column of the table beside them, "
         "as in count(x)."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        prepare(prepared, {c.items});
        prepared.prewhere = c.prewhere;
        prepared.where = c.where;
        for (const auto & key : c.group_by)
            if (const auto * bucket = std::get_if<time::duration>(&key)) prepared.group_duration = *bucket;
        ast::parsed_select statement;
        statement.group_by = c.group_by;
        const auto text = c.items.front().print() + " WHERE " + c.where.print();
        ASSERT_EQ(list_functions(statement, prepared).execute(), c.code) << text;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << text;
        if (c.code != yvo_e_ok) continue;
        const auto & filed = prepared.tables.at(make_alias("t")).native_functions;
        ASSERT_EQ(filed.size(), 1u) << text;
        EXPECT_EQ(filed.at(native_function{aggregation_type::none, identifier{"t", "x"}}).position,
                  function_column::no_position)
            << text;
    }
}

TEST(list_functions, files_functions_per_table_with_their_first_position)
{
    prerequest prepared;
    prepare(
        prepared,
        {{col("x"), col("$timestamp"), col("x"), col("y")}, make_condition(greater{}, identifier{"d"}, 0.5)},
        true);
    ASSERT_EQ(run(prepared), yvo_e_ok);
    const auto & t = prepared.tables.at(make_alias("t")).native_functions;
    const auto & u = prepared.tables.at(make_alias("u")).native_functions;
    const native_function tx{aggregation_type::none, identifier{"t", "x"}};
    ASSERT_TRUE(t.contains(tx));
    EXPECT_EQ(t.at(tx).position, 0u);
    EXPECT_EQ(u.at(native_function{aggregation_type::none, identifier{"u", "x"}}).position, 0u);
    EXPECT_EQ(u.at(native_function{aggregation_type::none, identifier{"u", "y"}}).position, 3u);
    EXPECT_FALSE(t.contains(native_function{aggregation_type::none, identifier{"t", "$timestamp"}}));
    EXPECT_EQ(t.at(native_function{aggregation_type::none, identifier{"t", "d"}}).position,
              function_column::no_position);
    EXPECT_FALSE(prepared.aggregated);

    prerequest counted;
    prepare(counted, {{agg(aggregation_type::count, col("$timestamp"))}});
    ASSERT_EQ(run(counted), yvo_e_ok);
    const auto & stamp =
        counted.tables.at(make_alias("t"))
            .native_functions.at(native_function{aggregation_type::count, identifier{"t", "$timestamp"}});
    EXPECT_EQ(stamp.position, 0u);
    EXPECT_EQ(stamp.column.type, column_type::timestamp);
    EXPECT_EQ(stamp.column.index, static_cast<kernel::ts_column_index>(-1));
}

TEST(list_functions, aggregation_sites)
{
    prerequest prepared;
    prepare(prepared, {{agg(aggregation_type::sum, make_binary(plus{}, col("x"), col("d")))}});
    ASSERT_EQ(run(prepared), yvo_e_ok);
    EXPECT_TRUE(prepared.client_grouping);
    EXPECT_FALSE(prepared.aggregated);
    EXPECT_EQ(prepared.tables.at(make_alias("t")).native_functions.size(), 2u);

    prerequest nodes;
    prepare(nodes, {{agg(aggregation_type::sum, col("x"))}});
    ASSERT_EQ(run(nodes), yvo_e_ok);
    EXPECT_TRUE(nodes.aggregated);
    EXPECT_FALSE(nodes.client_grouping);
}

TEST(list_functions, column_categories)
{
    EXPECT_EQ(column_category(make_binary(plus{}, col("$timestamp"), std::int64_t{1})),
              expression_column_category::timestamp);
    EXPECT_EQ(column_category(make_binary(plus{}, col("$timestamp"), col("x"))),
              expression_column_category::column);
    EXPECT_EQ(column_category(col("$api_version")), expression_column_category::constant);
    EXPECT_TRUE(has_aggregations(make_binary(covariance{}, col("x"), col("d"))));
    EXPECT_FALSE(has_unary_aggregations(make_binary(covariance{}, col("x"), col("d"))));
}

} // namespace YVO_FILE_ID
