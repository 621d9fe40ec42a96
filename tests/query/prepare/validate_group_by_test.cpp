#include "query/prepare/validate_group_by.hpp"

#include "query/support/prepared_select.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using kernel::column_type;

struct group_case
{
    std::string statement;
    yvo_error_t code = yvo_e_ok;
    std::string message{};
};

// t (x INT64, d DOUBLE, doc STRING) and, when the statement names it, u
// (y INT64, d DOUBLE); only the tables the FROM names are entered.
yvo_error_t run(const ast::parsed_select & statement, prerequest & prepared, bool with_u)
{
    test_support::add_table(
        prepared, "t",
        {{"x", column_type::int64}, {"d", column_type::double_}, {"doc", column_type::string}});
    if (with_u)
        test_support::add_table(prepared, "u", {{"y", column_type::int64}, {"d", column_type::double_}});
    test_support::take_select_list(statement, prepared);
    return validate_group_by{statement, prepared}.execute();
}

yvo_error_t run(const std::string & text, prerequest & prepared)
{
    const auto statement = test_support::parse_select(text);
    return run(statement, prepared,
               text.find(", u") != std::string::npos || text.find("JOIN u") != std::string::npos);
}

TEST(validate_group_by, refusals_with_their_texts_and_codes)
{
    const std::vector<group_case> cases = {
        {"SELECT x FROM t"},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY 1h"},
        {"SELECT max($timestamp), sum(d) FROM t GROUP BY 1h", yvo_e_invalid_query,
         "The '$timestamp' column must be selected when grouping by duration"},
        {"SELECT sum(d) FROM t GROUP BY 1h", yvo_e_invalid_query,
         "The '$timestamp' column must be selected when grouping by duration"},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY 1h, 1d", yvo_e_invalid_query,
         "GROUP BY clause may have at most one duration."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY $timestamp, 1h", yvo_e_invalid_query,
         "GROUP BY clause may have at most one duration."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY $timestamp, $timestamp", yvo_e_invalid_query,
         "Cannot GROUP BY duration and $timestamp."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY 1h, $timestamp", yvo_e_invalid_query,
         "Cannot GROUP BY duration and $timestamp."},
        {"SELECT $table, sum(d) FROM t GROUP BY $table, $table", yvo_e_invalid_query,
         "Cannot GROUP BY $table twice."},
        {"SELECT $table, sum(d) FROM t GROUP BY w.$table", yvo_e_invalid_query,
         "The special column $table cannot be qualified (see 'w.$table')."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY t.$timestamp", yvo_e_invalid_query,
         "The special column $timestamp cannot be qualified (see 't.$timestamp')."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY WITH_DAY_START(06:00, 1h)", yvo_e_invalid_query,
         "GROUP BY with custom day start must specify date duration."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY WITH_START(06:00, 1h)", yvo_e_not_implemented,
         "GROUP BY with custom start time is only supported with 'AS RANGE' specifier."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY WITH_START(AS RANGE, 1h)", yvo_e_invalid_query,
         "GROUP BY with custom start time using 'AS RANGE' requires an explicit IN RANGE clause."},
        {"SELECT $timestamp, sum(d) FROM t IN [RANGE(2024-01-01, +1d), RANGE(2024-02-01, +1d)] "
         "GROUP BY WITH_START(AS RANGE, 1h)",
         yvo_e_invalid_query,
         "GROUP BY with custom start time using 'AS RANGE' requires a single range in the IN RANGE clause."},
        {"SELECT $timestamp, sum(d) FROM t GROUP BY 1d 1h", yvo_e_invalid_query,
         "GROUP BY duration may specify grouping by either date (years, months, days) or time (seconds, "
         "nanoseconds), "
         "but not both."},
        {"SELECT w.x, sum(d) FROM t GROUP BY w.x", yvo_e_invalid_query,
         "GROUP BY on table 'w' which is not in FROM clause."},
        {"SELECT nope, sum(d) FROM t GROUP BY nope", yvo_e_column_not_found,
         "GROUP BY column 'nope' is not present in any selected table."},
        {"SELECT sum(d) FROM t GROUP BY x", yvo_e_invalid_query,
         "GROUP BY column 'x' is not present in SELECT clause."},
        {"SELECT max(x), sum(d) FROM t GROUP BY x", yvo_e_invalid_query,
         "GROUP BY column 'x' is not present in SELECT clause."},
        {"SELECT doc::JSON->>'a', sum(d) FROM t GROUP BY doc::JSON->>'a'", yvo_e_not_implemented,
         "GROUP BY Json index is not supported."},
        {"SELECT $timestamp, x, moving_average(d, 3) FROM t GROUP BY x", yvo_e_not_implemented,
         "Transformations such as 'moving_average(d,3)' are not supported together with GROUP BY clause."},
        {"SELECT $table, sum(d) FROM t LEFT ASOF JOIN u GROUP BY $table", yvo_e_invalid_query,
         "GROUP BY $table cannot be used with ASOF JOIN."},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        EXPECT_EQ(run(c.statement, prepared), c.code) << c.statement;
        EXPECT_EQ(prepared.errors.concat_errors(), c.message) << c.statement;
    }
}

// A duration of no width would make every bucket index a division by zero.
TEST(validate_group_by, a_zero_duration_is_refused)
{
    for (const char * group : {"0s", "WITH_START(AS RANGE, 0s)"}) {
        ast::parsed_select statement = test_support::parse_select(
            std::string{"SELECT $timestamp, sum(d) FROM t IN RANGE(2024-01-01, +1d) GROUP BY "} + group);
        prerequest prepared;
        EXPECT_EQ(run(statement, prepared, false), yvo_e_invalid_query) << group;
        EXPECT_EQ(prepared.errors.concat_errors(), "GROUP BY duration must be greater than 0.") << group;
    }
    // Whatever the parser lets through, a record built with a zero width too.
    ast::parsed_select statement = test_support::parse_select("SELECT $timestamp, sum(d) FROM t GROUP BY 1h");
    statement.group_by = {time::duration{}};
    prerequest prepared;
    EXPECT_EQ(run(statement, prepared, false), yvo_e_invalid_query);
    EXPECT_EQ(prepared.errors.concat_errors(), "GROUP BY duration must be greater than 0.");
}

TEST(validate_group_by, records_the_grouping)
{
    {
        prerequest prepared;
        ASSERT_EQ(run("SELECT $timestamp, sum(d) FROM t GROUP BY 1d", prepared), yvo_e_ok);
        EXPECT_EQ(prepared.group_duration, (time::duration{.days = 1}));
        EXPECT_TRUE(prepared.group_columns.empty());
        EXPECT_FALSE(prepared.group_by_timestamp);
    }
    {
        prerequest prepared;
        ASSERT_EQ(run("SELECT sum(d) FROM t GROUP BY $timestamp, $table", prepared), yvo_e_ok);
        EXPECT_EQ(prepared.group_duration, (time::duration{.nanoseconds = 1}));
        EXPECT_TRUE(prepared.group_by_timestamp);
        EXPECT_TRUE(prepared.group_by_table);
    }
    {
        // Present in u only: recorded for u alone.
        prerequest prepared;
        ASSERT_EQ(run("SELECT y, sum(d) FROM t, u GROUP BY y", prepared), yvo_e_ok);
        ASSERT_EQ(prepared.group_columns.size(), 1u);
        EXPECT_EQ(prepared.group_columns.at("u").at(0), "y");
    }
    {
        // Qualified by t, which lacks it, while u has it: accepted, recorded nowhere.
        prerequest prepared;
        ASSERT_EQ(run("SELECT y, sum(d) FROM t, u GROUP BY t.y", prepared), yvo_e_ok);
        EXPECT_TRUE(prepared.group_columns.empty());
    }
    {
        prerequest prepared;
        ASSERT_EQ(run("SELECT d, x, count(x) FROM t, u GROUP BY d, x", prepared), yvo_e_ok);
        EXPECT_EQ(prepared.group_columns.at("t"), (group_clause::key_columns{{0, "x"}, {1, "d"}}));
        EXPECT_EQ(prepared.group_columns.at("u"), (group_clause::key_columns{{1, "d"}}));
    }
}

TEST(validate_group_by, custom_starts_set_the_bucket_origin)
{
    {
        prerequest prepared;
        ASSERT_EQ(
            run("SELECT $timestamp, sum(d) FROM t GROUP BY WITH_DAY_START(23:59:59.999999999, 1d)", prepared),
            yvo_e_ok);
        EXPECT_EQ(prepared.range_start, (yvo::timespec{86'399, 999'999'999}));
        EXPECT_EQ(prepared.group_duration, (time::duration{.days = 1}));
    }
    {
        ast::parsed_select statement =
            test_support::parse_select("SELECT $timestamp, sum(d) FROM t GROUP BY WITH_DAY_START(06:00, 1d)");
        std::get<ast::duration_with_day_start>(statement.group_by.front()).start_time =
            time::duration_with_start::time_point{std::chrono::nanoseconds{86'400'000'000'000}};
        prerequest prepared;
        EXPECT_EQ(run(statement, prepared, false), yvo_e_invalid_query);
        EXPECT_EQ(prepared.errors.concat_errors(),
                  "GROUP BY with custom day start must specify valid time of day.");
    }
    {
        prerequest prepared;
        ASSERT_EQ(run("SELECT $timestamp, sum(d) FROM t IN RANGE(2024-01-01, +1d) GROUP BY WITH_START(AS "
                      "RANGE, 1h)",
                      prepared),
                  yvo_e_ok);
        EXPECT_EQ(prepared.range_start, (yvo::timespec{1'704'067'200, 0}));
        EXPECT_EQ(prepared.group_duration, (time::duration{.seconds = 3600}));
    }
}

TEST(validate_group_by, grouping_needs_a_table)
{
    const auto statement = test_support::parse_select("SELECT $table, count(x) FROM t GROUP BY $table");
    prerequest prepared;
    test_support::take_select_list(statement, prepared);
    EXPECT_EQ((validate_group_by{statement, prepared}.execute()), yvo_e_invalid_argument);
    EXPECT_EQ(prepared.errors.concat_errors(), "GROUP BY clause without tables is not allowed.");
    EXPECT_FALSE(prepared.group_by_table);
}

TEST(validate_group_by, interpolation_is_copied_only_when_grouping)
{
    ast::parsed_select statement = test_support::parse_select("SELECT $timestamp, sum(d) FROM t GROUP BY 1h");
    statement.interpolation = interpolation_spec{};
    prerequest grouped;
    ASSERT_EQ(run(statement, grouped, false), yvo_e_ok);
    EXPECT_TRUE(grouped.interpolation.has_value());

    statement.group_by.clear();
    statement.select_list.push_back(client_function{identifier{"x"}});
    statement.select_list.back().expression =
        make_unary(transformation_op{transformation_type::cumulative_sum}, identifier{"x"});
    prerequest plain;
    EXPECT_EQ(run(statement, plain, false), yvo_e_ok);
    EXPECT_FALSE(plain.interpolation.has_value());
}

} // namespace YVO_FILE_ID
