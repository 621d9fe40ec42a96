#include "query/statement/data_requests.hpp"
#include "query/statement/select_requests.hpp"

#include "language/parse/default_time_ranges.hpp"
#include "language/parse/parse_query.hpp"
#include "network/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename Statement> Statement parsed(std::string_view text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(slice{text}, statement, message)) << message;
    return std::get<Statement>(statement);
}

// Registers a table with its columns (each an int64 at its position) and
// flags.
void add_table(prerequest & prepared, const std::string & name, std::vector<std::string> columns,
               std::uint64_t flags)
{
    ast::table_info info;
    for (std::size_t i = 0; i < columns.size(); ++i)
        info.columns.emplace(columns[i], kernel::column_info{kernel::column_type::int64, i, std::nullopt});
    info.flags = flags;
    prepared.tables.emplace(make_alias(name), table_info{table_origin::from, make_alias(name), info});
}

constexpr std::uint64_t general = 0;
constexpr std::uint64_t timed = kernel::ts_table_flag_plain;

TEST(insert_request, checks_rows_table_and_columns_in_order)
{
    const struct
    {
        const char * what;
        const char * text;
        std::uint64_t flags;
        yvo_error_t code;
        std::vector<std::string> messages;
    } cases[] = {
        {"a column the table lacks",
         "INSERT INTO t ($timestamp, zz) VALUES (2021-01-01, 1)",
         timed,
         yvo_e_column_not_found,
         {"Could not find column 'zz'."}},
        {"$timestamp of a general table",
         "INSERT INTO t ($timestamp, a) VALUES (2021-01-01, 1)",
         general,
         yvo_e_column_not_found,
         {"Could not find column '$timestamp'."}},
        {"a table not prepared",
         "INSERT INTO nosuch ($timestamp, a) VALUES (2021-01-01, 1)",
         timed,
         yvo_e_alias_not_found,
         {}},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        add_table(prepared, "t", {"a", "b"}, c.flags);
        error_trace trace;
        insert_request request;
        EXPECT_EQ(request.initialize(parsed<ast::parsed_insert_table>(c.text), prepared, trace), c.code)
            << c.what;
        EXPECT_EQ(trace.messages, c.messages) << c.what;
    }
}

TEST(insert_request, records_positions_types_and_value_columns)
{
    prerequest prepared;
    add_table(prepared, "t", {"a", "b"}, timed);
    error_trace trace;
    const auto statement = parsed<ast::parsed_insert_table>(
        "INSERT INTO t (a, $timestamp, b, $table) VALUES (1, 2021-01-01, 2, 't'), "
        "(3, 2021-01-02, 4, 't')");
    insert_request request;
    ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
    EXPECT_EQ(request.timestamp_position, 1u);
    EXPECT_EQ(request.table_position, 3u);
    EXPECT_TRUE(request.timestamped);
    ASSERT_EQ(request.columns.size(), 2u);
    EXPECT_STREQ(request.columns[0].column, "a");
    EXPECT_STREQ(request.columns[1].column, "b");
    EXPECT_STREQ(request.columns[1].table, "t");
    EXPECT_EQ(request.columns[1].row_count, 2u);
    EXPECT_EQ(request.column_types,
              (scalable_vector<kernel::column_type>{kernel::column_type::int64, kernel::column_type::int64}));
    EXPECT_EQ(request.rows, &statement.rows);

    // A general table takes value columns only.
    prerequest general_table;
    add_table(general_table, "g", {"a"}, general);
    insert_request plain;
    ASSERT_EQ(plain.initialize(parsed<ast::parsed_insert_table>("INSERT INTO g (a) VALUES (1)"),
                               general_table, trace),
              yvo_e_ok);
    EXPECT_FALSE(plain.timestamped);
    EXPECT_EQ(plain.timestamp_position, no_position);
}

TEST(insert_request, without_rows_fails_before_looking_for_the_table)
{
    prerequest prepared;
    error_trace trace;
    ast::parsed_insert_table statement;
    statement.table_name = "nosuch";
    statement.columns = {"a"};
    insert_request request;
    EXPECT_EQ(request.initialize(statement, prepared, trace), yvo_e_invalid_argument);
    EXPECT_TRUE(trace.messages.empty());
}

TEST(put_request, copies_name_type_and_value)
{
    prerequest prepared;
    error_trace trace;
    put_request text;
    EXPECT_EQ(text.initialize(parsed<ast::parsed_put>("PUT STRING s 'v'"), prepared, trace), yvo_e_ok);
    EXPECT_EQ(text.alias, "s");
    EXPECT_EQ(text.entry_type, kernel::entry_type::string);
    EXPECT_EQ(text.value, point_value{std::string{"v"}});
    put_request number;
    EXPECT_EQ(number.initialize(parsed<ast::parsed_put>("PUT INT64 n -7"), prepared, trace), yvo_e_ok);
    EXPECT_EQ(number.value, point_value{std::int64_t{-7}});
}

TEST(select_request, a_time_range_over_a_general_table_is_not_implemented)
{
    const time::interval all_time = default_time_ranges().ranges.front();
    const time::interval some_day{{1'609'459'200, 0}, {1'609'545'600, 0}};
    const struct
    {
        const char * what;
        const char * text;
        std::vector<time::interval> ranges;
        std::vector<std::uint64_t> flags;
        yvo_error_t code;
        // The general table the refusal names; none for no refusal.
        const char * refused = nullptr;
    } cases[] = {
        {"all time over a general table", "SELECT a FROM g", {all_time}, {general}, yvo_e_ok},
        {"a range over general then timed",
         "SELECT a FROM g",
         {some_day},
         {general, timed},
         yvo_e_not_implemented,
         "t0"},
        {"a range over timed then general",
         "SELECT a FROM g",
         {some_day},
         {timed, general},
         yvo_e_not_implemented,
         "t1"},
        {"two ranges covering all time",
         "SELECT a FROM g",
         {{all_time.begin, some_day.end}, {some_day.end, all_time.end}},
         {general},
         yvo_e_not_implemented,
         "t0"},
        {"a range over timed tables",
         "SELECT a FROM g",
         {some_day},
         {timed, kernel::ts_table_flag_aggregated},
         yvo_e_ok},
        {"ASOF JOIN over a general table",
         "SELECT a FROM g LEFT ASOF JOIN h",
         {some_day},
         {general},
         yvo_e_ok},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        for (std::size_t i = 0; i < c.flags.size(); ++i)
            add_table(prepared, "t" + std::to_string(i), {"a"}, c.flags[i]);
        prepared.ranges.assign(c.ranges.begin(), c.ranges.end());
        error_trace trace;
        select_request request;
        EXPECT_EQ(request.initialize(parsed<ast::parsed_select>(c.text), prepared, trace), c.code) << c.what;
        if (c.refused == nullptr)
            EXPECT_TRUE(trace.messages.empty()) << c.what;
        else
            EXPECT_EQ(trace.messages,
                      (std::vector<std::string>{
                          "Table '" + std::string{c.refused} +
                          "' has no $timestamp column: a statement that reads it reads all of its "
                          "rows, without a time range (IN). Leave out IN, or read tables with a "
                          "$timestamp column."}))
                << c.what;
        EXPECT_EQ(request.tables, &prepared.tables) << c.what;
        EXPECT_EQ(request.where != nullptr, c.code == yvo_e_ok) << c.what << ": conditions only once checked";
    }
}

TEST(select_request, copies_the_small_settings_and_refers_to_the_rest)
{
    prerequest prepared;
    prepared.where_evaluation = evaluation_type::always_false;
    prepared.restrict_to.restriction = kernel::restriction_type::max;
    prepared.restrict_to.column = identifier{"x"};
    prepared.ranges.push_back(default_time_ranges().ranges.front());
    error_trace trace;
    const auto statement = parsed<ast::parsed_select>("SELECT a FROM t LIMIT 5 OFFSET 2");
    select_request request;
    ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
    EXPECT_EQ(request.max_rows, 5u);
    EXPECT_EQ(request.skipped_rows, 2u);
    EXPECT_EQ(request.where_evaluation, evaluation_type::always_false);
    EXPECT_EQ(request.prewhere_evaluation, evaluation_type::unclassified);
    EXPECT_EQ(request.restrict_to, prepared.restrict_to);
    EXPECT_NE(&request.restrict_to, &prepared.restrict_to) << "an owned copy";
    EXPECT_EQ(request.transaction, &prepared.token);
    EXPECT_EQ(request.ranges, &prepared.ranges);
    EXPECT_EQ(request.where, &prepared.where);
    EXPECT_EQ(request.lookback, &statement.from.lookback);

    // INSERT ... SELECT keeps its target whatever its SELECT gives.
    prerequest timed_range;
    add_table(timed_range, "g", {"a"}, general);
    timed_range.ranges.push_back({{1, 0}, {2, 0}});
    insert_select_request insert;
    EXPECT_EQ(insert.initialize(parsed<ast::parsed_insert_table>("INSERT INTO target SELECT a FROM g"),
                                timed_range, trace),
              yvo_e_not_implemented);
    EXPECT_EQ(insert.target, "target");
}

TEST(copy_select_request, lists_plain_columns_and_prints_the_source)
{
    prerequest prepared;
    error_trace trace;
    const auto statement =
        parsed<ast::parsed_copy_select>("COPY (SELECT a, max(b), c FROM s.t) INTO '/tmp/x.csv' FORMAT CSV");
    copy_select_request request;
    ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
    EXPECT_EQ(request.source, "s.t");
    ASSERT_EQ(request.column_names.size(), 2u);
    EXPECT_STREQ(request.column_names[0], "a");
    EXPECT_STREQ(request.column_names[1], "c");
    EXPECT_EQ(request.path, "/tmp/x.csv");
    EXPECT_EQ(request.format, &statement.format_args);
    EXPECT_TRUE(request.overwrite);

    copy_select_request bare;
    ASSERT_EQ(bare.initialize(parsed<ast::parsed_copy_select>("COPY (SELECT a FROM t) INTO 'p' FORMAT CSV"),
                              prepared, trace),
              yvo_e_ok);
    EXPECT_EQ(bare.source, "t");
}

} // namespace YVO_FILE_ID
