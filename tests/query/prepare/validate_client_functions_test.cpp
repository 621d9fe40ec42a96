#include "query/prepare/validate_client_functions.hpp"

#include "query/support/prepared_select.hpp"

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

enum class tables
{
    one,        // t
    two,        // t and u
    general,    // g, without timestamps
    one_of_each // t and g
};

struct item_case
{
    std::vector<expression> items;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
    tables over = tables::one;
    bool group_by_table = false;
};

yvo_error_t run(const item_case & c, prerequest & prepared)
{
    const std::vector<test_support::column_spec> columns{{"x", column_type::int64},
                                                         {"d", column_type::double_}};
    if (c.over != tables::general) test_support::add_table(prepared, "t", columns);
    if (c.over == tables::two) test_support::add_table(prepared, "u", columns);
    if (c.over == tables::general || c.over == tables::one_of_each)
        test_support::add_table(prepared, "g", columns, 0);
    prepared.group_by_table = c.group_by_table;
    std::uint64_t position = 0;
    for (const auto & item : c.items) {
        prepared.client_functions.emplace_back(item, std::string{}, item.print());
        prepared.client_functions.back().column_index = position++;
    }
    return validate_client_functions{prepared}.execute();
}

void check(const std::vector<item_case> & cases)
{
    for (const auto & c : cases) {
        prerequest prepared;
        const std::string label = c.items.empty() ? std::string{"(none)"} : c.items.back().print();
        EXPECT_EQ(run(c, prepared), c.code) << label;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << label;
    }
}

TEST(validate_client_functions, special_columns_under_functions)
{
    using enum aggregation_type;
    check({
        {},
        {{col("$timestamp"), col("$table"), col("x")}},
        {{agg(count, col("$timestamp"))}},
        {{agg(count, col("$timestamp"))},
         yvo_e_column_not_found,
         "Could not find column '$timestamp'.",
         tables::one_of_each},
        {{agg(first, col("$timestamp"))},
         yvo_e_column_not_found,
         "Could not find column '$timestamp'.",
         tables::general},
        {{agg(sum, col("$timestamp"))},
         yvo_e_invalid_query,
         "Cannot apply 'sum' on special column '$timestamp'."},
        {{agg(count, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'count' on special column '$table'."},
        {{agg(count, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'count' on special column '$table'.",
         tables::two,
         true},
        {{make_unary(exponential{}, col("$timestamp"))}},
        {{make_unary(exponential{}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'exp' on special column '$table'."},
        {{make_unary(rounding{rounding_type::lower}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'floor' on special column '$table'."},
        {{make_unary(rounding{rounding_type::inward}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'round' on special column '$table'."},
        {{make_unary(has_value{true}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'has_no_value' on special column '$table'."},
        {{make_unary(transformation_op{transformation_type::rsi}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'rsi' on special column '$table'."},
        {{make_unary(agg_timestamp{}, col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply '.$timestamp' on special column '$table'."},
        {{make_binary(equal{}, make_unary(exponential{}, col("$table")), make_unary(logn{}, col("$table")))},
         yvo_e_invalid_query,
         "Cannot apply 'exp' on special column '$table'.\nCannot apply 'ln' on special column '$table'."},
        {{expression{identifier{"t", "$timestamp"}}},
         yvo_e_invalid_query,
         "Special column '$timestamp' cannot be qualified."},
        {{expression{identifier{"w", "$table"}}},
         yvo_e_invalid_query,
         "Special column '$table' cannot be qualified."},
        {{make_unary(lookup{column_type::symbol}, std::int64_t{1})},
         yvo_e_invalid_argument,
         "Invalid lookup type: SYMBOL"},
        {{make_unary(lookup{column_type::string}, col("$timestamp"))},
         yvo_e_not_implemented,
         "Cannot apply 'lookup' on special column '$timestamp'."},
        {{make_unary(lookup{column_type::string}, col("$table"))}},
        {{make_ternary(conditional{}, col("x"), col("$table"), col("$table"))}},
    });
}

TEST(validate_client_functions, aggregations_windows_and_two_column_functions)
{
    using enum aggregation_type;
    over_clause by_x;
    by_x.partition.columns = {"x"};
    over_clause by_y;
    by_y.partition.columns = {"x", "y", "z"};
    check({
        {{agg(sum, agg(max, col("x")))}, yvo_e_invalid_query, "Invalid nested aggregation: max(x)"},
        {{agg(sum, make_binary(plus{}, col("d"), agg(max, col("x"))))},
         yvo_e_invalid_query,
         "Invalid nested aggregation: max(x)"},
        {{make_binary(equal{}, col("$table"), agg(max, col("x")))},
         yvo_e_invalid_query,
         "Cannot combine aggregation with $table special column without GROUP BY $table",
         tables::two},
        {{make_binary(equal{}, agg(max, col("x")), col("$table"))},
         yvo_e_invalid_query,
         "Cannot combine aggregation with $table special column without GROUP BY $table",
         tables::two},
        {{make_binary(equal{}, col("$table"), agg(max, col("x")))}},
        {{make_binary(equal{}, col("$table"), agg(max, col("x")))}, yvo_e_ok, "", tables::two, true},
        {{col("$table"), agg(max, col("x"))}, yvo_e_ok, "", tables::two},
        {{col("x"), make_unary(window_op{sum, by_x}, col("d"))}},
        {{make_unary(window_op{sum, {}}, col("d"))}},
        {{col("x"), make_unary(window_op{sum, by_y}, col("d"))},
         yvo_e_invalid_query,
         "PARTITION BY column 'y' is not present in SELECT clause."},
        // LEAD and LAG partition as the aggregations do, by selected columns.
        {{col("x"), make_binary(lag_op{1, by_x}, col("d"), expression{})}},
        {{col("x"), make_binary(lead_op{2, by_x}, col("d"), expression{})}},
        {{make_binary(lag_op{1, {}}, col("d"), expression{})}},
        {{col("x"), make_binary(lag_op{1, by_y}, col("d"), expression{})},
         yvo_e_invalid_query,
         "PARTITION BY column 'y' is not present in SELECT clause."},
        {{col("d"), make_binary(lead_op{1, by_x}, col("d"), std::int64_t{0})},
         yvo_e_invalid_query,
         "PARTITION BY column 'x' is not present in SELECT clause."},
        {{make_binary(query::slope{}, col("x"), col("d"))},
         yvo_e_not_implemented,
         "'slope(x,d)' uses $timestamp and is not supported on general tables.",
         tables::one_of_each},
        {{make_binary(query::correlation{}, col("x"), col("d"))},
         yvo_e_not_implemented,
         "'correlation(x,d)' uses $timestamp and is not supported on general tables.",
         tables::general},
        {{make_binary(query::time_weighted_avg{}, col("d"), col("$timestamp"))},
         yvo_e_not_implemented,
         "'arithmetic_mean(time_weighted(d,$timestamp))' uses $timestamp and is not supported on general "
         "tables.",
         tables::general},
        {{make_binary(query::correlation{}, col("$timestamp"), col("x"))},
         yvo_e_invalid_query,
         "Cannot apply 'correlation' on special column '$timestamp'."},
        {{make_binary(query::covariance{}, col("x"), col("$table"))},
         yvo_e_invalid_query,
         "Cannot apply 'covariance' on special column '$table'."},
        {{make_binary(query::correlation{}, col("x"), std::int64_t{1})}},
        {{make_binary(query::slope{}, col("$timestamp"), col("x"))}},
        // The first failing item stops the pass: the second adds nothing.
        {{agg(sum, col("$table")), agg(sum, col("$timestamp"))},
         yvo_e_invalid_query,
         "Cannot apply 'sum' on special column '$table'."},
    });
}

// A literal's type is known before any row: an aggregation that type would
// refuse for a column is refused as it would be for the column. NULL has no
// type and expressions are left to their evaluation.
TEST(validate_client_functions, aggregations_of_literals_follow_the_literal_type)
{
    using enum aggregation_type;
    const expression day{yvo::timespec{1'704'067'200, 0}};
    const expression text{std::string{"abc"}};
    check({
        {{agg(sum, day)},
         yvo_e_incompatible_type,
         "Unsupported aggregation: sum(2024-01-01T00:00:00.000000000Z)."},
        {{agg(arithmetic_mean, day)},
         yvo_e_incompatible_type,
         "Unsupported aggregation: arithmetic_mean(2024-01-01T00:00:00.000000000Z)."},
        {{agg(sum, text)}, yvo_e_incompatible_type, "Unsupported aggregation: sum('abc')."},
        {{agg(min, text)}, yvo_e_incompatible_type, "Unsupported aggregation: min('abc')."},
        {{col("x"), agg(sum, text)}, yvo_e_incompatible_type, "Unsupported aggregation: sum('abc')."},
        {{agg(max, day)}},
        {{agg(count, text)}},
        {{agg(first, text)}},
        {{agg(sum, std::int64_t{1})}},
        {{agg(product, 2.5)}},
        {{agg(sum, null_value{})}},
        {{agg(sum, make_binary(plus{}, col("x"), std::int64_t{1}))}},
    });
}

// A sub-select gives its value to each row the rest of the select list
// reads; a list of sub-selects and constants reads none.
TEST(validate_client_functions, sub_selects_need_an_item_that_reads_rows)
{
    const expression sub{variant::recursive_wrapper<sub_select>{sub_select{}}};
    check({
        {{sub}, yvo_e_invalid_query, "Cannot select only subqueries."},
        {{std::int64_t{1}, sub, sub}, yvo_e_invalid_query, "Cannot select only subqueries."},
        {{sub, col("x")}},
        {{col("$timestamp"), sub}},
        {{std::int64_t{1}}},
    });
}

TEST(validate_client_functions, has_aggregation_looks_through_every_operator_but_sub_selects)
{
    EXPECT_TRUE(has_aggregation(agg(aggregation_type::sum, col("x"))));
    EXPECT_TRUE(has_aggregation(make_unary(window_op{}, agg(aggregation_type::sum, col("x")))));
    EXPECT_TRUE(has_aggregation(
        make_ternary(conditional{}, col("x"), std::int64_t{1}, agg(aggregation_type::max, col("x")))));
    EXPECT_FALSE(has_aggregation(make_binary(query::slope{}, col("x"), col("d"))));
    EXPECT_FALSE(has_aggregation(make_binary(plus{}, col("x"), 1.5)));
}

} // namespace YVO_FILE_ID
