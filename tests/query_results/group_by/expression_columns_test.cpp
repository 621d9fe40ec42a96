#include "grouping_support.hpp"

#include "language/conditions/condition_builder.hpp"
#include "query_results/group_by/expression_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using grouping_support::aggregate;
using grouping_support::at;
using grouping_support::column;
using grouping_support::make_column;
using grouping_support::scripted_expressions;
using grouping_support::statement_builder;
using yvo::aggregation_type;
using yvo::query::expression;
using yvo::query::make_binary;
using yvo::query::native_function;
using yvo::query::table_column_result;

expression times(expression a, expression b)
{
    return make_binary(yvo::query::times{}, std::move(a), std::move(b));
}

std::shared_ptr<yvo::query::timestamped_column> doubles(double v)
{
    return make_column<double>(yvo_query_result_double, {{at(1), v}});
}

// The service bound to a script that the test fills.
yvo::query::grouping_services services_of(scripted_expressions & script)
{
    yvo::query::grouping_services services;
    services.execute_expression = [&script](const expression & e) { return script(e); };
    return services;
}

std::vector<table_column_result> per_table(std::initializer_list<std::pair<const char *, double>> tables)
{
    std::vector<table_column_result> results;
    for (const auto & [name, value] : tables)
        results.push_back({yvo::make_alias(name), doubles(value)});
    return results;
}

native_function hidden_key(const std::string & table, const std::string & name)
{
    return {aggregation_type::none, yvo::query::identifier{table, name}};
}

TEST(expression_columns, columns_and_aggregated_columns_need_no_hidden_column)
{
    statement_builder b{{"t"}};
    b.select(aggregate(aggregation_type::sum, column("a")), 0);
    b.select(make_binary(yvo::query::plus{}, column("a"), column("b")), 1);
    b.select(make_binary(yvo::query::covariance{}, column("x"), column("y")), 2);
    scripted_expressions script;
    EXPECT_EQ(synthesize_arbitrary_expressions_columns(b.statement, services_of(script)), yvo_e_ok);
    EXPECT_TRUE(script.asked.empty());
    EXPECT_EQ(b.statement.select_list[0].value.print(), "sum(a)");
}

TEST(expression_columns, computed_values_become_hidden_columns_of_every_table)
{
    statement_builder b{{"t1", "t2"}};
    b.select(aggregate(aggregation_type::arithmetic_mean, times(column("a"), column("b"))), 2);
    // The parsed statement's copy of the item shares its nodes.
    const expression parsed = b.statement.select_list[0].value;
    const std::string written = parsed.print();
    scripted_expressions script;
    script.answers[times(column("a"), column("b")).print()] = per_table({{"t1", 1.0}, {"t2", 2.0}});

    EXPECT_EQ(synthesize_arbitrary_expressions_columns(b.statement, services_of(script)), yvo_e_ok);
    EXPECT_EQ(yvo::query::hidden_group_by_column(2, 1), "..groupby2-1");
    const expression rewritten = aggregate(aggregation_type::arithmetic_mean, column("..groupby2-1"));
    EXPECT_EQ(b.statement.select_list[0].value.print(), rewritten.print());
    EXPECT_EQ(parsed.print(), written);

    auto & columns = b.statement.result_columns;
    ASSERT_EQ(columns.size(), 2u);
    const auto t1 = columns.find(hidden_key("t1", "..groupby2-1"));
    ASSERT_NE(t1, columns.end());
    // The table's digest: Skein-256 of its name and a zero byte.
    EXPECT_EQ(t1->first.column.qualifier_id, yvo::compute_alias_id("t1"));
    EXPECT_EQ(std::get<yvo::detail::result_column_storage<double>>(t1->second->storage).values[0], 1.0);
    EXPECT_TRUE(columns.contains(hidden_key("t2", "..groupby2-1")));
}

TEST(expression_columns, ordinals_count_per_item_and_two_column_operands)
{
    statement_builder b{{"t"}};
    const expression left = make_binary(yvo::query::plus{}, column("a"), column("b"));
    const expression right = times(column("c"), std::int64_t{2});
    b.select(make_binary(yvo::query::covariance{}, left, right), 0);
    b.select(make_binary(yvo::query::correlation{}, column("$timestamp"), column("x")), 1);
    scripted_expressions script;
    script.answers[left.print()] = per_table({{"t", 1.0}});
    script.answers[right.print()] = per_table({{"t", 2.0}});
    script.answers["$timestamp"] = per_table({{"t", 3.0}});

    EXPECT_EQ(synthesize_arbitrary_expressions_columns(b.statement, services_of(script)), yvo_e_ok);
    const auto & columns = b.statement.result_columns;
    EXPECT_TRUE(columns.contains(hidden_key("t", "..groupby0-1")));
    EXPECT_TRUE(columns.contains(hidden_key("t", "..groupby0-2")));
    EXPECT_TRUE(columns.contains(hidden_key("t", "..groupby1-1")));
    EXPECT_EQ(b.statement.select_list[0].value.print(),
              make_binary(yvo::query::covariance{}, column("..groupby0-1"), column("..groupby0-2")).print());
    EXPECT_EQ(b.statement.select_list[1].value.print(),
              make_binary(yvo::query::correlation{}, column("..groupby1-1"), column("x")).print());
}

yvo::query::conditional_expression condition_of(const expression & e)
{
    auto condition = yvo::query::to_conditional_expression(e);
    EXPECT_TRUE(condition.has_value()) << e.print();
    return condition.value_or(yvo::query::conditional_expression{});
}

expression above_three(expression e)
{
    return make_binary(yvo::query::greater{}, std::move(e), std::int64_t{3});
}

TEST(expression_columns, having_on_the_client_reads_the_hidden_columns)
{
    const auto product = times(column("a"), column("b"));
    const auto qualified_product = times(column("t", "a"), column("t", "b"));
    for (const auto having :
         {yvo::query::evaluation_type::evaluate, yvo::query::evaluation_type::always_true}) {
        statement_builder b{{"t"}};
        b.select(aggregate(aggregation_type::arithmetic_mean, product), 2);
        b.statement.having = having;
        const auto before = yvo::query::make_condition(
            yvo::query::and_{},
            condition_of(above_three(aggregate(aggregation_type::arithmetic_mean, product))),
            condition_of(above_three(aggregate(aggregation_type::arithmetic_mean, qualified_product))));
        b.statement.having_condition = before;
        scripted_expressions script;
        script.answers[product.print()] = per_table({{"t", 1.0}});

        EXPECT_EQ(synthesize_arbitrary_expressions_columns(b.statement, services_of(script)), yvo_e_ok);
        if (having != yvo::query::evaluation_type::evaluate) {
            EXPECT_TRUE(b.statement.having_condition == before);
            continue;
        }
        const auto after = yvo::query::make_condition(
            yvo::query::and_{},
            condition_of(above_three(aggregate(aggregation_type::arithmetic_mean, column("..groupby2-1")))),
            condition_of(
                above_three(aggregate(aggregation_type::arithmetic_mean, column("t", "..groupby2-1")))));
        EXPECT_TRUE(b.statement.having_condition == after) << b.statement.having_condition.print();
    }
}

TEST(expression_columns, failures_and_tables_not_covered)
{
    statement_builder b{{"t"}};
    const auto first = times(column("a"), column("b"));
    const auto second = times(column("c"), column("d"));
    b.select(make_binary(yvo::query::plus{}, aggregate(aggregation_type::sum, first),
                         aggregate(aggregation_type::sum, second)),
             0);
    b.select(aggregate(aggregation_type::sum, times(column("e"), column("f"))), 1);
    scripted_expressions script;
    // The first covers no table: rewritten all the same, with no column.
    script.answers[first.print()] = std::vector<table_column_result>{};
    script.answers[second.print()] = yvo_e_internal_local;

    EXPECT_EQ(synthesize_arbitrary_expressions_columns(b.statement, services_of(script)),
              yvo_e_internal_local);
    EXPECT_TRUE(b.statement.result_columns.empty());
    EXPECT_EQ(b.statement.select_list[0].value.print(),
              make_binary(yvo::query::plus{}, aggregate(aggregation_type::sum, column("..groupby0-1")),
                          aggregate(aggregation_type::sum, second))
                  .print());
    // The pass stopped: the next item was not asked for.
    EXPECT_EQ(script.asked.size(), 2u);
}

} // namespace YVO_FILE_ID
