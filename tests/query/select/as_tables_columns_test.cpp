#include "query/select/as_tables_columns.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

native_function plain(const char * column)
{
    return {aggregation_type::none, identifier{"$as_tables", column}};
}

function_column typed(kernel::column_type type)
{
    return {0, 0, kernel::column_info{type, 0, std::nullopt}};
}

TEST(resolve_as_tables, copies_each_requested_column_one_point_per_value)
{
    temporary_table source;
    source.columns.emplace("x", std::vector<std::int64_t>{1, 2});
    source.columns.emplace("s", std::vector<std::string>{"a", "b"});
    table_info::function_map requested;
    requested.emplace(plain("x"), typed(kernel::column_type::int64));
    requested.emplace(plain("s"), typed(kernel::column_type::symbol));
    requested.emplace(plain("missing"), typed(kernel::column_type::double_));
    intermediate_results results;
    ASSERT_EQ(resolve_as_tables(results, requested, source, {100, 0}), yvo_e_ok);
    ASSERT_EQ(results.native_columns.size(), 2u);
    const auto & x = *results.native_columns.at(plain("x"));
    EXPECT_EQ(x.value_type, yvo_query_result_int64);
    EXPECT_EQ(x.size(), 2u);
    EXPECT_EQ(results.native_columns.at(plain("s"))->value_type, yvo_query_result_string);
    EXPECT_EQ(results.scanned_point_count, 4u);

    // A column the results hold receives the values; no second one is made.
    ASSERT_EQ(resolve_as_tables(results, requested, source, {100, 0}), yvo_e_ok);
    EXPECT_EQ(results.native_columns.at(plain("x"))->size(), 4u);
}

TEST(resolve_as_tables, refuses_bad_timestamps_lengths_and_aggregations)
{
    table_info::function_map requested;
    requested.emplace(plain("x"), typed(kernel::column_type::int64));
    {
        temporary_table source;
        source.columns.emplace("$timestamp", std::vector<std::int64_t>{1});
        intermediate_results results;
        EXPECT_EQ(resolve_as_tables(results, requested, source, {100, 0}), yvo_e_incompatible_type);
    }
    {
        temporary_table source;
        source.columns.emplace("$timestamp", std::vector<yvo::timespec>{{1, 0}});
        source.columns.emplace("x", std::vector<std::int64_t>{1, 2});
        intermediate_results results;
        EXPECT_EQ(resolve_as_tables(results, requested, source, {100, 0}), yvo_e_invalid_argument);
        EXPECT_TRUE(results.native_columns.empty());
    }
    {
        temporary_table source;
        source.columns.emplace("x", std::vector<std::int64_t>{1});
        table_info::function_map counted;
        counted.emplace(native_function{aggregation_type::count, identifier{"$as_tables", "x"}},
                        typed(kernel::column_type::int64));
        intermediate_results results;
        EXPECT_EQ(resolve_as_tables(results, counted, source, {}), yvo_e_not_implemented);
    }
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
