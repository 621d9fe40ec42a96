#include "query/prepare/validate_create_aggregated_table.hpp"
#include "query/prepare/validate_update.hpp"
#include "query/prepare/validate_where_duplicate.hpp"
#include "query/prepare/validate_window.hpp"

#include "language/parse/parse_query.hpp"
#include "language/parse/reserved.hpp"
#include "network/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

struct column
{
    std::string name;
    kernel::column_type type = kernel::column_type::int64;
};

// A table under its name, aliased as `alias` when given; column i gets
// index i.
void add_table(prerequest & prepared, const std::string & name, std::vector<column> columns,
               const std::string & alias = {})
{
    ast::table_info info;
    for (std::size_t i = 0; i < columns.size(); ++i)
        info.columns.emplace(columns[i].name, kernel::column_info{columns[i].type, i, std::nullopt});
    info.flags = kernel::ts_table_flag_plain;
    prepared.tables.emplace(make_alias(name),
                            table_info{table_origin::from, make_alias(alias.empty() ? name : alias), info});
}

struct outcome
{
    yvo_error_t code;
    std::vector<std::string> messages;
    friend bool operator==(const outcome &, const outcome &) = default;
};

void PrintTo(const outcome & value, std::ostream * out)
{
    *out << std::hex << value.code << std::dec;
    for (const auto & message : value.messages)
        *out << " \"" << message << '"';
}

outcome update_outcome(prerequest & prepared, std::string_view text)
{
    const auto statement = parsed<ast::parsed_update>(text);
    const yvo_error_t code = validate_update{statement, prepared}.execute();
    return {code, prepared.errors.messages};
}

TEST(validate_update, assignments_against_one_table)
{
    const struct
    {
        const char * text;
        outcome expected;
    } cases[] = {
        {"UPDATE t SET x = 'text'", {yvo_e_ok, {}}},
        {"UPDATE t SET x = y + 1", {yvo_e_ok, {}}},
        {"UPDATE t SET x = -y * 2.5", {yvo_e_ok, {}}},
        // A computed value of another kind than its column's, as a literal's.
        {"UPDATE t SET x = -y * 2 || 'a'",
         {yvo_e_invalid_query,
          {"Column 'x' of type DOUBLE can only accept numbers.", "The value ((-y*2)||'a') gives a string.",
           "Could not update table 't'."}}},
        {"UPDATE t SET y = y * 1.5",
         {yvo_e_invalid_query,
          {"Column 'y' of type INT64 can only accept integers.", "The value (y*1.500000) gives a double.",
           "Could not update table 't'."}}},
        {"UPDATE t SET x = x || 1",
         {yvo_e_invalid_query,
          {"Column 'x' of type DOUBLE can only accept numbers.",
           "The value (x||1) gives no value: || takes strings and integers, not a double and an integer.",
           "Could not update table 't'."}}},
        {"UPDATE t SET t.x = t.y", {yvo_e_ok, {}}},
        {"UPDATE t SET x = NULL", {yvo_e_ok, {}}},
        {"UPDATE t SET $timestamp = 1",
         {yvo_e_invalid_query, {"Invalid use of qualified column '$timestamp'."}}},
        {"UPDATE t SET x = z", {yvo_e_column_not_found, {"Cannot find column 'z' in table 't'."}}},
        {"UPDATE t SET x = y + z", {yvo_e_column_not_found, {"Cannot find column 'z' in table 't'."}}},
        {"UPDATE t SET t.x = u.y", {yvo_e_invalid_query, {"Got invalid identifier 'u.y' for column x."}}},
        {"UPDATE t SET x = $timestamp",
         {yvo_e_invalid_query, {"Got unsupported reserved identifier '$timestamp' for column x."}}},
        {"UPDATE t SET x = (y > 1)", {yvo_e_invalid_query, {"Got unsupported operation '(y>1)'."}}},
        {"UPDATE t SET x = (y = 1 AND y = 2)",
         {yvo_e_invalid_query, {"Got unsupported operation '((y=1) and (y=2))'."}}},
        {"UPDATE t SET x = max(y)",
         {yvo_e_invalid_query, {"Got unsupported function 'max(y)' for column x."}}},
        {"UPDATE t SET zz = 1", {yvo_e_column_not_found, {"Could not find column 'zz'."}}},
        {"UPDATE t SET u.x = 1",
         {yvo_e_alias_not_found, {"Could not find table 'u' (looking for qualified column 'x')."}}},
        {"UPDATE t SET t.zz = 1", {yvo_e_column_not_found, {"Could not find column 'zz' in table 't'."}}},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        add_table(prepared, "t", {{"x", kernel::column_type::double_}, {"y"}});
        EXPECT_EQ(update_outcome(prepared, c.text), c.expected) << c.text;
    }
}

TEST(validate_update, unqualified_column_over_several_tables)
{
    {
        // Only t2 has x: the value is checked against t2 alone.
        prerequest prepared;
        add_table(prepared, "t1", {{"a"}});
        add_table(prepared, "t2", {{"x"}, {"y"}});
        EXPECT_EQ(update_outcome(prepared, "UPDATE t1, t2 SET x = y"), (outcome{yvo_e_ok, {}}));
    }
    {
        prerequest prepared;
        add_table(prepared, "t1", {{"x", kernel::column_type::double_}});
        add_table(prepared, "t2", {{"x", kernel::column_type::int64}});
        EXPECT_EQ(update_outcome(prepared, "UPDATE t1, t2 SET x = 1"),
                  (outcome{yvo_e_incompatible_type, {"Incompatible type for column 'x'."}}));
    }
    {
        // The value's column must exist in every table that has the target.
        prerequest prepared;
        add_table(prepared, "t1", {{"x"}, {"y"}});
        add_table(prepared, "t2", {{"x"}});
        EXPECT_EQ(update_outcome(prepared, "UPDATE t1, t2 SET x = y"),
                  (outcome{yvo_e_column_not_found, {"Cannot find column 'y' in table 't2'."}}));
    }
    {
        prerequest prepared;
        add_table(prepared, "t", {{"x"}});
        EXPECT_EQ(update_outcome(prepared, "UPDATE t SET x = 1, x = 2"), (outcome{yvo_e_ok, {}}));
    }
}

outcome duplicate_outcome(prerequest & prepared, ast::parsed_where_duplicate clause)
{
    const yvo_error_t code = validate_where_duplicate{clause, prepared}.execute();
    return {code, prepared.errors.messages};
}

using by_index = group_clause::key_columns;

TEST(validate_where_duplicate, listed_columns)
{
    using enum duplicate_type;
    const struct
    {
        const char * what;
        std::vector<std::string> columns;
        outcome expected;
    } cases[] = {
        {"no timestamp",
         {"a", "b"},
         {yvo_e_invalid_query, {"WHERE DUPLICATE doesn't include '$timestamp' special column."}}},
        {"repeated",
         {"$timestamp", "a", "a"},
         {yvo_e_invalid_query, {"WHERE DUPLICATE column 'a' appears multiple times."}}},
        {"missing in the second table",
         {"$timestamp", "b"},
         {yvo_e_column_not_found, {"WHERE DUPLICATE column 'b' is not present in table 'u'."}}},
        {"missing before repeated",
         {"$timestamp", "zz", "zz"},
         {yvo_e_column_not_found, {"WHERE DUPLICATE column 'zz' is not present in table 't'."}}},
        {"$table is an ordinary name",
         {"$timestamp", "$table"},
         {yvo_e_column_not_found, {"WHERE DUPLICATE column '$table' is not present in table 't'."}}},
        {"case matters",
         {"$timestamp", "A"},
         {yvo_e_column_not_found, {"WHERE DUPLICATE column 'A' is not present in table 't'."}}},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        add_table(prepared, "t", {{"a"}, {"b"}});
        add_table(prepared, "u", {{"a"}});
        EXPECT_EQ(duplicate_outcome(prepared, {listed, c.columns}), c.expected) << c.what;
        EXPECT_EQ(prepared.duplicate_mode, listed);
    }
}

TEST(validate_where_duplicate, records_columns_by_index_per_table)
{
    using enum duplicate_type;
    {
        prerequest prepared;
        add_table(prepared, "t", {{"a"}, {"b"}});
        add_table(prepared, "u", {{"b"}});
        ASSERT_EQ(duplicate_outcome(prepared, {listed, {"$timestamp"}}), (outcome{yvo_e_ok, {}}));
        EXPECT_EQ(prepared.duplicate_columns, (table_columns_by_index{{"t", {}}, {"u", {}}}));
    }
    {
        prerequest prepared;
        add_table(prepared, "t", {{"a"}, {"b"}});
        add_table(prepared, "u", {{"b"}});
        ASSERT_EQ(duplicate_outcome(prepared, {listed, {"b", "$timestamp"}}), (outcome{yvo_e_ok, {}}));
        EXPECT_EQ(prepared.duplicate_columns,
                  (table_columns_by_index{{"t", by_index{{1, "b"}}}, {"u", by_index{{0, "b"}}}}));
    }
    {
        prerequest prepared;
        add_table(prepared, "t", {{"a"}, {"b"}});
        add_table(prepared, "u", {{"c"}});
        ASSERT_EQ(duplicate_outcome(prepared, {bare, {}}), (outcome{yvo_e_ok, {}}));
        EXPECT_EQ(prepared.duplicate_columns,
                  (table_columns_by_index{{"t", by_index{{0, "a"}, {1, "b"}}}, {"u", by_index{{0, "c"}}}}));
    }
    {
        prerequest prepared;
        add_table(prepared, "t", {{"a"}});
        ASSERT_EQ(duplicate_outcome(prepared, {}), (outcome{yvo_e_ok, {}}));
        EXPECT_EQ(prepared.duplicate_mode, none);
        EXPECT_TRUE(prepared.duplicate_columns.empty());
    }
}

time::duration span(std::int64_t years, std::int64_t months, std::int64_t days, std::int64_t seconds,
                    std::int64_t nanoseconds = 0)
{
    return {years, months, days, seconds, nanoseconds};
}

ast::parsed_create_aggregated_table aggregated_statement(std::vector<std::string> declared)
{
    ast::parsed_create_aggregated_table statement;
    statement.table_name = "agg";
    for (auto & name : declared)
        statement.columns.push_back({std::move(name), kernel::column_type::double_, std::nullopt});
    statement.window.window_size = span(0, 0, 0, 3600);
    statement.window.hop_size = span(0, 0, 0, 3600);
    return statement;
}

outcome window_outcome(const ast::parsed_create_aggregated_table & statement)
{
    prerequest prepared;
    // The pass takes the handle but never uses it: an unconnected one does.
    client::node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    const yvo_error_t code = validate_window{handle, statement, prepared}.execute();
    return {code, prepared.errors.messages};
}

TEST(validate_window, partition_then_sizes)
{
    const auto invalid = [](const char * message) { return outcome{yvo_e_invalid_query, {message}}; };
    const struct
    {
        const char * what;
        std::vector<std::string> partition;
        ast::window_size_value size;
        ast::window_size_value hop;
        outcome expected;
    } cases[] = {
        {"durations", {"a"}, span(0, 0, 0, 60), span(0, 0, 0, 30), {yvo_e_ok, {}}},
        {"rows", {}, std::uint64_t{10}, std::uint64_t{5}, {yvo_e_ok, {}}},
        {"repeated partition before undeclared",
         {"zz", "zz"},
         span(0, 0, 0, 60),
         span(0, 0, 0, 60),
         invalid("Duplicate columns selected in PARTITION BY.")},
        {"undeclared partition, one message",
         {"zz", "yy"},
         span(0, 0, 0, 60),
         span(0, 0, 0, 60),
         invalid("Partition column 'zz' does not exist in the table.")},
        {"partition before sizes",
         {"zz"},
         std::uint64_t{0},
         std::uint64_t{0},
         invalid("Partition column 'zz' does not exist in the table.")},
        {"kinds differ",
         {},
         std::uint64_t{0},
         span(0, 0, 0, 60),
         invalid("Window size and hop size must be either both durations or both a number of rows.")},
        {"zero rows reports the window",
         {},
         std::uint64_t{0},
         std::uint64_t{0},
         invalid("Window size must be greater than 0.")},
        {"zero hop rows",
         {},
         std::uint64_t{3},
         std::uint64_t{0},
         invalid("Hop size must be greater than 0.")},
        {"zero hop duration",
         {},
         span(0, 0, 1, 0),
         span(0, 0, 0, 0),
         invalid("Hop size must be greater than 0.")},
        {"the months count decides",
         {},
         span(0, -1, 40, 0),
         span(0, 0, 0, 1),
         invalid("Window size must be greater than 0.")},
        {"negative nanoseconds",
         {},
         span(0, 0, 0, 0, -1),
         span(0, 0, 0, 1),
         invalid("Window size must be greater than 0.")},
    };
    for (const auto & c : cases) {
        auto statement = aggregated_statement({"a", "b"});
        statement.window.partition_columns = c.partition;
        statement.window.window_size = c.size;
        statement.window.hop_size = c.hop;
        EXPECT_EQ(window_outcome(statement), c.expected) << c.what;
    }
}

expression column_of(std::string name, std::string table = {})
{
    return table.empty() ? expression{identifier{std::move(name)}}
                         : expression{identifier{std::move(table), std::move(name)}};
}

expression aggregate(aggregation_type type, expression operand)
{
    return make_unary(aggregation_op{type}, std::move(operand));
}

aggregated_table_function item(expression value, std::string alias = {})
{
    return {std::move(value), std::move(alias)};
}

outcome aggregated_outcome(const ast::parsed_create_aggregated_table & statement)
{
    prerequest prepared;
    const yvo_error_t code = validate_create_aggregated_table{statement, prepared}.execute();
    return {code, prepared.errors.messages};
}

TEST(validate_create_aggregated_table, items_and_settings)
{
    using enum aggregation_type;
    const auto invalid = [](std::vector<std::string> messages) {
        return outcome{yvo_e_invalid_query, std::move(messages)};
    };
    const auto timestamp = [] { return item(column_of("$timestamp")); };
    const struct
    {
        const char * what;
        std::uint64_t sample_size;
        std::int64_t watermark;
        std::vector<aggregated_table_function> items;
        outcome expected;
    } cases[] = {
        {"timestamp and a sum",
         1000,
         0,
         {timestamp(), item(aggregate(sum, column_of("a")), "s")},
         {yvo_e_ok, {}}},
        {"sum of a sum, a bare column and a constant",
         1,
         0,
         {timestamp(), item(aggregate(sum, aggregate(sum, column_of("a"))), "s"), item(column_of("b")),
          item(expression{std::int64_t{4}}, "k")},
         {yvo_e_ok, {}}},
        {"aliased timestamp", 1, 0, {item(column_of("$timestamp"), "ts")}, {yvo_e_ok, {}}},
        {"sample size first", 0, -1, {}, invalid({"Sample size must be greater than 0."})},
        {"negative watermark",
         1,
         -1,
         {timestamp()},
         invalid({"Watermark must be greater than or equal to 0."})},
        {"undeclared column",
         1,
         0,
         {timestamp(), item(aggregate(sum, column_of("zz")), "s")},
         invalid({"All declared columns must be selected."})},
        {"no timestamp",
         1,
         0,
         {item(aggregate(sum, column_of("a")), "s")},
         invalid({"Timestamp column must be selected."})},
        {"empty list", 1, 0, {}, invalid({"Timestamp column must be selected."})},
        {"qualified timestamp only",
         1,
         0,
         {item(column_of("$timestamp", "t"))},
         invalid({"Timestamp column must be selected."})},
        {"qualified timestamp beside the bare one",
         1,
         0,
         {timestamp(), item(column_of("$timestamp", "t"))},
         invalid({"Special column '$timestamp' cannot be qualified."})},
        {"count of the timestamp",
         1,
         0,
         {timestamp(), item(aggregate(count, column_of("$timestamp")), "c")},
         invalid({"Cannot apply 'count' on special column '$timestamp'."})},
        {"first of the table",
         1,
         0,
         {timestamp(), item(aggregate(first, column_of("$table")), "f")},
         invalid({"Cannot apply 'first' on special column '$table'.",
                  "Special column '$table' cannot be aliased."})},
        {"aggregate of a qualified timestamp",
         1,
         0,
         {timestamp(), item(aggregate(max, column_of("$timestamp", "t")), "m")},
         invalid({"Special column '$timestamp' cannot be qualified.",
                  "Cannot apply 'max' on special column '$timestamp'."})},
        {"aliased table",
         1,
         0,
         {timestamp(), item(column_of("$table"), "tt")},
         invalid({"Special column '$table' cannot be aliased."})},
        {"logarithm",
         1,
         0,
         {timestamp(), item(make_unary(logn{}, column_of("a")), "l")},
         invalid({"Expression 'ln(a)' is not an aggregation."})},
        {"product of a column and a number",
         1,
         0,
         {timestamp(), item(make_binary(times{}, column_of("a"), expression{std::int64_t{2}}), "p")},
         invalid({"Binary expressions are not implemented for aggregated table functions."})},
    };
    for (const auto & c : cases) {
        auto statement = aggregated_statement({"a", "b"});
        statement.sample_size = c.sample_size;
        statement.watermark = c.watermark;
        statement.functions.assign(c.items.begin(), c.items.end());
        EXPECT_EQ(aggregated_outcome(statement), c.expected) << c.what;
    }
}

TEST(validate_create_aggregated_table, aggregation_names_in_messages)
{
    EXPECT_EQ(aggregation_name_or_unknown(aggregation_type::abs_max_timestamp), "abs_max.$timestamp");
    EXPECT_EQ(aggregation_name_or_unknown(aggregation_type::sum_of_abs_changes), "sum_of_abs_changes");
    EXPECT_EQ(aggregation_name_or_unknown(static_cast<aggregation_type>(23)), "unknown");
    EXPECT_EQ(aggregation_name_or_unknown(static_cast<aggregation_type>(52)), "unknown");
    EXPECT_EQ(aggregation_name_or_unknown(aggregation_type::none), "");
}

} // namespace YVO_FILE_ID
