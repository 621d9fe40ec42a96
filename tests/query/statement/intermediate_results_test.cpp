#include "query/statement/intermediate_results.hpp"

#include "network/client.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

TEST(intermediate_results, initialize_binds_to_the_prerequest_and_copies_its_settings)
{
    prerequest prepared;
    prepared.where_evaluation = evaluation_type::evaluate;
    prepared.group_by_timestamp = true;
    prepared.group_duration = time::duration{0, 0, 0, 3600, 0};
    prepared.range_start = {-1, 999'999'999};
    prepared.restrict_to.restriction = kernel::restriction_type::last;
    prepared.restrict_to.by_columns = {identifier{"a"}, identifier{"b"}};
    prepared.interpolation = interpolation_spec{interpolation_type::linear, interpolation_direction::both};

    intermediate_results results;
    results.errors.append_error("kept");
    results.row_limit = 3;
    results.order_columns = {2};
    results.partial_results[make_alias("t")];
    results.lookback_results[make_alias("t")];
    results.row_count = 9;
    results.restrict_to.by_columns = {identifier{"x"}, identifier{"y"}, identifier{"z"}};

    results.initialize(prepared);
    EXPECT_EQ(results.statement_kind, statement_kind::none) << "the execute step sets it";
    EXPECT_EQ(results.where_evaluation, evaluation_type::evaluate);
    EXPECT_EQ(results.prewhere_evaluation, evaluation_type::unclassified);
    EXPECT_EQ(results.joined_where_evaluation, evaluation_type::unclassified);
    EXPECT_EQ(results.having_evaluation, evaluation_type::unclassified);
    EXPECT_TRUE(results.group_by_timestamp);
    EXPECT_EQ(results.group_by.duration, prepared.group_duration);
    EXPECT_EQ(results.group_by.start, (yvo::timespec{-1, 999'999'999}));
    EXPECT_EQ(results.restrict_to, prepared.restrict_to);
    EXPECT_EQ(results.interpolation, prepared.interpolation);
    EXPECT_EQ(results.tables, &prepared.tables);
    EXPECT_EQ(results.column_names, &prepared.names);
    EXPECT_EQ(results.client_functions, &prepared.client_functions);
    EXPECT_EQ(results.having, &prepared.having);
    EXPECT_EQ(results.joined_where, &prepared.qualified_post_join_where);
    EXPECT_EQ(results.token, &prepared.token);
    EXPECT_EQ(results.row_count, 0u);

    EXPECT_EQ(results.errors.messages, std::vector<std::string>{"kept"});
    EXPECT_EQ(results.row_limit, 3u);
    EXPECT_EQ(results.order_columns.size(), 1u);
    EXPECT_EQ(results.partial_results.size(), 1u);
    EXPECT_EQ(results.lookback_results.size(), 1u);
}

TEST(intermediate_results, initialize_follows_the_pivot_and_empties_the_result_columns)
{
    prerequest with_pivot;
    with_pivot.pivot = named_expression{"p", expression{}};
    prerequest without_pivot;

    intermediate_results results;
    results.initialize(with_pivot);
    ASSERT_TRUE(results.pivot.has_value());
    EXPECT_EQ(results.pivot->name, "p");

    const auto column = std::make_shared<timestamped_column>(yvo_query_result_int64);
    native_function key;
    key.column = identifier{"v"};
    results.native_columns.emplace(key, column);
    EXPECT_EQ(column.use_count(), 2);
    results.initialize(without_pivot);
    EXPECT_FALSE(results.pivot.has_value());
    EXPECT_TRUE(results.native_columns.empty());
    EXPECT_EQ(column.use_count(), 1);
}

} // namespace YVO_FILE_ID
