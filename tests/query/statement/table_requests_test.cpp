#include "query/statement/definition_requests.hpp"
#include "query/statement/maintenance_requests.hpp"

#include "language/parse/default_time_ranges.hpp"
#include "language/parse/parse_query.hpp"

#include <gtest/gtest.h>

#include <limits>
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

void add_table(prerequest & prepared, const std::string & name, std::uint64_t flags)
{
    ast::table_info info;
    info.columns.emplace("a", kernel::column_info{kernel::column_type::int64, 0, std::nullopt});
    info.flags = flags;
    prepared.tables.emplace(make_alias(name), table_info{table_origin::from, make_alias(name), info});
}

constexpr std::uint64_t general = 0;
constexpr std::uint64_t timed = kernel::ts_table_flag_plain;

time::interval_list ranges_of(std::initializer_list<time::interval> items)
{
    return time::interval_list(items);
}

TEST(delete_request, all_time_only_for_general_tables)
{
    const auto statement = parsed<ast::parsed_delete>("DELETE FROM t");
    const struct
    {
        const char * what;
        std::vector<std::uint64_t> flags;
        time::interval_list ranges;
    } cases[] = {
        {"indexed", {timed}, {}},
        {"general", {general}, ranges_of({all_time_interval()})},
        {"a mix", {timed, general}, ranges_of({all_time_interval()})},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        for (std::size_t i = 0; i < c.flags.size(); ++i)
            add_table(prepared, "t" + std::to_string(i), c.flags[i]);
        prepared.where_evaluation = evaluation_type::always_true;
        error_trace trace;
        delete_request request;
        ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok) << c.what;
        EXPECT_EQ(request.ranges, c.ranges) << c.what;
        EXPECT_EQ(request.tables, &prepared.tables);
        EXPECT_EQ(request.transaction, &prepared.token);
        EXPECT_EQ(request.duplicate.mode, &prepared.duplicate_mode);
    }
    EXPECT_EQ(all_time_interval(), (time::interval{{0, 0}, {95'617'584'000, 0}}));
}

TEST(delete_request, where_duplicate_takes_no_other_condition)
{
    const auto statement = parsed<ast::parsed_delete>("DELETE FROM t");
    const struct
    {
        duplicate_type mode;
        evaluation_type where;
        yvo_error_t code;
    } cases[] = {
        {duplicate_type::listed, evaluation_type::always_true, yvo_e_ok},
        {duplicate_type::none, evaluation_type::evaluate, yvo_e_ok},
        {duplicate_type::bare, evaluation_type::evaluate, yvo_e_invalid_query},
        {duplicate_type::listed, evaluation_type::always_false, yvo_e_invalid_query},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        add_table(prepared, "t", timed);
        prepared.ranges = ranges_of({{{5, 0}, {6, 0}}});
        prepared.duplicate_mode = c.mode;
        prepared.where_evaluation = c.where;
        error_trace trace;
        delete_request request;
        EXPECT_EQ(request.initialize(statement, prepared, trace), c.code);
        EXPECT_TRUE(trace.messages.empty());
        // Filled in both cases.
        EXPECT_EQ(request.ranges, prepared.ranges);
        EXPECT_EQ(request.where, &prepared.where);
        EXPECT_EQ(request.where_evaluation, c.where);
    }
}

TEST(repair_request, index_mode_refuses_time_ranges)
{
    const struct
    {
        const char * text;
        repair_kind kind;
        yvo_error_t code;
    } cases[] = {
        {"REPAIR TABLE t", repair_kind::index, yvo_e_ok},
        {"REPAIR TABLE t IN RANGE(2020-01-01, +1d)", repair_kind::table, yvo_e_ok},
        {"REPAIR TABLE t IN RANGE(2020-01-01, +1d)", repair_kind::index, yvo_e_invalid_query},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        add_table(prepared, "t", timed);
        prepared.ranges = ranges_of({{{7, 0}, {8, 0}}});
        error_trace trace;
        repair_request request;
        auto statement = parsed<ast::parsed_repair_table>(c.text);
        statement.kind = c.kind;
        ASSERT_EQ(request.initialize(statement, prepared, trace), c.code) << c.text;
        if (c.code == yvo_e_ok) {
            EXPECT_TRUE(trace.messages.empty());
            EXPECT_EQ(request.ranges, prepared.ranges);
            EXPECT_EQ(request.mode, statement.kind);
            EXPECT_EQ(request.tables, &prepared.tables);
        } else {
            EXPECT_EQ(trace.messages,
                      std::vector<std::string>{"REPAIR TABLE in INDEX mode does not support time ranges."});
            EXPECT_EQ(request.tables, nullptr);
            EXPECT_TRUE(request.ranges.empty());
        }
    }
}

TEST(maintenance_requests, copy_their_statement)
{
    prerequest prepared;
    add_table(prepared, "t", timed);
    error_trace trace;

    const auto trim = parsed<ast::parsed_trim>("TRIM TABLE t IN RANGE(1970-01-01T00:00:10, +10s)");
    trim_request trimmed;
    ASSERT_EQ(trimmed.initialize(trim, prepared, trace), yvo_e_ok);
    EXPECT_EQ(trimmed.ranges, ranges_of({{{10, 0}, {20, 0}}}));

    const auto analyze = parsed<ast::parsed_analyze>("ANALYZE * FROM t");
    analyze_request analysed;
    ASSERT_EQ(analysed.initialize(analyze, prepared, trace), yvo_e_ok);
    EXPECT_EQ(analysed.statement, &analyze);
    EXPECT_EQ(analysed.ranges, default_time_ranges().ranges);

    const auto update = parsed<ast::parsed_update>("UPDATE t SET a = 1");
    update_request updated;
    ASSERT_EQ(updated.initialize(update, prepared, trace), yvo_e_ok);
    EXPECT_EQ(updated.assignments, &update.assignments);
    EXPECT_EQ(updated.where, &prepared.where);

    const auto drop = parsed<ast::parsed_drop_table>("DROP TABLE IF EXISTS t");
    drop_request dropped;
    ASSERT_EQ(dropped.initialize(drop, prepared, trace), yvo_e_ok);
    EXPECT_TRUE(dropped.if_exists);

    const auto nuke = parsed<ast::parsed_nuke>("NUKE BUCKET WITH OFFSET -360 FROM TABLE trades");
    nuke_request nuked;
    ASSERT_EQ(nuked.initialize(nuke, prepared, trace), yvo_e_ok);
    EXPECT_EQ(nuked.bucket, "");
    EXPECT_EQ(nuked.table, "trades");
    EXPECT_EQ(nuked.offset, -360);
    const auto by_id = parsed<ast::parsed_nuke>("NUKE BUCKET WITH ID 'b'");
    ASSERT_EQ(nuked.initialize(by_id, prepared, trace), yvo_e_ok);
    EXPECT_EQ(nuked.bucket, "b");
    EXPECT_TRUE(trace.messages.empty());
}

std::string_view text_of(boost::asio::const_buffer bytes)
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

TEST(create_request, general_table_and_flags)
{
    {
        prerequest prepared;
        error_trace trace;
        const auto statement = parsed<ast::parsed_create_table>(
            "CREATE TABLE t (a INT64) SHARD_SIZE = 1h WITH TAGS = ['x', 'y']");
        create_request request;
        ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
        EXPECT_EQ(request.table_flags, kernel::ts_table_flag_no_timestamp);
        EXPECT_EQ(request.shard_size, std::numeric_limits<std::int64_t>::max());
        EXPECT_FALSE(request.has_timestamp_column);
        ASSERT_EQ(request.tags.size(), 2u);
        EXPECT_EQ(request.tags[1].name, "y");
        EXPECT_EQ(request.table.name, "t");
        EXPECT_EQ(request.table.id, make_alias("t").id);
        ASSERT_EQ(request.columns.size(), 1u);
        EXPECT_EQ(text_of(request.columns[0].name), std::string_view("a\0", 2));
    }
    {
        prerequest prepared;
        error_trace trace;
        const auto statement = parsed<ast::parsed_create_table>(
            "CREATE TABLE t ($timestamp TIMESTAMP, a INT64) SHARD_SIZE = 1h TTL 2d");
        create_request request;
        ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
        EXPECT_EQ(request.table_flags, kernel::ts_table_flag_plain);
        EXPECT_EQ(request.shard_size, 3'600'000);
        EXPECT_EQ(request.ttl, 172'800);
        EXPECT_TRUE(request.has_timestamp_column);
        EXPECT_EQ(request.columns.size(), 1u);
    }
    {
        prerequest prepared;
        error_trace trace;
        const auto statement = parsed<ast::parsed_create_table>("CREATE TABLE t AS SELECT a FROM u");
        create_request request;
        EXPECT_EQ(request.initialize(statement, prepared, trace), yvo_e_invalid_argument);
        EXPECT_TRUE(trace.messages.empty());
        create_select_request from_select;
        ASSERT_EQ(from_select.initialize(statement, prepared, trace), yvo_e_ok);
        EXPECT_EQ(from_select.source_select, &*statement.select);
        EXPECT_EQ(from_select.shard_size, statement.shard_size);
    }
}

TEST(alter_request, refused_columns_stop_before_renamings)
{
    prerequest prepared;
    error_trace trace;
    ast::parsed_alter_table statement;
    statement.columns_to_add.push_back({"..bad", kernel::column_type::int64, std::nullopt});
    statement.column_renamings.push_back({"a", "b"});
    alter_request request;
    EXPECT_NE(request.initialize(statement, prepared, trace), yvo_e_ok);
    EXPECT_TRUE(request.renamings.empty());
    EXPECT_FALSE(prepared.errors.messages.empty());

    statement.columns_to_add.clear();
    statement.columns_to_drop = {"c"};
    statement.ttl = 30;
    prerequest fine;
    alter_request renamed;
    ASSERT_EQ(renamed.initialize(statement, fine, trace), yvo_e_ok);
    ASSERT_EQ(renamed.renamings.size(), 1u);
    EXPECT_EQ(text_of(renamed.renamings[0].new_name), std::string_view("b\0", 2));
    EXPECT_EQ(renamed.drop_columns, &statement.columns_to_drop);
    EXPECT_EQ(renamed.ttl, 30);
}

expression column_of(std::string name)
{
    return expression{identifier{std::move(name)}};
}

expression aggregate(aggregation_type type, std::string name)
{
    return make_unary(aggregation_op{type}, column_of(std::move(name)));
}

TEST(create_aggregated_table_request, records_per_item)
{
    using enum aggregation_type;
    ast::parsed_create_aggregated_table statement;
    statement.table_name = "agg";
    statement.columns = {{"price", kernel::column_type::double_, std::nullopt},
                         {"sym", kernel::column_type::symbol, std::string{"syms"}},
                         {"n", kernel::column_type::int64, std::nullopt}};
    statement.watermark = 60;
    statement.ttl = 0;
    statement.window.partition_columns = {"sym", "nothing"};
    statement.window.window_size = std::uint64_t{10};
    statement.window.hop_size = std::uint64_t{5};
    statement.functions = {{column_of("$timestamp"), ""},          {aggregate(max, "price"), "p"},
                           {aggregate(count, "price"), "c"},       {column_of("sym"), ""},
                           {aggregate(first_timestamp, "n"), "f"}, {aggregate(sample_stddev, "n"), "d"}};
    prerequest prepared;
    error_trace trace;
    create_aggregated_table_request request;
    ASSERT_EQ(request.initialize(statement, prepared, trace), yvo_e_ok);
    EXPECT_EQ(request.watermark, 60'000'000'000);
    EXPECT_EQ(request.ttl, 0);
    ASSERT_EQ(request.functions.size(), 5u);
    const struct
    {
        std::string_view name;
        std::uint8_t result_type;
        std::string_view symbol_table;
        aggregation_type aggregation;
        std::uint64_t column_position;
    } expected[] = {{"p", 0, "", max, 0},
                    {"c", 2, "", count, 0},
                    {"sym", 5, "syms", none, 1},
                    {"f", 3, "", first_timestamp, 2},
                    {"d", 0, "", sample_stddev, 2}};
    for (std::size_t i = 0; i < request.functions.size(); ++i) {
        const aggregated_function & record = request.functions[i];
        EXPECT_EQ(record.name, expected[i].name) << i;
        EXPECT_EQ(record.result_type, expected[i].result_type) << i;
        EXPECT_EQ(record.ordinal, i);
        EXPECT_EQ(record.symbol_table, expected[i].symbol_table) << i;
        EXPECT_EQ(record.aggregation, expected[i].aggregation) << i;
        EXPECT_EQ(record.column_position, expected[i].column_position) << i;
    }
    EXPECT_EQ(request.partition_positions, (scalable_vector<std::uint64_t>{1}));
    EXPECT_EQ(std::get<std::uint64_t>(request.window_size), 10u);
}

TEST(create_aggregated_table_request, result_types)
{
    using enum aggregation_type;
    EXPECT_EQ(aggregated_result_type(sum, kernel::column_type::int64), 2);
    EXPECT_EQ(aggregated_result_type(median, kernel::column_type::int64), 0);
    EXPECT_EQ(aggregated_result_type(row_number, kernel::column_type::blob), 2);
    EXPECT_EQ(aggregated_result_type(abs_max_timestamp, kernel::column_type::double_), 3);
    EXPECT_EQ(aggregated_result_type(array_accum, kernel::column_type::double_), 255);
    EXPECT_EQ(aggregated_result_type(static_cast<aggregation_type>(25), kernel::column_type::double_), 255);
}

TEST(create_aggregated_table_request, refuses_what_it_cannot_store)
{
    ast::parsed_create_aggregated_table statement;
    statement.columns = {{"a", kernel::column_type::double_, std::nullopt}};
    statement.functions = {{expression{std::int64_t{3}}, "k"}};
    prerequest prepared;
    error_trace trace;
    create_aggregated_table_request request;
    EXPECT_EQ(request.initialize(statement, prepared, trace), yvo_e_invalid_query);
    EXPECT_EQ(trace.messages, std::vector<std::string>{"Cannot store aggregated table item '3'."});

    statement.functions = {{make_unary(aggregation_op{aggregation_type::sum}, column_of("a")), ""}};
    error_trace unnamed;
    EXPECT_EQ(request.initialize(statement, prepared, unnamed), yvo_e_invalid_query);
}

} // namespace YVO_FILE_ID
