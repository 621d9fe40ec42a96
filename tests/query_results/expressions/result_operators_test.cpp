// The pairing of per-table operand lists by the operators over result
// columns, the conditional's constant path and the aggregation of computed
// arguments, with the expression executor's visit played by a table of
// prepared lists.

#include "../columns/column_test_support.hpp"

#include "client/support/log_capture.hpp"
#include "errors/api_exception.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/expressions/result_operators.hpp"
#include "query_results/expressions/time_weighted_operands.hpp"
#include "query_results/group_by/grouping_statement.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace column_test;
using yvo::aggregation_type;
using yvo::query::expression;
using yvo::query::identifier;
using yvo::query::table_column_result;
using list = std::vector<table_column_result>;

yvo::alias<std::string> table(const std::string & name)
{
    return yvo::make_alias(name);
}

// Plays the executor's visit: a bare column name gives its prepared list,
// an int64 or double literal one "$none" entry holding it at the null time.
struct prepared_lists
{
    std::map<std::string, list> columns;
    std::vector<std::string> visited;

    list operator()(const expression & e)
    {
        if (const auto * column = std::get_if<identifier>(&e.base())) {
            visited.push_back(column->name);
            return columns.at(column->name);
        }
        if (const auto * value = std::get_if<std::int64_t>(&e.base())) {
            visited.push_back(std::to_string(*value));
            return {literal<std::int64_t>(yvo_query_result_int64, *value)};
        }
        if (const auto * value = std::get_if<double>(&e.base())) {
            visited.push_back(std::to_string(*value));
            return {literal<double>(yvo_query_result_double, *value)};
        }
        ADD_FAILURE() << "unexpected operand";
        return {};
    }

    template <typename T> static table_column_result literal(yvo_query_result_value_type_t kind, T value)
    {
        auto column = std::make_shared<timestamped_column>(kind);
        std::get<storage<T>>(column->storage).push_back(yvo::timespec::null(), value);
        return {yvo::query::reserved::table::none, column};
    }
};

expression col(const std::string & name)
{
    return identifier{name};
}

template <typename Tag> auto binary(Tag tag, expression l, expression r)
{
    return yvo::query::make_binary(tag, std::move(l), std::move(r));
}

template <typename Tag> const auto & node_of(const expression & e)
{
    return *yvo::query::get_binary<Tag>(e);
}

std::vector<std::string> names_of(const list & results)
{
    std::vector<std::string> names;
    for (const auto & entry : results)
        names.push_back(entry.table.name);
    return names;
}

class result_operators : public ::testing::Test
{
  protected:
    std::vector<std::string> messages() { return capture_.messages(); }

    yvo::client::test_support::log_capture capture_{yvo::log::level::error};
};

TEST_F(result_operators, a_literal_meets_every_table_in_the_column_order)
{
    prepared_lists lists;
    lists.columns["x"] = {{table("c"), ints({1, 2})}, {table("a"), ints({10})}, {table("b"), ints({})}};
    const auto e = binary(yvo::query::plus{}, col("x"), expression{std::int64_t{5}});
    const auto sum = yvo::query::evaluate_binary_operator(node_of<yvo::query::plus>(e), lists);
    EXPECT_EQ(names_of(sum), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(values_of<std::int64_t>(sum[0].column), (std::vector<std::int64_t>{6, 7}));
    EXPECT_EQ(values_of<std::int64_t>(sum[1].column), (std::vector<std::int64_t>{15}));
    EXPECT_EQ(sum[1].table.id, table("a").id);
    EXPECT_EQ(sum[2].column->size(), 0u);
    EXPECT_EQ(lists.visited, (std::vector<std::string>{"x", "5"}));
}

TEST_F(result_operators, lists_of_several_tables_pair_in_name_order)
{
    struct case_
    {
        const char * label;
        std::vector<std::string> left, right;
        std::vector<std::string> names;
        std::vector<std::int64_t> firsts;
    };
    // Each table's column holds its name's first letter's distance from 'a'
    // times 10 on the left and that distance on the right.
    const case_ cases[] = {
        {"same tables in other orders", {"x", "y"}, {"y", "x"}, {"x", "y"}, {230 + 23, 240 + 24}},
        {"one name differs", {"x", "y"}, {"x", "z"}, {"x", "$multitables"}, {230 + 23, 240 + 25}},
        {"one table each", {"y"}, {"x"}, {"$multitables"}, {240 + 23}},
    };
    for (const auto & c : cases) {
        prepared_lists lists;
        for (const auto & name : c.left)
            lists.columns["l"].push_back({table(name), ints({10 * (name[0] - 'a')})});
        for (const auto & name : c.right)
            lists.columns["r"].push_back({table(name), ints({name[0] - 'a'})});
        const auto e = binary(yvo::query::plus{}, col("l"), col("r"));
        const auto sum = yvo::query::evaluate_binary_operator(node_of<yvo::query::plus>(e), lists);
        EXPECT_EQ(names_of(sum), c.names) << c.label;
        std::vector<std::int64_t> firsts;
        for (const auto & entry : sum)
            firsts.push_back(values_of<std::int64_t>(entry.column).front());
        EXPECT_EQ(firsts, c.firsts) << c.label;
    }
}

TEST_F(result_operators, table_counts_that_do_not_fit_are_refused_after_the_log_line)
{
    prepared_lists lists;
    lists.columns["l"] = {{table("a"), ints({1})}, {table("b"), ints({1})}};
    lists.columns["r"] = {{table("a"), ints({1})}, {table("b"), ints({1})}, {table("c"), ints({1})}};
    const auto e = binary(yvo::query::less{}, col("l"), col("r"));
    EXPECT_EQ(
        code_of([&] { (void)yvo::query::evaluate_binary_operator(node_of<yvo::query::less>(e), lists); }),
        yvo_e_invalid_query);
    const auto logged = messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Got invalid expression at '" + e.print() + "'");
}

TEST_F(result_operators, an_operand_without_tables_gives_no_table)
{
    prepared_lists lists;
    lists.columns["l"] = {{table("a"), ints({1})}};
    lists.columns["r"] = {};
    const auto e = binary(yvo::query::has_null{true}, col("l"), col("r"));
    EXPECT_TRUE(yvo::query::evaluate_binary_operator(node_of<yvo::query::has_null>(e), lists).empty());
    EXPECT_EQ(lists.visited, (std::vector<std::string>{"l", "r"}));
}

TEST_F(result_operators, every_operator_applies_its_own_column_operation)
{
    prepared_lists lists;
    lists.columns["l"] = {{table("a"), ints({7, 0})}};
    lists.columns["r"] = {{table("a"), ints({4, 0})}};
    const auto first = [&](auto tag) {
        const auto e = binary(tag, col("l"), col("r"));
        const auto result = yvo::query::evaluate_binary_operator(node_of<decltype(tag)>(e), lists);
        return values_of<std::int64_t>(result.at(0).column).front();
    };
    EXPECT_EQ(first(yvo::query::minus{}), 3);
    EXPECT_EQ(first(yvo::query::times{}), 28);
    EXPECT_EQ(first(yvo::query::modulus{}), 3);
    EXPECT_EQ(first(yvo::query::bitwise_and{}), 4);
    EXPECT_EQ(first(yvo::query::equal{}), 0);
    EXPECT_EQ(first(yvo::query::not_equal{}), 1);
    EXPECT_EQ(first(yvo::query::greater{}), 1);
    EXPECT_EQ(first(yvo::query::greater_equal{}), 1);
    EXPECT_EQ(first(yvo::query::less_equal{}), 0);
}

expression case_when(expression c, expression t, expression f)
{
    return yvo::query::make_ternary(yvo::query::conditional{}, std::move(c), std::move(t), std::move(f));
}

const auto & ternary_of(const expression & e)
{
    using node = yvo::query::ternary_node<yvo::query::conditional>;
    return std::get<node>(e.base()).get();
}

// A constant condition takes the values of the branch it selects, and
// reads the other branch for its kind alone: the kind of the pair, as a
// condition over rows gives it.
TEST_F(result_operators, a_constant_condition_takes_its_branch_in_the_kind_of_both)
{
    prepared_lists lists;
    lists.columns["t"] = {{table("a"), ints({1})}, {table("b"), ints({2})}};
    lists.columns["f"] = {{table("a"), ints({3})}};
    const auto when_one = case_when(expression{std::int64_t{1}}, col("t"), col("f"));
    const auto chosen = yvo::query::evaluate_conditional(ternary_of(when_one), lists);
    EXPECT_EQ(lists.visited, (std::vector<std::string>{"1", "t", "f"}));
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].column, lists.columns["t"][0].column);
    EXPECT_EQ(chosen[1].table.name, "b");

    lists.visited.clear();
    const auto when_zero = case_when(expression{std::int64_t{0}}, col("t"), col("f"));
    EXPECT_EQ(names_of(yvo::query::evaluate_conditional(ternary_of(when_zero), lists)),
              (std::vector<std::string>{"a"}));
    EXPECT_EQ(lists.visited, (std::vector<std::string>{"0", "f", "t"}));

    // An int64 branch beside a double one gives doubles, whichever is chosen.
    for (const std::int64_t condition : {0, 1}) {
        const auto mixed = case_when(expression{condition}, expression{0.5}, col("t"));
        const auto taken = yvo::query::evaluate_conditional(ternary_of(mixed), lists);
        ASSERT_EQ(taken.size(), condition == 1 ? 1u : 2u) << condition;
        for (const auto & entry : taken)
            EXPECT_EQ(entry.column->value_type, yvo_query_result_double) << condition;
        if (condition == 0) {
            EXPECT_EQ(values_of<double>(taken[1].column), (std::vector<double>{2.0}));
        }
    }

    const auto when_double = case_when(expression{1.5}, col("t"), col("f"));
    EXPECT_EQ(code_of([&] { (void)yvo::query::evaluate_conditional(ternary_of(when_double), lists); }),
              yvo_e_incompatible_type);
}

TEST_F(result_operators, a_condition_over_rows_pairs_three_lists)
{
    prepared_lists lists;
    lists.columns["c"] = {{table("b"), ints({1, 0})}, {table("a"), ints({0, 1})}};
    lists.columns["t"] = {{table("a"), ints({10, 11})}, {table("b"), ints({20, 21})}};
    lists.columns["f"] = {{table("b"), ints({-20, -21})}, {table("a"), ints({-10, -11})}};
    const auto e = case_when(col("c"), col("t"), col("f"));
    const auto chosen = yvo::query::evaluate_conditional(ternary_of(e), lists);
    EXPECT_EQ(names_of(chosen), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values_of<std::int64_t>(chosen[0].column), (std::vector<std::int64_t>{-10, 11}));
    EXPECT_EQ(values_of<std::int64_t>(chosen[1].column), (std::vector<std::int64_t>{20, -21}));

    // A literal branch meets every table, and nothing is sorted.
    const auto with_literal = case_when(col("c"), expression{std::int64_t{7}}, col("f"));
    const auto mixed = yvo::query::evaluate_conditional(ternary_of(with_literal), lists);
    EXPECT_EQ(names_of(mixed), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(values_of<std::int64_t>(mixed[0].column), (std::vector<std::int64_t>{7, -21}));

    lists.columns["c3"] = {{table("a"), ints({1})}, {table("b"), ints({1})}, {table("c"), ints({1})}};
    const auto refused = case_when(col("c3"), expression{std::int64_t{7}}, col("f"));
    EXPECT_EQ(code_of([&] { (void)yvo::query::evaluate_conditional(ternary_of(refused), lists); }),
              yvo_e_invalid_query);
    EXPECT_EQ(messages().back(), "Got invalid expression at '" + refused.print() + "'");

    lists.columns["none"] = {};
    const auto empty = case_when(col("c"), col("none"), col("f"));
    EXPECT_TRUE(yvo::query::evaluate_conditional(ternary_of(empty), lists).empty());
}

TEST_F(result_operators, a_condition_without_a_column_is_not_constant)
{
    prepared_lists lists;
    lists.columns["c"] = {{table("a"), nullptr}};
    lists.columns["t"] = {{table("a"), ints({1})}};
    lists.columns["f"] = {{table("a"), ints({2})}};
    const auto e = case_when(col("c"), col("t"), col("f"));
    (void)code_of([&] { (void)yvo::query::evaluate_conditional(ternary_of(e), lists); });
    EXPECT_EQ(lists.visited, (std::vector<std::string>{"c", "t", "f"}));
}

const auto & aggregation_of(const expression & e)
{
    return *yvo::query::get_unary<yvo::query::aggregation_op>(e);
}

TEST_F(result_operators, a_computed_argument_aggregates_per_table_or_folds_into_one)
{
    prepared_lists lists;
    lists.columns["x"] = {{table("a"), doubles({1, 2})}, {table("b"), nullptr}, {table("a"), doubles({10})}};
    lists.columns["y"] = {{table("a"), doubles({1})}, {table("b"), doubles({2, 3})}};
    lists.columns["none"] = {};
    const auto sum_of = [](const char * name) {
        return yvo::query::make_unary(yvo::query::aggregation_op{aggregation_type::sum}, col(name));
    };
    const auto sum_x = sum_of("x");

    const auto per_table = yvo::query::evaluate_aggregation_operator(aggregation_of(sum_x), lists, false);
    ASSERT_EQ(names_of(per_table), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(values_of<double>(per_table[0].column), (std::vector<double>{3}));
    EXPECT_EQ(per_table[0].column->aggregation, aggregation_type::sum);
    EXPECT_EQ(per_table[1].column, nullptr);

    const auto folded = yvo::query::evaluate_aggregation_operator(aggregation_of(sum_x), lists, true);
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].table.name, "$multitables");
    EXPECT_EQ(values_of<double>(folded[0].column), (std::vector<double>{13}));

    const auto sum_y = sum_of("y");
    lists.columns["y"][1].table = table("a");
    const auto same_name = yvo::query::evaluate_aggregation_operator(aggregation_of(sum_y), lists, true);
    ASSERT_EQ(same_name.size(), 1u);
    EXPECT_EQ(same_name[0].table.name, "a");
    EXPECT_EQ(values_of<double>(same_name[0].column), (std::vector<double>{6}));

    lists.columns["y"].resize(1);
    const auto single = yvo::query::evaluate_aggregation_operator(aggregation_of(sum_y), lists, true);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(values_of<double>(single[0].column), (std::vector<double>{1}));

    for (const bool reduce : {false, true})
        EXPECT_TRUE(
            yvo::query::evaluate_aggregation_operator(aggregation_of(sum_of("none")), lists, reduce).empty());
}

TEST_F(result_operators, time_weighting_rewrites_copies_never_the_shared_columns)
{
    const auto values = doubles({1, 2});
    const auto times = column_of<yvo::timespec>(yvo_query_result_timestamp, {{1, at(1)}, {2, at(2)}});
    list left{{table("a"), values}, {table("b"), nullptr}};
    list right{{table("a"), times}, {table("b"), doubles({1})}};
    const std::vector<yvo::time::interval> ranges{{at(0), at(10)}};
    yvo::query::prepare_time_weighted_operands(left, right, ranges, yvo::time::duration{});

    EXPECT_EQ(values->size(), 2u);
    EXPECT_EQ(times->size(), 2u);
    EXPECT_NE(left[0].column, values);
    EXPECT_NE(right[0].column, times);
    EXPECT_EQ(left[0].column->size(), 4u);
    EXPECT_EQ(right[0].column->size(), 4u);
    EXPECT_EQ(left[1].column, nullptr);
    EXPECT_EQ(right[1].column->size(), 1u);
}

} // namespace YVO_FILE_ID
