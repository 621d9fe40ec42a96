#include "query/prepare/schema_generator.hpp"

#include "language/parse/parse_query.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/runner/query_entry.hpp"

#include "query/support/expression_trees.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using namespace yvo::query::test_support;
using kernel::column_type;

constexpr std::uint64_t int64_null = 0x8000000000000000ULL;

struct cell_case
{
    yvo_query_result_value_type_t type;
    std::uint64_t first;
    std::uint64_t second;
};

struct one_node
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
};

ast::parsed_statement parsed(const std::string & text)
{
    ast::parsed_statement statement;
    std::string message;
    EXPECT_FALSE(parse_query(slice{std::string_view{text}}, statement, message)) << text << ": " << message;
    return statement;
}

std::vector<std::string> names_of(const row_results & rows)
{
    return {rows.column_names.begin(), rows.column_names.end()};
}

// The type row, cell by cell, as a reader sees it.
void expect_type_row(const row_results & rows, const std::vector<cell_case> & cells, const std::string & what)
{
    ASSERT_EQ(rows.rows.size(), 1u) << what;
    ASSERT_EQ(rows.column_names.size(), cells.size()) << what << ": one cell per name";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const yvo_point_result_t & cell = rows.rows.front()[i];
        EXPECT_EQ(cell.type, cells[i].type) << what << " cell " << i;
        EXPECT_EQ(cell.payload[0], cells[i].first) << what << " cell " << i;
        if (cell.type != yvo_query_result_none) {
            EXPECT_EQ(cell.payload[1], cells[i].second) << what << " cell " << i;
        }
    }
}

const cell_case string_cell{yvo_query_result_string, 0, 0};
const cell_case int64_cell{yvo_query_result_int64, int64_null, 0};
const cell_case double_cell{yvo_query_result_double, 0x7FF8000000000000ULL, 0};
const cell_case timestamp_cell{yvo_query_result_timestamp, int64_null, int64_null};
const cell_case blob_cell{yvo_query_result_blob, 0, 0};
const cell_case untyped_cell{yvo_query_result_none, 0, 0};

TEST(schema_generator, fixed_columns_need_no_preparation)
{
    struct fixed_case
    {
        ast::parsed_statement statement;
        std::vector<std::string> names;
        std::vector<cell_case> cells;
    };
    const std::vector<fixed_case> cases{
        {ast::parsed_analyze{},
         {"$table", "shard offset", "error count"},
         {string_cell, int64_cell, int64_cell}},
        {ast::parsed_repair_table{},
         {"$table", "count", "error count"},
         {string_cell, int64_cell, int64_cell}},
        {ast::parsed_trim{}, {"$table", "count", "bytes"}, {string_cell, int64_cell, int64_cell}},
        {ast::parsed_show_disk_usage{}, {"$table", "disk_usage"}, {string_cell, int64_cell}},
        {ast::parsed_show_grants{},
         {"$table", "uid", "privileges", "inherited privileges"},
         {string_cell, int64_cell, string_cell, int64_cell}},
        {ast::parsed_show_table{},
         {"$table", "column", "type", "no.", "shard size", "ttl", "symbol table", "has $timestamp"},
         {string_cell, string_cell, string_cell, int64_cell, int64_cell, int64_cell, string_cell,
          string_cell}},
        {ast::parsed_show_tables{}, {"$table"}, {string_cell}},
        {ast::parsed_show_user_properties{}, {"property", "value"}, {string_cell, string_cell}},
        {ast::parsed_show_users{},
         {"$node", "user name", "uid", "privileges", "super user", "disabled"},
         {string_cell, string_cell, int64_cell, string_cell, int64_cell, int64_cell}},
        {ast::parsed_orderbook{},
         {"$timestamp", "price", "amount", "side"},
         {timestamp_cell, double_cell, double_cell, string_cell}},
        {ast::parsed_slippage{},
         {"$timestamp", "price", "amount", "side"},
         {timestamp_cell, double_cell, double_cell, string_cell}},
    };
    one_node cluster;
    const std::size_t before = cluster.nodes.requests().size();
    for (const auto & c : cases) {
        schema_generator generator{*cluster.handle};
        EXPECT_EQ(describe_statement(generator, c.statement), yvo_e_ok) << c.names.front();
        EXPECT_EQ(names_of(generator.results), c.names);
        EXPECT_FALSE(generator.results.is_empty);
        expect_type_row(generator.results, c.cells, c.names.back());
    }
    EXPECT_EQ(cluster.nodes.requests().size(), before) << "nothing is prepared";
}

TEST(schema_generator, get_tags_names_a_column_after_each_source)
{
    one_node cluster;
    schema_generator generator{*cluster.handle};
    EXPECT_EQ(describe_statement(generator, parsed("GET TAGS FROM FIND(TAG='a'), t2 AS x, t3")), yvo_e_ok);
    EXPECT_EQ(names_of(generator.results), (std::vector<std::string>{"FIND(TAG='a')", "t2 AS x", "t3"}));
    expect_type_row(generator.results, {string_cell, string_cell, string_cell}, "GET TAGS");
}

// t (x INT64, d DOUBLE, s STRING) and, when asked, u (x DOUBLE, y BLOB).
struct prepared_select
{
    one_node cluster;
    schema_generator generator{*cluster.handle};

    explicit prepared_select(bool two_tables)
    {
        add("t", {{"x", column_type::int64}, {"d", column_type::double_}, {"s", column_type::string}});
        if (two_tables) add("u", {{"x", column_type::double_}, {"y", column_type::blob}});
    }

    void add(const char * name, std::vector<std::pair<std::string, column_type>> columns)
    {
        auto & tables = generator.prerequest.tables;
        merge_table(tables, make_alias(name), table_origin::from, make_alias(name));
        std::uint64_t index = 0;
        for (const auto & [column, type] : columns)
            tables.at(make_alias(name))
                .table_columns.columns.emplace(column, kernel::column_info{type, index++, {}});
    }

    // An item placed at the next output position (or hidden, unplaced).
    void item(expression tree, std::string name, bool hidden = false)
    {
        auto & p = generator.prerequest;
        p.client_functions.emplace_back(std::move(tree), std::string{}, name);
        if (hidden)
            p.client_functions.back().hidden = true;
        else
            p.client_functions.back().column_index = p.names.size();
        p.names.push_back(std::move(name));
    }
};

TEST(schema_generator, every_name_gets_a_cell_and_untyped_ones_are_of_no_type)
{
    prepared_select select{false};
    select.item(agg(aggregation_type::arithmetic_mean, col("x")), "arithmetic_mean(x)");
    select.item(agg(aggregation_type::median, col("x")), "median(x)");
    select.item(col("zz"), "zz");
    select.item(col("s"), "s", true);
    select.item(identifier{"$timestamp"}, "$timestamp");
    select.item(null_value{}, "NULL");
    select.item(agg(aggregation_type::array_accum, col("d")), "array_accum(d)");
    row_results rows;
    ASSERT_EQ(select.generator.generate_column_types(rows), yvo_e_ok);
    rows.column_names.assign(select.generator.prerequest.names.begin(),
                             select.generator.prerequest.names.end());
    // The hidden item's name keeps its place without a type.
    expect_type_row(
        rows,
        {int64_cell, double_cell, untyped_cell, untyped_cell, timestamp_cell, untyped_cell, untyped_cell},
        "mixed select");
}

TEST(schema_generator, an_unqualified_column_of_two_tables_is_ambiguous)
{
    prepared_select select{true};
    select.item(make_binary(plus{}, col("x"), col("d")), "x + d");
    row_results rows;
    EXPECT_EQ(select.generator.generate_column_types(rows), yvo_e_invalid_argument);
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_EQ(select.generator.prerequest.errors.concat_errors(),
              "Column 'x' is ambiguous: exists in tables [t, u]. Please qualify the column.");

    prepared_select qualified{true};
    qualified.item(make_binary(plus{}, identifier{"t", "x"}, col("d")), "t.x + d");
    qualified.item(identifier{"$timestamp"}, "$timestamp");
    qualified.item(identifier{"$table"}, "$table");
    // Both tables give x a type; the last in the map's order (u, double) wins.
    qualified.item(identifier{"u", "x"}, "u.x");
    row_results typed;
    ASSERT_EQ(qualified.generator.generate_column_types(typed), yvo_e_ok);
    typed.column_names.assign(qualified.generator.prerequest.names.begin(),
                              qualified.generator.prerequest.names.end());
    expect_type_row(typed, {double_cell, timestamp_cell, string_cell, double_cell}, "qualified");
    EXPECT_TRUE(qualified.generator.prerequest.errors.messages.empty());
}

TEST(schema_generator, a_statement_without_columns_and_a_statement_not_built)
{
    one_node cluster;
    schema_generator create{*cluster.handle};
    EXPECT_EQ(describe_statement(create, parsed("CREATE TABLE nt (a INT64)")), yvo_e_ok);
    EXPECT_TRUE(create.results.is_empty);
    EXPECT_TRUE(create.results.column_names.empty());
    EXPECT_TRUE(create.results.rows.empty());
    EXPECT_EQ(make_api_result(std::move(create.results)), nullptr) << "no table without a message";

    schema_generator refused{*cluster.handle};
    EXPECT_EQ(describe_statement(refused, parsed("CREATE TABLE nt (a INT64, a DOUBLE)")),
              yvo_e_invalid_query);
    EXPECT_TRUE(refused.results.is_empty);
    EXPECT_FALSE(refused.results.message.empty());
    EXPECT_EQ(refused.results.message, refused.prerequest.errors.concat_errors());

    // A SELECT is prepared first: its missing table refuses it there.
    schema_generator select{*cluster.handle};
    EXPECT_EQ(describe_statement(select, parsed("SELECT x FROM t")), yvo_e_alias_not_found);
    EXPECT_TRUE(select.results.is_empty);
    EXPECT_EQ(select.results.message, select.prerequest.errors.concat_errors());
    EXPECT_FALSE(select.results.message.empty());
}

TEST(parse_and_validate_query, publishes_the_description)
{
    one_node cluster;
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(parse_and_validate_query(*cluster.handle, slice{std::string_view{"SHOW TABLES"}}, &result),
              yvo_e_ok);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->column_count, 1u);
    EXPECT_EQ(std::string(result->column_names[0].data, result->column_names[0].length), "$table");
    ASSERT_EQ(result->row_count, 1u);
    EXPECT_EQ(result->rows[0][0].type, yvo_query_result_string);
    EXPECT_EQ(result->rows[0][0].payload[0], 0u);
    EXPECT_EQ(result->rows[0][0].payload[1], 0u);
    EXPECT_EQ(result->error_message.length, 0u);
    cluster.handle->objects().release(result);

    result = reinterpret_cast<yvo_query_result_t *>(&result);
    EXPECT_EQ(parse_and_validate_query(*cluster.handle, slice{std::string_view{"CREATE TABLE nt (a INT64)"}},
                                       &result),
              yvo_e_ok);
    EXPECT_EQ(result, nullptr);
}

} // namespace YVO_FILE_ID
