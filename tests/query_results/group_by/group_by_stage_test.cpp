#include "grouping_support.hpp"

#include "errors/api_exception.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/group_by/group_by_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using grouping_support::aggregate;
using grouping_support::at;
using grouping_support::column;
using grouping_support::function_of;
using grouping_support::hours;
using grouping_support::make_column;
using grouping_support::scripted_expressions;
using grouping_support::statement_builder;
using yvo::aggregation_type;
using yvo::query::grouped_raw_results;
using yvo::query::native_function;
using yvo::query::table_column_result;

using sum_double = yvo::aggregation::accumulation_result<double>;

// One filed result, as the extraction received it.
struct filed
{
    yvo::timespec bucket;
    std::uint64_t position;
    std::string column;
    std::string table;
    yvo::aggregation::partial_result partial;
};

// The stage's services: a script of expressions, and an extraction that
// keeps what it was given and makes one empty column per function.
struct stage_fixture
{
    statement_builder b;
    scripted_expressions script;
    std::vector<filed> extracted;
    yvo_error_t extraction_code = yvo_e_ok;
    bool extracted_by_timestamp = false;

    explicit stage_fixture(std::vector<std::string> tables) : b{std::move(tables)} {}

    yvo_error_t run()
    {
        yvo::query::grouping_services services;
        services.execute_expression = [this](const yvo::query::expression & e) { return script(e); };
        services.extract_grouped_results = [this](grouped_raw_results && grouped,
                                                  yvo::query::result_column_map & map,
                                                  const yvo::query::group_clause &, bool by_timestamp) {
            extracted_by_timestamp = by_timestamp;
            for (auto & [key, result] : grouped) {
                extracted.push_back({key.group.bucket, key.position, key.column, result.identifier.qualifier,
                                     result.partial});
                map.try_emplace(native_function{result.aggregation, result.identifier},
                                std::make_shared<yvo::query::timestamped_column>(result.kind));
            }
            std::ranges::sort(extracted, {}, [](const filed & f) {
                return std::tuple{f.position, f.bucket.tv_sec, f.bucket.tv_nsec, f.table};
            });
            return extraction_code;
        };
        return yvo::query::finalize_results_group_by(b.statement, services);
    }

    // Each table's row times, as the evaluation of $timestamp gives them.
    void row_times(std::initializer_list<const char *> tables)
    {
        std::vector<table_column_result> results;
        for (const char * name : tables)
            results.push_back(
                {yvo::make_alias(name), make_column<yvo::timespec>(yvo_query_result_timestamp, {})});
        script.answers["$timestamp"] = std::move(results);
    }
};

std::shared_ptr<yvo::query::timestamped_column> prices(std::vector<std::pair<yvo::timespec, double>> rows)
{
    return make_column<double>(yvo_query_result_double, rows);
}

native_function row_time_key(const std::string & table)
{
    return function_of(aggregation_type::none, table, "$timestamp");
}

TEST(group_by_stage, nothing_to_do)
{
    stage_fixture empty{{"t"}};
    empty.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    EXPECT_EQ(empty.run(), yvo_e_ok);
    EXPECT_TRUE(empty.script.asked.empty());

    // No duration, no key, no aggregation: the row-time columns stay.
    stage_fixture plain{{"t"}};
    plain.b.select(column("v"), 0).put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    plain.row_times({"t"});
    EXPECT_EQ(plain.run(), yvo_e_ok);
    EXPECT_TRUE(plain.extracted.empty());
    EXPECT_TRUE(plain.b.statement.result_columns.contains(row_time_key("t")));
    EXPECT_TRUE(plain.b.statement.result_columns.contains(function_of(aggregation_type::none, "t", "v")));
}

TEST(group_by_stage, tables_merge_under_multitables_and_row_times_are_dropped)
{
    stage_fixture f{{"t1", "t2"}};
    f.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    f.b.put(function_of(aggregation_type::none, "t1", "v"), prices({{at(10), 1.0}, {at(3700), 2.0}}));
    f.b.put(function_of(aggregation_type::none, "t2", "v"), prices({{at(20), 4.0}}));
    f.b.statement.group_by.duration = hours(1);
    f.b.statement.group_by_timestamp = true;
    f.row_times({"t1", "t2"});

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 2u);
    EXPECT_TRUE(f.extracted_by_timestamp);
    EXPECT_EQ(f.extracted[0].bucket, at(0));
    EXPECT_EQ(f.extracted[0].table, "$multitables");
    EXPECT_EQ(std::get<sum_double>(f.extracted[0].partial.as_variant()).value, 5.0);
    EXPECT_EQ(f.extracted[1].bucket, at(3600));
    EXPECT_EQ(std::get<sum_double>(f.extracted[1].partial.as_variant()).value, 2.0);

    const auto & columns = f.b.statement.result_columns;
    EXPECT_EQ(columns.size(), 1u);
    EXPECT_TRUE(columns.contains(function_of(aggregation_type::sum, "$multitables", "v")));
    EXPECT_FALSE(columns.contains(row_time_key("t1")));
}

TEST(group_by_stage, aggregations_of_row_times_read_each_tables_times)
{
    stage_fixture f{{"t"}};
    f.b.select(aggregate(aggregation_type::min, column("$timestamp")), 0);
    f.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(5), 1.0}}));
    f.script.answers["$timestamp"] = std::vector<table_column_result>{
        {yvo::make_alias("t"), make_column<yvo::timespec>(yvo_query_result_timestamp,
                                                          {{at(5), at(5)}, {at(3), at(3)}, {at(4), at(3)}})}};

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 1u);
    const auto & least = std::get<yvo::data_point<yvo::timespec>>(f.extracted[0].partial.as_variant());
    EXPECT_EQ(least.value, at(3));
    EXPECT_EQ(least.timestamp, at(3));
    EXPECT_EQ(least.count, 3u);
    EXPECT_FALSE(f.b.statement.result_columns.contains(row_time_key("t")));
}

TEST(group_by_stage, group_by_table_shifts_each_tables_positions)
{
    stage_fixture f{{"t1", "t2"}};
    for (std::uint64_t p = 0; p < 3; ++p)
        f.b.select(aggregate(aggregation_type::count, column("c" + std::to_string(p))), p);
    for (const char * table : {"t1", "t2"})
        for (int p = 0; p < 3; ++p)
            f.b.put(function_of(aggregation_type::none, table, "c" + std::to_string(p)),
                    prices({{at(1), 1.0}}));
    f.b.statement.group_by_table = true;

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(f.extracted[i].position, i);
        EXPECT_EQ(f.extracted[i].table, i < 3 ? "t1" : "t2");
    }
}

TEST(group_by_stage, asof_join_groups_once_as_one_table)
{
    stage_fixture f{{"t1", "t2"}};
    f.b.select(aggregate(aggregation_type::max, column("a")), 0)
        .select(aggregate(aggregation_type::max, column("b")), 1);
    f.b.put(function_of(aggregation_type::none, "t1", "a"), prices({{at(1), 1.0}}));
    f.b.put(function_of(aggregation_type::none, "t2", "b"), prices({{at(1), 2.0}}));
    f.b.statement.asof_join = true;

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 2u);
    EXPECT_EQ(f.extracted[0].table, "t1");
    EXPECT_EQ(f.extracted[1].table, "t2");
}

TEST(group_by_stage, computed_values_are_grouped_through_hidden_columns)
{
    stage_fixture f{{"t"}};
    const auto doubled = yvo::query::make_binary(yvo::query::times{}, column("v"), std::int64_t{2});
    f.b.select(aggregate(aggregation_type::sum, doubled), 0);
    f.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    f.script.answers[doubled.print()] =
        std::vector<table_column_result>{{yvo::make_alias("t"), prices({{at(1), 2.0}, {at(2), 3.0}})}};

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 1u);
    EXPECT_EQ(f.extracted[0].column, "..groupby0-1");
    EXPECT_EQ(std::get<sum_double>(f.extracted[0].partial.as_variant()).value, 5.0);
}

// Over no row at all (no result column, or columns without rows), a
// statement of one row still gets its one group: every aggregation the select
// list reads, computed arguments through their hidden columns and the columns
// covariance gathers, is filed with the empty aggregate. A grouped statement
// gets no group.
TEST(group_by_stage, a_statement_of_one_row_gets_its_group_over_no_row)
{
    const auto doubled = yvo::query::make_binary(yvo::query::times{}, column("v"), std::int64_t{2});
    const auto select_list = [&](statement_builder & b) {
        b.select(aggregate(aggregation_type::count, doubled), 0)
            .select(aggregate(aggregation_type::sum, column("v")), 1)
            .select(yvo::query::make_binary(yvo::query::covariance{}, doubled, column("v")), 2);
    };
    const auto no_values = [&](stage_fixture & f) {
        f.script.answers[doubled.print()] = std::vector<table_column_result>{};
    };
    for (const bool with_columns : {false, true}) {
        stage_fixture f{{"t"}};
        select_list(f.b);
        if (with_columns) f.b.put(function_of(aggregation_type::none, "t", "v"), prices({}));
        no_values(f);
        f.b.statement.one_row = true;

        ASSERT_EQ(f.run(), yvo_e_ok) << with_columns;
        ASSERT_EQ(f.extracted.size(), 4u) << with_columns;
        std::vector<std::pair<std::uint64_t, std::string>> functions;
        for (const filed & one : f.extracted) {
            EXPECT_TRUE(one.bucket.is_null());
            EXPECT_EQ(one.table, "$multitables");
            EXPECT_EQ(one.partial.index(), 0u) << one.column;
            functions.emplace_back(one.position, one.column);
        }
        std::ranges::sort(functions);
        EXPECT_EQ(functions, (std::vector<std::pair<std::uint64_t, std::string>>{
                                 {0, "..groupby0-1"}, {1, "v"}, {2, "..groupby2-1"}, {2, "v"}}));
        EXPECT_TRUE(f.b.statement.result_columns.contains(
            function_of(aggregation_type::count, "$multitables", "..groupby0-1")));
        EXPECT_TRUE(f.b.statement.result_columns.contains(
            function_of(aggregation_type::array_accum, "$multitables", "v")));
    }

    stage_fixture grouped{{"t"}};
    select_list(grouped.b);
    grouped.b.put(function_of(aggregation_type::none, "t", "v"), prices({}));
    grouped.b.statement.group_by.duration = hours(1);
    no_values(grouped);
    EXPECT_EQ(grouped.run(), yvo_e_ok);
    EXPECT_TRUE(grouped.extracted.empty());
}

// Grouped by a duration alone over no row, every aggregated value, a
// computed argument's through its hidden column too, keeps a column of its
// aggregation (empty), so that the fill gives its empty buckets a count of 0
// rather than NULL. With a key beside the bucket no column is declared.
TEST(group_by_stage, buckets_over_no_row_keep_a_column_of_each_aggregation)
{
    const auto doubled = yvo::query::make_binary(yvo::query::times{}, column("v"), std::int64_t{2});
    for (const bool two_tables : {false, true}) {
        const std::vector<std::string> tables =
            two_tables ? std::vector<std::string>{"t1", "t2"} : std::vector<std::string>{"t1"};
        stage_fixture f{tables};
        f.b.select(aggregate(aggregation_type::count, doubled), 0)
            .select(aggregate(aggregation_type::max, column("v")), 1);
        std::vector<table_column_result> hidden;
        for (const std::string & table : tables) {
            f.b.put(function_of(aggregation_type::none, table, "v"), prices({}));
            hidden.push_back({yvo::make_alias(table), prices({})});
        }
        f.script.answers[doubled.print()] = std::move(hidden);
        f.b.statement.group_by.duration = hours(1);

        ASSERT_EQ(f.run(), yvo_e_ok) << two_tables;
        EXPECT_TRUE(f.extracted.empty());
        const std::string owner = two_tables ? "$multitables" : "t1";
        const auto & columns = f.b.statement.result_columns;
        const auto count = columns.find(function_of(aggregation_type::count, owner, "..groupby0-1"));
        ASSERT_NE(count, columns.end()) << two_tables;
        EXPECT_EQ(count->second->value_type, yvo_query_result_count);
        EXPECT_EQ(count->second->aggregation, aggregation_type::count);
        EXPECT_EQ(count->second->size(), 0u);
        const auto max = columns.find(function_of(aggregation_type::max, owner, "v"));
        ASSERT_NE(max, columns.end()) << two_tables;
        EXPECT_EQ(max->second->value_type, yvo_query_result_double);
    }

    stage_fixture keyed{{"t1"}};
    keyed.b.select(aggregate(aggregation_type::count, column("v")), 0);
    keyed.b.put(function_of(aggregation_type::none, "t1", "v"), prices({}));
    keyed.b.put(function_of(aggregation_type::none, "t1", "k"), prices({}));
    keyed.b.statement.group_by.duration = hours(1);
    keyed.b.statement.group_by.columns["t1"].emplace(1, "k");
    ASSERT_EQ(keyed.run(), yvo_e_ok);
    EXPECT_TRUE(keyed.b.statement.result_columns.empty());
}

TEST(group_by_stage, severe_codes_stop_the_stage)
{
    stage_fixture times_fail{{"t"}};
    times_fail.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    times_fail.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    times_fail.script.answers["$timestamp"] = yvo_e_internal_local;
    EXPECT_EQ(times_fail.run(), yvo_e_internal_local);
    EXPECT_TRUE(times_fail.extracted.empty());

    // A code without severity is no failure.
    stage_fixture times_note{{"t"}};
    times_note.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    times_note.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    times_note.script.answers["$timestamp"] = yvo_error_t{0xB0000001u};
    EXPECT_EQ(times_note.run(), yvo_e_ok);
    EXPECT_EQ(times_note.extracted.size(), 1u);

    // A failed extraction leaves the map as the extraction left it.
    stage_fixture extraction{{"t"}};
    extraction.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    extraction.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    extraction.extraction_code = yvo_e_internal_local;
    EXPECT_EQ(extraction.run(), yvo_e_internal_local);
    EXPECT_EQ(extraction.b.statement.result_columns.size(), 1u);
}

TEST(group_by_stage, buckets_start_on_the_clause_start_and_null_times_have_none)
{
    stage_fixture f{{"t"}};
    f.b.select(aggregate(aggregation_type::count, column("v")), 0);
    f.b.put(function_of(aggregation_type::none, "t", "v"),
            prices({{at(10 * 3600), 1.0}, {at(11 * 3600), 1.0}, {yvo::timespec::null(), 1.0}}));
    // WITH_START 09:30, one hour.
    f.b.statement.group_by.duration = hours(1);
    f.b.statement.group_by.start = at(9 * 3600 + 1800);

    ASSERT_EQ(f.run(), yvo_e_ok);
    ASSERT_EQ(f.extracted.size(), 3u);
    EXPECT_TRUE(f.extracted[0].bucket.is_null());
    EXPECT_EQ(f.extracted[1].bucket, at(9 * 3600 + 1800));
    EXPECT_EQ(f.extracted[2].bucket, at(10 * 3600 + 1800));
}

TEST(group_by_stage, keys_that_cannot_be_encoded_and_mixed_durations_throw)
{
    stage_fixture array_key{{"t"}};
    array_key.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    array_key.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    auto arrays = std::make_shared<yvo::query::timestamped_column>(yvo_query_result_array_int64);
    std::get<yvo::detail::result_column_storage<yvo::query::result_array<std::int64_t>>>(arrays->storage)
        .push_back(at(1), nullptr);
    array_key.b.put(function_of(aggregation_type::none, "t", "k"), arrays);
    array_key.b.statement.group_by.columns["t"].emplace(0, "k");
    try {
        array_key.run();
        FAIL() << "an array key column was grouped";
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.code(), yvo_e_invalid_query);
    }

    stage_fixture mixed{{"t"}};
    mixed.b.select(aggregate(aggregation_type::sum, column("v")), 0);
    mixed.b.put(function_of(aggregation_type::none, "t", "v"), prices({{at(1), 1.0}}));
    mixed.b.statement.group_by.duration = {0, 0, 1, 1, 0};
    EXPECT_THROW(mixed.run(), std::runtime_error);
}

} // namespace YVO_FILE_ID
