#include "window_test_support.hpp"

#include "query_results/window/window_entry.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;
using yvo::query::make_empty_column;
using yvo::query::window_output_kind;
using column_type = yvo::kernel::column_type;

TEST(window_driver, numbers_rows_in_argument_order_without_partitions)
{
    // Not ascending by time: the numbers follow the rows all the same.
    const auto argument = stamped<double>(yvo_query_result_double, {at(5), at(1), at(3)}, {1.0, 2.0, 3.0});
    const auto out = window(aggregation_type::row_number, argument);
    EXPECT_EQ(out->value_type, yvo_query_result_int64);
    EXPECT_EQ(values_of<std::int64_t>(out), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(seconds_of(out), (std::vector<std::int64_t>{5, 1, 3}));
}

TEST(window_driver, interleaved_partitions_come_back_in_row_order)
{
    const auto argument = ints({10, 20, 30, 40, 50});
    const auto keys = strings({"A", "B", "A", "B", "A"});
    const auto numbered = window(aggregation_type::row_number, argument, {}, {keys});
    EXPECT_EQ(values_of<std::int64_t>(numbered), (std::vector<std::int64_t>{1, 1, 2, 2, 3}));
    EXPECT_EQ(seconds_of(numbered), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // A running sum per partition.
    range_clause running;
    running.end = range_clause::timestamp_offset{};
    const auto sums = window(aggregation_type::sum, argument, running, {keys});
    EXPECT_EQ(values_of<std::int64_t>(sums), (std::vector<std::int64_t>{10, 20, 40, 60, 90}));
    // A RANGE does not change ROW_NUMBER.
    EXPECT_EQ(values_of<std::int64_t>(window(aggregation_type::row_number, argument, running, {keys})),
              (std::vector<std::int64_t>{1, 1, 2, 2, 3}));
}

TEST(window_driver, partition_columns_absent_or_of_another_length)
{
    const auto argument = ints({1, 2, 3});
    const auto absent = yvo::query::make_result_column(yvo_query_result_none);
    EXPECT_EQ(values_of<std::int64_t>(window(aggregation_type::row_number, argument, {}, {absent})),
              (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(thrown_code([&] {
                  window(aggregation_type::row_number, argument, {}, {ints({1, 2})});
              }),
              yvo_e_invalid_query);
    // Only a column of kind none counts as absent; another kind without rows
    // is a key of the wrong length.
    EXPECT_EQ(thrown_code([&] { window(aggregation_type::count, argument, {}, {ints({})}); }),
              yvo_e_invalid_query);
}

TEST(window_driver, output_kinds)
{
    struct kind_case
    {
        aggregation_type type;
        yvo_query_result_value_type_t argument;
        yvo_query_result_value_type_t expected;
    };
    const std::vector<kind_case> cases = {
        {aggregation_type::array_accum, yvo_query_result_double, yvo_query_result_array_double},
        {aggregation_type::array_accum, yvo_query_result_array_int64, yvo_query_result_array_int64},
        {aggregation_type::array_accum, yvo_query_result_none, yvo_query_result_none},
        {aggregation_type::array_accum, yvo_query_result_count, yvo_query_result_array_int64},
        {aggregation_type::array_accum, yvo_query_result_string, yvo_query_result_array_string},
        {aggregation_type::count, yvo_query_result_string, yvo_query_result_count},
        {aggregation_type::median, yvo_query_result_int64, yvo_query_result_double},
        {aggregation_type::approximate_median, yvo_query_result_int64, yvo_query_result_int64},
        {aggregation_type::sum, yvo_query_result_int64, yvo_query_result_int64},
        {aggregation_type::last_timestamp, yvo_query_result_double, yvo_query_result_timestamp},
        {aggregation_type::row_number, yvo_query_result_string, yvo_query_result_int64},
        {aggregation_type::population_stddev, yvo_query_result_int64, yvo_query_result_double},
    };
    for (const auto & c : cases)
        EXPECT_EQ(window_output_kind(c.type, c.argument), c.expected) << static_cast<int>(c.type);

    // The four variance types run one aggregator and keep their own type.
    for (const auto type : {aggregation_type::sample_variance, aggregation_type::sample_stddev,
                            aggregation_type::population_variance, aggregation_type::population_stddev}) {
        const auto out = window(type, ints({1, 2}));
        EXPECT_EQ(out->aggregation, type);
        EXPECT_EQ(out->value_type, yvo_query_result_double);
    }

    EXPECT_EQ(make_empty_column(aggregation_type::array_accum, column_type::symbol)->value_type,
              yvo_query_result_array_string);
    EXPECT_EQ(make_empty_column(aggregation_type::count, column_type::blob)->value_type,
              yvo_query_result_count);
    EXPECT_EQ(make_empty_column(static_cast<aggregation_type>(23), column_type::int64)->value_type,
              yvo_query_result_none);
    const auto empty = make_empty_column(aggregation_type::sum, static_cast<column_type>(9));
    EXPECT_EQ(empty->value_type, yvo_query_result_none);
    EXPECT_EQ(empty->size(), 0u);
}

TEST(window_driver, refuses_aggregations_without_a_window_function_before_any_work)
{
    for (const int number : {23, 28, 35, 37, 53, 200}) {
        EXPECT_EQ(thrown_code([&] { window(static_cast<aggregation_type>(number), ints({1})); }),
                  yvo_e_invalid_query)
            << number;
    }
    // 52 is no refused number: it runs the aggregator of the types without
    // one, and only its final value fails.
    EXPECT_NE(thrown_code([&] { window(static_cast<aggregation_type>(52), doubles({std::nan("")})); }),
              yvo_e_invalid_query);
    EXPECT_EQ(window(static_cast<aggregation_type>(52), ints({}))->size(), 0u);
}

TEST(window_driver, the_entry_evaluates_every_table)
{
    using yvo::query::table_column_result;
    const auto first = yvo::make_alias("first");
    const auto second = yvo::make_alias("second");
    const std::vector<table_column_result> arguments = {{first, ints({1, 2, 3})}, {second, ints({4, 5})}};
    yvo::query::window_op op;
    op.type = aggregation_type::row_number;
    op.over.partition.columns = {"k", "missing"};
    const auto lookup = [&](const yvo::alias<std::string> & table,
                            const std::string & name) -> std::shared_ptr<const timestamped_column> {
        if (name != "k") return nullptr;
        return table.name == "first" ? ints({7, 8, 7}) : ints({1, 1});
    };
    const auto results = yvo::query::evaluate_window_function(arguments, op, lookup);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].table.name, "first");
    EXPECT_EQ(values_of<std::int64_t>(results[0].column), (std::vector<std::int64_t>{1, 1, 2}));
    EXPECT_EQ(values_of<std::int64_t>(results[1].column), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(yvo::query::evaluate_window_function({}, op, lookup).empty());
}

} // namespace YVO_FILE_ID
