// The executor's window cases over a hand-built statement: ROW_NUMBER and
// LEAD/LAG table by table with each table's own PARTITION BY columns, NULL
// and constant defaults, and the refused default with its message.

#include "query_results/expressions/execute_expression.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/window/lead_lag.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();

std::shared_ptr<timestamped_column> ints(std::vector<std::int64_t> values)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_int64, aggregation_type::none);
    auto & s = std::get<storage_of<std::int64_t>>(column->storage);
    for (std::size_t i = 0; i < values.size(); ++i)
        s.push_back({static_cast<std::int64_t>(i + 1), 0}, values[i]);
    return column;
}

std::shared_ptr<timestamped_column> stamps(std::size_t rows)
{
    auto column = std::make_shared<timestamped_column>(yvo_query_result_timestamp, aggregation_type::none);
    auto & s = std::get<storage_of<yvo::timespec>>(column->storage);
    for (std::size_t i = 0; i < rows; ++i)
        s.push_back({static_cast<std::int64_t>(i + 1), 0}, {static_cast<std::int64_t>(i), 0});
    return column;
}

struct statement
{
    result_column_map natives;
    group_clause group;
    std::vector<yvo::time::interval> ranges{{{0, 0}, {95'617'584'000, 0}}};
    std::vector<std::string> messages;
    expression_context context;

    explicit statement(std::vector<std::string> names)
    {
        for (const auto & name : names)
            context.tables.push_back({make_alias(name), make_alias(name), false});
        context.native_columns = &natives;
        context.group_by = &group;
        context.time_ranges = ranges;
        context.messages = &messages;
    }

    void add(const std::string & table, const std::string & column,
             std::shared_ptr<timestamped_column> values)
    {
        natives[native_function{aggregation_type::none, identifier{table, column}}] = std::move(values);
    }

    expression_outcome run(const expression & e) { return execute_expression(context, e, false); }

    // Per table, the int64 values of the result (NULL as null_int).
    std::vector<std::vector<std::int64_t>> values(const expression & e)
    {
        expression_outcome outcome = run(e);
        std::vector<std::vector<std::int64_t>> out;
        if (const auto * code = std::get_if<yvo_error_t>(&outcome)) {
            ADD_FAILURE() << std::hex << *code;
            return out;
        }
        for (const auto & entry : std::get<table_column_results>(outcome)) {
            const auto & s = std::get<storage_of<std::int64_t>>(entry.column->storage);
            out.emplace_back(s.values.begin(), s.values.end());
        }
        return out;
    }
};

over_clause partitioned_by(std::vector<std::string> names)
{
    over_clause over;
    over.partition.columns = std::move(names);
    return over;
}

expression row_number_over(const char * column, over_clause over)
{
    return expression{unary_operation<expression, window_op>{
        expression{identifier{column}}, window_op{aggregation_type::row_number, std::move(over)}}};
}

template <typename Tag>
expression shift(expression value, expression fill, std::uint64_t offset, over_clause over = {})
{
    return expression{
        binary_operation<expression, Tag>{std::move(value), std::move(fill), Tag{offset, std::move(over)}}};
}

TEST(window_operations, row_number_per_table_and_partition)
{
    statement s{{"t", "u"}};
    s.add("t", "x", ints({5, 6, 7, 8, 9}));
    s.add("t", "k", ints({1, 2, 1, 2, 1}));
    s.add("u", "x", ints({1, 2, 3}));
    // u has no column k: it is no key there, one partition.
    const auto numbers = s.values(row_number_over("x", partitioned_by({"k"})));
    EXPECT_EQ(numbers, (std::vector<std::vector<std::int64_t>>{{1, 1, 2, 2, 3}, {1, 2, 3}}));
    EXPECT_EQ(s.values(row_number_over("x", {})),
              (std::vector<std::vector<std::int64_t>>{{1, 2, 3, 4, 5}, {1, 2, 3}}));
}

TEST(window_operations, lead_and_lag_with_their_defaults)
{
    statement s{{"t"}};
    s.add("t", "x", ints({10, 20, 30}));
    const expression x{identifier{"x"}};
    EXPECT_EQ(s.values(shift<lead_op>(x, expression{null_value{}}, 1)),
              (std::vector<std::vector<std::int64_t>>{{20, 30, null_int}}));
    EXPECT_EQ(s.values(shift<lag_op>(x, expression{null_value{}}, 1)),
              (std::vector<std::vector<std::int64_t>>{{null_int, 10, 20}}));
    EXPECT_EQ(s.values(shift<lead_op>(x, expression{std::int64_t{7}}, 1)),
              (std::vector<std::vector<std::int64_t>>{{20, 30, 7}}));
    // A double default truncates toward zero into int64 values.
    EXPECT_EQ(s.values(shift<lag_op>(x, expression{-2.9}, 2)),
              (std::vector<std::vector<std::int64_t>>{{-2, -2, 10}}));

    s.add("t", "k", ints({1, 2, 1}));
    EXPECT_EQ(s.values(shift<lead_op>(x, expression{null_value{}}, 1, partitioned_by({"k"}))),
              (std::vector<std::vector<std::int64_t>>{{30, null_int, null_int}}));
    EXPECT_TRUE(s.messages.empty());
}

TEST(window_operations, a_default_the_values_cannot_take)
{
    statement s{{"t"}};
    s.add("t", "at", stamps(3));
    const auto outcome = s.run(shift<lead_op>(expression{identifier{"at"}}, expression{1.5}, 1));
    ASSERT_TRUE(std::holds_alternative<yvo_error_t>(outcome));
    EXPECT_EQ(std::get<yvo_error_t>(outcome), yvo_e_incompatible_type);
    EXPECT_EQ(s.messages, (std::vector<std::string>{std::string{incompatible_lead_lag_default}}));
}

} // namespace YVO_FILE_ID
