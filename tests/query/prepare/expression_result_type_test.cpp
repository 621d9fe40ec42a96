#include "query/prepare/expression_result_type.hpp"

#include "records/aggregation/aggregation_result_type.hpp"

#include "query/support/expression_trees.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
using kernel::column_type;

// t (x INT64, d DOUBLE, s STRING, b BLOB, ts TIMESTAMP, sym SYMBOL).
table_info table_t()
{
    table_info table{table_origin::from, make_alias("t")};
    auto & columns = table.table_columns.columns;
    columns.emplace("x", kernel::column_info{column_type::int64, 0, {}});
    columns.emplace("d", kernel::column_info{column_type::double_, 1, {}});
    columns.emplace("s", kernel::column_info{column_type::string, 2, {}});
    columns.emplace("b", kernel::column_info{column_type::blob, 3, {}});
    columns.emplace("ts", kernel::column_info{column_type::timestamp, 4, {}});
    columns.emplace("sym", kernel::column_info{column_type::symbol, 5, "symbols"});
    return table;
}

struct type_case
{
    const char * what;
    expression tree;
    std::optional<column_type> expected;
};

TEST(expression_result_type, each_node_kind_against_one_table)
{
    const std::optional<column_type> none;
    const auto i64 = column_type::int64;
    const auto dbl = column_type::double_;
    const auto str = column_type::string;
    const auto tsp = column_type::timestamp;
    sub_select inner;
    inner.select = native_function{aggregation_type::count, identifier{"s"}};
    inner.table = "t";
    sub_select inner_missing = inner;
    inner_missing.select = native_function{aggregation_type::count, identifier{"zz"}};
    const std::vector<type_case> cases{
        {"null literal", null_value{}, aggregation::unknown_column_type},
        {"integer", std::int64_t{1}, i64},
        {"double", 1.5, dbl},
        {"string", std::string{"a"}, str},
        {"timestamp", yvo::timespec{1, 2}, tsp},
        {"int64 column", col("x"), i64},
        {"symbol column", col("sym"), column_type::symbol},
        {"missing column", col("zz"), none},
        {"$timestamp", identifier{"$timestamp"}, tsp},
        {"$table", identifier{"$table"}, str},
        {"qualified $timestamp is a plain lookup", identifier{"t", "$timestamp"}, none},
        {"qualified column", identifier{"other", "d"}, dbl},
        {"cast", make_unary(cast{}, col("d")), i64},
        {"has_value", make_unary(has_value{}, col("s")), i64},
        {"ip", make_unary(ip{}, col("x")), str},
        {"at time zone", make_unary(at_time_zone{"UTC"}, col("x")), tsp},
        {"agg_timestamp", make_unary(agg_timestamp{}, col("s")), tsp},
        {"negation keeps the operand", make_unary(negation{}, col("d")), dbl},
        {"rounding keeps the operand", make_unary(rounding{}, col("x")), i64},
        {"lookup of a missing column", make_unary(lookup{}, col("zz")), none},
        {"count is int64", agg(aggregation_type::count, col("d")), i64},
        {"sum of double", agg(aggregation_type::sum, col("d")), dbl},
        {"sum of int64", agg(aggregation_type::sum, col("x")), i64},
        {"mean of int64", agg(aggregation_type::arithmetic_mean, col("x")), i64},
        {"median of int64", agg(aggregation_type::median, col("x")), dbl},
        {"max.$timestamp of string", agg(aggregation_type::max_timestamp, col("s")), tsp},
        {"array_accum", agg(aggregation_type::array_accum, col("x")), aggregation::uninitialized_column_type},
        {"sum of a missing column", agg(aggregation_type::sum, col("zz")), none},
        {"window sum", make_unary(window_op{aggregation_type::sum, {}}, col("d")), dbl},
        {"int64 + double", make_binary(plus{}, col("x"), col("d")), dbl},
        {"int64 + int64", make_binary(plus{}, col("x"), col("x")), i64},
        {"string * int64", make_binary(times{}, col("s"), col("x")), i64},
        {"int64 - missing", make_binary(minus{}, col("x"), col("zz")), none},
        {"missing / double", make_binary(divide{}, col("zz"), col("d")), none},
        {"power", make_binary(power{}, col("d"), col("d")), none},
        {"logarithm", make_binary(logarithm{}, std::int64_t{2}, col("x")), none},
        {"comparison", make_binary(less{}, col("s"), col("d")), i64},
        {"has_null", make_binary(has_null{}, col("s"), col("zz")), i64},
        {"concat", make_binary(concat{}, col("x"), col("x")), str},
        {"slope", make_binary(slope{}, col("x"), col("x")), dbl},
        {"lag keeps the left operand", make_binary(lag_op{}, col("ts"), std::int64_t{1}), tsp},
        {"int64 or timestamp", make_ternary(conditional{}, col("s"), col("x"), col("ts")), i64},
        {"string or string", make_ternary(conditional{}, std::int64_t{1}, col("s"), col("s")), str},
        {"int64 or double", make_ternary(conditional{}, std::int64_t{1}, col("x"), col("d")), dbl},
        {"a branch without type", make_ternary(conditional{}, std::int64_t{1}, col("x"), col("zz")), none},
        {"the condition is not derived", make_ternary(conditional{}, col("zz"), col("x"), col("x")), i64},
        {"sub-select count", variant::recursive_wrapper<sub_select>{inner}, i64},
        {"sub-select of a missing column", variant::recursive_wrapper<sub_select>{inner_missing}, none},
    };
    const table_info t = table_t();
    table_map tables;
    tables.emplace(make_alias("t"), t);
    for (const auto & c : cases)
        EXPECT_EQ(expression_result_type(c.tree, t, tables), c.expected) << c.what;
}

// A sub-select's column is typed from the table the sub-select reads, which
// may hold a column of the statement's name with another type, or be read
// by sub-selects only; one of no known table has no type.
TEST(expression_result_type, a_sub_select_is_typed_from_its_own_table)
{
    const table_info t = table_t();
    table_info names{table_origin::from, make_alias("names")};
    names.table_columns.columns.emplace("d", kernel::column_info{column_type::string, 0, {}});
    names.table_columns.columns.emplace("w", kernel::column_info{column_type::double_, 1, {}});
    table_map tables;
    tables.emplace(make_alias("t"), t);
    table_map sub_select_tables;
    sub_select_tables.emplace(make_alias("names"), names);
    const auto of = [](aggregation_type type, const char * column, const char * table) {
        sub_select query;
        query.select = native_function{type, identifier{column}};
        query.table = table;
        return expression{variant::recursive_wrapper<sub_select>{query}};
    };
    EXPECT_EQ(expression_result_type(of(aggregation_type::last, "d", "names"), t, tables, sub_select_tables),
              column_type::string);
    EXPECT_EQ(expression_result_type(of(aggregation_type::last, "d", "t"), t, tables, sub_select_tables),
              column_type::double_);
    EXPECT_EQ(expression_result_type(of(aggregation_type::max, "w", "names"), t, tables, sub_select_tables),
              column_type::double_);
    EXPECT_EQ(expression_result_type(of(aggregation_type::max, "x", "names"), t, tables, sub_select_tables),
              std::nullopt);
    EXPECT_EQ(
        expression_result_type(of(aggregation_type::last, "d", "elsewhere"), t, tables, sub_select_tables),
        std::nullopt);
}

TEST(expression_result_type, without_a_table_only_literals_and_reserved_columns_type)
{
    const table_info empty;
    EXPECT_EQ(expression_result_type(make_binary(plus{}, std::int64_t{1}, 2.0), empty), column_type::double_);
    EXPECT_EQ(expression_result_type(identifier{"$timestamp"}, empty), column_type::timestamp);
    EXPECT_EQ(expression_result_type(col("x"), empty), std::nullopt);
}

// A chain as long as a parsed list of additions can be is derived without
// recursion.
TEST(expression_result_type, a_very_deep_chain)
{
    expression chain = col("x");
    for (int i = 0; i < 100000; ++i)
        chain = make_binary(plus{}, std::move(chain), col("x"));
    EXPECT_EQ(expression_result_type(chain, table_t()), column_type::int64);
}

} // namespace YVO_FILE_ID
