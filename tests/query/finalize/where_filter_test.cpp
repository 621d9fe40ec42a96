// The client-side row filter over result columns: qualification with the
// table, the columns offered to the row evaluator, and the row selection
// applied to a table's columns.

#include "finalize_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/where_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

using namespace test_support;

conditional_expression column(const std::string & table, const std::string & name)
{
    return table.empty() ? conditional_expression{identifier{name}}
                         : conditional_expression{identifier{table, name}};
}

conditional_expression greater_than(conditional_expression operand, std::int64_t value)
{
    return make_condition(greater{}, std::move(operand), conditional_expression{value});
}

std::string bits_of(const yvo::raw_timeseries_bitmap & selection)
{
    std::string out;
    for (std::size_t i = 0; i < selection.size(); ++i)
        out += selection.bits[i] ? '1' : '0';
    return out;
}

result_column_map two_tables()
{
    result_column_map columns;
    columns.emplace(key_of("a", "x"), int64_at({{1, 0}, {2, 2}, {3, 3}}));
    columns.emplace(key_of("b", "x"), int64_at({{1, 5}, {2, 5}}));
    return columns;
}

TEST(where_filter, a_table_reads_its_own_columns_whatever_the_condition_names)
{
    const auto columns = two_tables();
    const auto condition = greater_than(column("b", "x"), 1);
    const auto [code, selection] = make_where_filter(condition, columns, yvo::make_alias("a"));
    EXPECT_EQ(code, yvo_e_ok);
    EXPECT_EQ(bits_of(selection), "011");
    // The statement's condition keeps its qualifier.
    EXPECT_EQ(std::get<identifier>(get_binary<greater>(condition)->lhs.base()).qualifier, "b");

    const auto [all_code, all] = make_where_filter(greater_than(column("b", "x"), 1), columns, {});
    EXPECT_EQ(all_code, yvo_e_ok);
    EXPECT_EQ(bits_of(all), "11");
}

TEST(where_filter, grouped_columns_are_found_by_their_aggregation)
{
    result_column_map columns;
    columns.emplace(key_of("a", "x", aggregation_type::count), int64_at({{1, 1}, {2, 3}}));
    columns.emplace(key_of("a", "x"), int64_at({{1, 4}, {2, 1}}));
    const auto counted = make_condition(aggregation_op{aggregation_type::count}, column("", "x"));
    EXPECT_EQ(bits_of(make_where_filter(greater_than(counted, 2), columns, yvo::make_alias("a")).second),
              "01");
    EXPECT_EQ(
        bits_of(make_where_filter(greater_than(column("", "x"), 2), columns, yvo::make_alias("a")).second),
        "10");
}

// No column holds a row's time or its table's name: the time is the one its
// columns carry (after a join, the joined row's), the name the table's.
TEST(where_filter, the_row_time_and_the_table_name_are_read_from_each_row)
{
    result_column_map columns;
    columns.emplace(key_of("a", "x"), int64_at({{1, 0}, {2, 2}, {3, 3}}));
    const auto after_one = make_condition(greater{}, column("a", reserved::identifier::timestamp.name),
                                          conditional_expression{yvo::timespec{1, 0}});
    EXPECT_EQ(bits_of(make_where_filter(after_one, columns, {}).second), "011");
    const auto bare_after_two = make_condition(greater{}, column("", reserved::identifier::timestamp.name),
                                               conditional_expression{yvo::timespec{2, 0}});
    EXPECT_EQ(bits_of(make_where_filter(bare_after_two, columns, yvo::make_alias("a")).second), "001");

    const auto named = [](const char * name) {
        return make_condition(equal{}, column("", reserved::identifier::table.name),
                              conditional_expression{std::string{name}});
    };
    const auto either = make_condition(or_{}, named("b"), greater_than(column("", "x"), 2));
    EXPECT_EQ(bits_of(make_where_filter(either, columns, yvo::make_alias("a")).second), "001");
    const auto [code, mine] = make_where_filter(named("a"), columns, yvo::make_alias("a"));
    EXPECT_EQ(code, yvo_e_ok);
    EXPECT_EQ(bits_of(mine), "111");
}

// After an ASOF join (no table named) every row is a joined row of every
// table: its `$table` is "$multitables", as the select list shows it.
TEST(where_filter, the_joined_rows_are_named_multitables)
{
    const auto names = [](const char * qualifier, auto op, const char * name) {
        return make_condition(op, column(qualifier, reserved::identifier::table.name),
                              conditional_expression{std::string{name}});
    };
    const struct
    {
        conditional_expression condition;
        std::size_t kept;
    } cases[] = {
        {names("", equal{}, "a"), 0},
        {names("a", equal{}, "a"), 0},
        {names("", not_equal{}, "a"), 3},
        {names("b", equal{}, "$multitables"), 3},
        {make_condition(or_{}, names("", equal{}, "a"), greater_than(column("a", "x"), 2)), 1},
    };
    for (const auto & c : cases) {
        result_column_map columns;
        columns.emplace(key_of("a", "x"), int64_at({{1, 0}, {2, 2}, {3, 3}}));
        EXPECT_EQ(filter_table_rows(c.condition, columns, {}), yvo_e_ok) << c.condition.print();
        EXPECT_EQ(columns.at(key_of("a", "x"))->size(), c.kept) << c.condition.print();
    }
}

TEST(where_filter, no_readable_column_selects_nothing_and_filters_nothing)
{
    result_column_map columns;
    auto arrays = std::make_shared<timestamped_column>(yvo_query_result_array_double);
    std::get<storage_of<result_array<double>>>(arrays->storage)
        .push_back(seconds(1), std::make_shared<const std::vector<double>>(std::vector<double>{1, 2}));
    columns.emplace(key_of("a", "v"), arrays);
    columns.emplace(key_of("b", "x"), int64_at({{1, 5}}));

    const auto condition = greater_than(column("", "v"), 1);
    const auto [code, selection] = make_where_filter(condition, columns, yvo::make_alias("a"));
    EXPECT_EQ(code, yvo_e_ok);
    EXPECT_EQ(selection.size(), 0u);
    EXPECT_EQ(filter_table_rows(condition, columns, yvo::make_alias("a")), yvo_e_ok);
    EXPECT_EQ(arrays->size(), 1u);

    result_column_map empty;
    EXPECT_EQ(make_where_filter(condition, empty, {}).second.size(), 0u);
}

TEST(where_filter, a_condition_that_cannot_be_evaluated_changes_nothing)
{
    auto columns = two_tables();
    const auto refused =
        make_condition(greater{}, column("a", "x"), conditional_expression{std::string{"text"}});
    const auto [code, selection] = make_where_filter(refused, columns, yvo::make_alias("a"));
    EXPECT_EQ(code, yvo_e_invalid_query);
    EXPECT_EQ(selection.size(), 0u);
    EXPECT_EQ(filter_table_rows(refused, columns, yvo::make_alias("a")), yvo_e_invalid_query);
    EXPECT_EQ(columns.at(key_of("a", "x"))->size(), 3u);
}

TEST(where_filter, rows_are_kept_only_in_the_tables_columns)
{
    auto columns = two_tables();
    const auto y = double_at({{1, 0.5}, {2, 1.5}, {3, 2.5}});
    columns.emplace(key_of("a", "y"), y);
    // One column under two keys is filtered once.
    columns.emplace(key_of("a", "y", aggregation_type::first), y);
    EXPECT_EQ(filter_table_rows(greater_than(column("", "x"), 1), columns, yvo::make_alias("a")), yvo_e_ok);
    EXPECT_EQ(values_in<std::int64_t>(*columns.at(key_of("a", "x"))), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(values_in<double>(*y), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(columns.at(key_of("b", "x"))->size(), 2u);
}

TEST(where_filter, a_selection_that_does_not_fit_a_column_changes_nothing)
{
    auto columns = two_tables();
    columns.emplace(key_of("a", "short"), int64_at({{1, 1}}));
    EXPECT_EQ(filter_table_rows(greater_than(column("", "x"), 1), columns, yvo::make_alias("a")),
              yvo_e_internal_local);
    EXPECT_EQ(columns.at(key_of("a", "x"))->size(), 3u);
    EXPECT_EQ(columns.at(key_of("a", "short"))->size(), 1u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
