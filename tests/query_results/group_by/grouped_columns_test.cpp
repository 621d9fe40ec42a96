#include "grouping_support.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/group_by/grouped_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using grouping_support::aggregate;
using grouping_support::at;
using grouping_support::column;
using grouping_support::function_of;
using grouping_support::make_column;
using grouping_support::statement_builder;
using yvo::aggregation_type;
using yvo::query::column_iterators;
using yvo::query::get_all_column_iterators;
using yvo::query::get_group_column_iterators;

// Read at run time: a namespace-scope copy could be made before the name is.
const std::string & multitables_name()
{
    return yvo::query::reserved::table::multitables.name;
}

std::shared_ptr<yvo::query::timestamped_column> ints(std::int64_t first_time = 1)
{
    return make_column<std::int64_t>(yvo_query_result_int64, {{at(first_time), 1}, {at(first_time + 1), 2}});
}

// "table.column" of every entry, in record order.
std::vector<std::string> named(const column_iterators & record)
{
    std::vector<std::string> names;
    for (const auto & f : record.functions)
        names.push_back(f.column.qualifier + "." + f.column.name);
    return names;
}

TEST(grouped_columns, special_columns_without_aggregation_give_no_value_column)
{
    statement_builder b{{"t"}};
    b.select(column("$timestamp"), 0).select(column("$table"), 1);
    b.put(function_of(aggregation_type::none, "t", "$timestamp"), ints());
    EXPECT_TRUE(get_all_column_iterators(b.statement, yvo::make_alias("t")).empty());

    // An aggregation of a special column is a value like any other.
    b.select(aggregate(aggregation_type::max, column("$timestamp")), 2);
    const auto record = get_all_column_iterators(b.statement, yvo::make_alias("t"));
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record.aggregations[0], aggregation_type::max);
}

TEST(grouped_columns, each_function_once_at_the_first_position_reading_it)
{
    statement_builder b{{"t"}};
    const auto sums = ints();
    b.put(function_of(aggregation_type::sum, "t", "a"), sums);
    b.put(function_of(aggregation_type::none, "t", "a"), ints());
    b.put(function_of(aggregation_type::none, "t", "b"), ints());
    b.select(aggregate(aggregation_type::sum, column("a")), 4);
    b.select(yvo::query::make_binary(yvo::query::plus{}, column("a"), column("b")), 5);
    b.select(aggregate(aggregation_type::sum, column("a")), 6);

    const auto record = get_all_column_iterators(b.statement, yvo::make_alias("t"));
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(named(record), (std::vector<std::string>{"t.a", "t.a", "t.b"}));
    EXPECT_EQ(std::vector<std::uint64_t>(record.positions.begin(), record.positions.end()),
              (std::vector<std::uint64_t>{4, 5, 5}));
    EXPECT_EQ(record.aggregations[0], aggregation_type::sum);
    EXPECT_EQ(record.columns[0], sums.get());
    EXPECT_EQ(record.aggregations[1], aggregation_type::none);
    // The cursors stand on the first row and past the last.
    EXPECT_EQ(std::get<0>(record.begins[0]).timestamp(), at(1));
    EXPECT_EQ(std::get<0>(record.ends[0]).time, std::get<0>(record.begins[0]).time + 2);
}

TEST(grouped_columns, two_column_aggregations_gather_their_column_operands)
{
    statement_builder b{{"t"}};
    b.put(function_of(aggregation_type::none, "t", "x"), ints());
    b.put(function_of(aggregation_type::none, "t", "y"), ints());
    b.select(yvo::query::make_binary(yvo::query::covariance{}, column("x"), column("y")), 0);
    // An operand that is no column gives nothing of its own.
    b.select(yvo::query::make_binary(yvo::query::slope{}, std::int64_t{3}, column("x")), 1);

    const auto record = get_all_column_iterators(b.statement, yvo::make_alias("t"));
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(named(record), (std::vector<std::string>{"t.x", "t.y"}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(record.aggregations[i], aggregation_type::array_accum);
        // Found as the plain column: the nodes computed no array.
        EXPECT_EQ(record.functions[i].aggregation, aggregation_type::none);
    }
}

TEST(grouped_columns, tables_restrict_and_qualify_the_columns)
{
    statement_builder b{{"t2", "t1"}};
    b.put(function_of(aggregation_type::none, "t1", "v"), ints());
    b.put(function_of(aggregation_type::none, "t2", "v"), ints());
    b.put({aggregation_type::none, yvo::query::identifier{multitables_name(), "v"}}, ints());
    b.put(function_of(aggregation_type::none, "t2", "w"), ints());
    b.select(column("v"), 0).select(column("t2", "w"), 1);

    // No table named: every table in name order, then the merged result.
    EXPECT_EQ(named(get_all_column_iterators(b.statement, {})),
              (std::vector<std::string>{"t1.v", "t2.v", "$multitables.v", "t2.w"}));
    // A column of another table is not read for t1.
    EXPECT_EQ(named(get_all_column_iterators(b.statement, yvo::make_alias("t1"))),
              (std::vector<std::string>{"t1.v"}));
    EXPECT_EQ(named(get_all_column_iterators(b.statement, yvo::make_alias("t2"))),
              (std::vector<std::string>{"t2.v", "t2.w"}));
    // Nothing found, nothing added.
    EXPECT_TRUE(get_all_column_iterators(b.statement, yvo::make_alias("t3")).empty());
}

TEST(grouped_columns, key_columns_in_clause_order_under_their_table_or_the_merged_result)
{
    statement_builder b{{"t", "u"}};
    auto & keys = b.statement.group_by.columns["t"];
    keys.emplace(2, "k2");
    keys.emplace(0, "k0");
    keys.emplace(1, "missing");
    b.statement.group_by.columns["u"].emplace(7, "j");
    b.put(function_of(aggregation_type::none, "t", "k0"), ints(10));
    b.put({aggregation_type::none, yvo::query::identifier{multitables_name(), "k2"}}, ints(20));
    b.put(function_of(aggregation_type::none, "u", "j"), ints(30));

    const auto t = get_group_column_iterators(b.statement, yvo::make_alias("t"));
    EXPECT_EQ(named(t), (std::vector<std::string>{"t.k0", "$multitables.k2"}));
    EXPECT_EQ(std::vector<std::uint64_t>(t.positions.begin(), t.positions.end()),
              (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(t.aggregations[1], aggregation_type::none);
    EXPECT_EQ(std::get<0>(t.begins[1]).timestamp(), at(20));

    EXPECT_EQ(named(get_group_column_iterators(b.statement, {})),
              (std::vector<std::string>{"t.k0", "$multitables.k2", "u.j"}));
    EXPECT_TRUE(get_group_column_iterators(b.statement, yvo::make_alias("v")).empty());
}

} // namespace YVO_FILE_ID
