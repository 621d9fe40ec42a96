#include "errors/query_error.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "language/parse/default_time_ranges.hpp"
#include "language/parse/parse_query.hpp"
#include "language/parse/statement_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

struct parsed
{
    boost::system::error_code code;
    ast::parsed_statement statement;
    std::string message;
};

parsed parse(std::string_view text)
{
    parsed result;
    result.code = parse_query(slice{text}, result.statement, result.message);
    return result;
}

std::string report(std::string_view expected, std::string_view line, std::size_t column)
{
    return "At line 1: expected " + std::string{expected} + ".\n" + std::string{line} + "\n" +
           std::string(column, ' ') + "^";
}

TEST(parse_query, reports_the_statement_list_where_no_statement_begins)
{
    const std::string list{grammar::statement_list_text};
    struct failure
    {
        std::string_view text;
        std::string message;
    };
    const failure cases[] = {
        {"", report(list, "", 0)},
        {"   ", report(list, "   ", 3)},
        {";", report(list, ";", 0)},
        {"foo bar", report(list, "foo bar", 0)},
        {"  \xc3\xa9 SELECT 1", report(list, "  \xc3\xa9 SELECT 1", 2)},
        // A word that only begins with a keyword reaches that keyword's
        // grammars, which refuse it: the text stays the list's.
        {"selected 1", report(list, "selected 1", 0)},
        // A first word glued to the next one begins no statement.
        {"SHOWTABLES", report(list, "SHOWTABLES", 0)},
        {"IMPORTX INTO t", report(list, "IMPORTX INTO t", 0)},
    };
    for (const auto & c : cases) {
        const auto result = parse(c.text);
        EXPECT_EQ(result.code, make_error_code(error::malformed_query)) << c.text;
        EXPECT_EQ(result.message, c.message) << c.text;
    }
    EXPECT_EQ(list.substr(0, 13), "ALTER TABLE, ");
    EXPECT_EQ(list.substr(list.size() - 18), "SHOW USER_PROPERTY");
}

TEST(parse_query, reports_what_follows_a_statement)
{
    struct failure
    {
        std::string_view text;
        std::string message;
    };
    const failure cases[] = {
        {"DELETE FROM t;;", report("end of input and ';'", "DELETE FROM t;;", 14)},
        {"DELETE FROM t; DELETE FROM u", report("end of input and ';'", "DELETE FROM t; DELETE FROM u", 15)},
        {"SELECT a FROM t LIMIT10", report("end of input and ';'", "SELECT a FROM t LIMIT10", 16)},
        {"TRIM TABLE t INDEX", report("end of input and ';'", "TRIM TABLE t INDEX", 13)},
        {"REPAIR TABLE t INDEX IN RANGE(2020-01-01, +1d)",
         report("end of input and ';'", "REPAIR TABLE t INDEX IN RANGE(2020-01-01, +1d)", 21)},
    };
    for (const auto & c : cases)
        EXPECT_EQ(parse(c.text).message, c.message) << c.text;

    for (std::string_view text :
         {"DELETE FROM t", "DELETE FROM t;", "  delete from t ; \n\t", "DELETE FROM t\r\n"}) {
        const auto result = parse(text);
        EXPECT_FALSE(result.code) << text << ": " << result.message;
        EXPECT_EQ(result.statement.index(), 8u) << text;
    }
}

TEST(parse_query, reports_the_text_recorded_last_with_its_position)
{
    struct failure
    {
        std::string_view text;
        std::string_view expected;
        std::size_t column;
    };
    const failure cases[] = {
        {"DELETE t", "FROM", 0},
        {"DROP TABLE IF a", "EXISTS", 13},
        {"DROP USERS u", "TABLE, USER or USER_PROPERTY", 0},
        {"DROP USER u", "quoted_user_name, ...", 10},
        {"DROP TABLE", "table_name or FIND(...), ...", 10},
        {"UPDATE t a = 1", "SET", 0},
        {"UPDATE t SET", "column = value, ...", 12},
        {"UPDATE t SET a 1", "column = value, ...", 15},
        {"UPDATE t SET a = 1 IN", "[RANGE(begin, end or +/-offset), ...]", 21},
        {"TRIM t", "TABLE", 4},
        {"TRIM TABLES t", "TABLE", 4},
        {"REPAIR INDEX t", "TABLE", 0},
        {"REPAIR TABLE", "table_name or FIND(...), ...", 12},
        {"SELECT a FROM t LIMIT x", "max_rows_count", 22},
        {"SELECT a FROM t LIMIT -1", "max_rows_count", 22},
        {"SELECT a FROM t LIMIT 18446744073709551616", "max_rows_count", 22},
        {"SELECT a FROM t OFFSET", "skipped_rows_count", 22},
        {"SELECT", "'*', column_name or function(column_name), ...", 6},
        {"SELECT a FROM", "table_name or FIND(...) or AS_TABLES(FIND(...)), ...", 13},
        {"SELECT a FROM t IN", "[RANGE(begin, end or +/-offset), ...]", 18},
        {"SELECT a FROM t WHERE", "[NOT] condition [AND or OR condition ...]", 21},
        // AND and OR are never columns: a condition ends before a dangling
        // one, or before the first of two in a row.
        {"SELECT a FROM t WHERE s = 'x' AND AND", "end of input and ';'", 30},
        {"SELECT a FROM t WHERE s = 'x' AND", "end of input and ';'", 30},
        {"SELECT a FROM t WHERE s = 'x' or", "end of input and ';'", 30},
        {"SELECT a FROM t WHERE a AND OR b", "end of input and ';'", 24},
        {"SELECT a FROM t WHERE a OR or b = 1", "end of input and ';'", 24},
        {"SELECT a FROM t WHERE a > 1 AND (b AND) LIMIT 1", "end of input and ';'", 28},
        {"SELECT a FROM t WHERE AND a", "[NOT] condition [AND or OR condition ...]", 22},
        {"SELECT a FROM t WHERE or", "[NOT] condition [AND or OR condition ...]", 22},
        // Nor is NOT: a condition ends before a dangling one, and NOT alone
        // is no condition.
        {"SELECT a FROM t WHERE s = 'x' AND NOT", "end of input and ';'", 30},
        {"SELECT a FROM t WHERE NOT", "[NOT] condition [AND or OR condition ...]", 22},
        {"SELECT a FROM t WHERE not not", "[NOT] condition [AND or OR condition ...]", 22},
        {"SELECT a FROM t PREWHERE a AND AND WHERE b", "end of input and ';'", 27},
        {"SELECT sum(a) FROM t GROUP BY 1d HAVING sum(a) > 1 OR", "end of input and ';'", 51},
        {"SELECT a FROM t PIVOT x", "ON column_name", 21},
        {"SELECT a FROM t ORDER a", "BY", 21},
        {"SELECT a FROM t GROUP BY",
         "any of duration, column_name, with_day_start(time-of-day, duration), with_start(AS "
         "RANGE, duration), ...",
         24},
        {"SELECT a FROM t RESTRICT TO avg(a)", "restriction(column_name)", 28},
        {"SELECT a FROM t LEFT JOIN u", "asof types (one of LEFT, RIGHT or FULL)", 20},
        {"SELECT a FROM FIND(TYPE=BLOB)", "no type, found type: blob", 14},
    };
    for (const auto & c : cases) {
        const auto result = parse(c.text);
        EXPECT_EQ(result.code, make_error_code(error::malformed_query)) << c.text;
        EXPECT_EQ(result.message, report(c.expected, c.text, c.column)) << c.text;
    }
}

TEST(parse_query, counts_lines_in_reports)
{
    const auto result = parse("SELECT a\n  FROM t\n  LIMIT x");
    EXPECT_EQ(result.message, "At line 3: expected max_rows_count.\n  LIMIT x\n        ^");
}

TEST(parse_query, yields_the_variant_index_of_each_statement)
{
    struct accepted
    {
        std::string_view text;
        std::size_t index;
    };
    const accepted cases[] = {
        {"DELETE FROM t", 8}, {"DROP TABLE t", 10}, {"REPAIR TABLE t", 21},
        {"SELECT 1 + 2", 23}, {"TRIM TABLE t", 32}, {"UPDATE t SET a = 1", 33},
    };
    for (const auto & c : cases) {
        const auto result = parse(c.text);
        EXPECT_FALSE(result.code) << c.text << ": " << result.message;
        EXPECT_EQ(result.statement.index(), c.index) << c.text;
    }
    EXPECT_EQ(ast::statement_index<ast::parsed_delete>, 8u);
    EXPECT_EQ(ast::statement_index<ast::parsed_select>, 23u);
    EXPECT_EQ(ast::statement_index<ast::parsed_orderbook>, 18u);
    EXPECT_EQ(ast::statement_index<ast::parsed_slippage>, 31u);
}

TEST(parse_query, checks_selects_after_parsing)
{
    struct check
    {
        std::string_view text;
        error value;
        std::string_view message;
    };
    const check cases[] = {
        {"SELECT a", error::malformed_query, "expected FROM"},
        {"SELECT 1, a + 1", error::malformed_query, "expected FROM"},
        {"SELECT a FROM t ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) IN RANGE(2020-01-01, +1d)",
         error::invalid_query, "Cannot specify IN RANGE with ASOF JOIN RANGE."},
        {"SELECT a FROM t INTERPOLATE(method=LINEAR)", error::malformed_query,
         "Unexpected INTERPOLATE clause."},
        // The first failing rule decides.
        {"SELECT a INTERPOLATE(method=LINEAR)", error::malformed_query, "expected FROM"},
    };
    for (const auto & c : cases) {
        const auto result = parse(c.text);
        EXPECT_EQ(result.code, make_error_code(c.value)) << c.text;
        EXPECT_EQ(result.message, c.message) << c.text;
    }

    for (std::string_view text :
         {"SELECT 1 + 2", "SELECT 'x', 2.5", "SELECT a FROM t GROUP BY 1h INTERPOLATE(method=LINEAR)"}) {
        const auto result = parse(text);
        EXPECT_FALSE(result.code) << text << ": " << result.message;
    }
}

TEST(parse_query, asof_join_range_replaces_the_default_ranges)
{
    for (std::string_view text : {"SELECT a FROM t ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h)",
                                  "SELECT a FROM t ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h) IN "
                                  "RANGE(1970-01-01, 5000-01-01)"}) {
        const auto result = parse(text);
        ASSERT_FALSE(result.code) << text << ": " << result.message;
        const auto & select = std::get<ast::parsed_select>(result.statement);
        ASSERT_EQ(select.time_ranges.ranges.size(), 1u) << text;
        EXPECT_EQ(select.time_ranges.ranges.front().begin.tv_sec, 1'609'459'200) << text;
        EXPECT_EQ(select.time_ranges.ranges, select.from.ranges.ranges) << text;
    }
}

TEST(parse_query, without_in_a_select_reads_the_default_range)
{
    const auto result = parse("SELECT a FROM t");
    ASSERT_FALSE(result.code) << result.message;
    const auto & select = std::get<ast::parsed_select>(result.statement);
    ASSERT_EQ(select.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(select.time_ranges.ranges.front().begin, (timespec{0, 0}));
    EXPECT_EQ(select.time_ranges.ranges.front().end, (timespec{95'617'584'000, 0}));
    EXPECT_TRUE(is_default_time_ranges(select.time_ranges));
    EXPECT_TRUE(ast::parsed_select{}.time_ranges.ranges.empty());
}

TEST(statement_checks, window_and_shard_sizes_fit_in_nanoseconds)
{
    const time::duration infinite{0, 0, 0, INT64_MAX, 999'999'999};
    struct window_case
    {
        ast::window_size_value window;
        ast::window_size_value hop;
        std::string_view message;
    };
    const window_case cases[] = {
        {time::duration{292, 0, 0, 0, 0}, time::duration{}, ""},
        {time::duration{293, 0, 0, 0, 0}, time::duration{}, "window size overflow"},
        {time::duration{600, 0, 0, 0, 0}, time::duration{}, "window size overflow"},
        {infinite, infinite, ""},
        {time::duration{0, 0, 1, INT64_MAX, 999'999'999}, std::uint64_t{1}, "window size overflow"},
        {time::duration{0, 0, 0, -1, 0}, std::uint64_t{1}, "window size overflow"},
        {std::uint64_t{10}, time::duration{293, 0, 0, 0, 0}, "hop size overflow"},
        {time::duration{293, 0, 0, 0, 0}, time::duration{293, 0, 0, 0, 0}, "window size overflow"},
        {std::uint64_t{UINT64_MAX}, std::uint64_t{UINT64_MAX}, ""},
    };
    for (const auto & c : cases) {
        std::string message;
        const auto code = check_window_sizes(ast::parsed_window{{}, c.window, c.hop}, message);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(code,
                  c.message.empty() ? boost::system::error_code{} : make_error_code(error::invalid_query));
    }

    for (const auto & [shard, fits] :
         {std::pair{INT64_MAX, true}, std::pair{std::int64_t{9'223'372'036'854}, true},
          std::pair{std::int64_t{9'223'372'036'855}, false}, std::pair{std::int64_t{-1}, false}}) {
        std::string message;
        const auto code = check_shard_size(shard, message);
        EXPECT_EQ(!code, fits) << shard;
        EXPECT_EQ(message, fits ? "" : "SHARD_SIZE overflow") << shard;
    }
}

std::string describe_sources(const table_source_list & sources)
{
    std::string out;
    for (const auto & source : sources) {
        if (const auto * named = std::get_if<named_identifier>(&source))
            out += named->table.str() + "/" + named->alias + ",";
        else
            out += std::to_string(source.index()) + ",";
    }
    return out;
}

// Enough of a record to tell two parses apart.
std::string describe(const parsed & result)
{
    if (result.code) return result.message;
    return std::to_string(result.statement.index()) + ":" +
           std::visit(
               [](const auto & s) -> std::string {
                   using T = std::decay_t<decltype(s)>;
                   if constexpr (std::is_same_v<T, ast::parsed_select>) {
                       std::string out = describe_sources(s.from.left_tables) + "|" + s.where.print() + "|";
                       for (const auto & item : s.select_list)
                           out += item.expression.print() + ",";
                       for (const auto & item : s.order_by)
                           out += item.expr.print() + std::to_string(int(item.order));
                       return out + "|" + std::to_string(s.group_by.size()) + "|" +
                              std::to_string(s.max_rows);
                   } else if constexpr (std::is_same_v<T, ast::parsed_delete>) {
                       std::string out = describe_sources(s.tables) + "|" + s.where.print() + "|";
                       for (const auto & column : s.where_duplicate.columns)
                           out += column + ",";
                       return out;
                   } else if constexpr (std::is_same_v<T, ast::parsed_update>) {
                       std::string out = describe_sources(s.tables) + "|" + s.where.print() + "|";
                       for (const auto & [column, value] : s.assignments)
                           out += column.str() + "=" + value.print() + ",";
                       return out;
                   } else if constexpr (std::is_same_v<T, ast::parsed_repair_table>)
                       return describe_sources(s.tables) + std::to_string(int(s.kind));
                   else if constexpr (std::is_same_v<T, ast::parsed_drop_table> ||
                                      std::is_same_v<T, ast::parsed_trim> ||
                                      std::is_same_v<T, ast::parsed_get_tags>)
                       return describe_sources(s.tables);
                   else if constexpr (std::is_same_v<T, ast::parsed_insert_table>) {
                       std::string out = s.table_name + "|";
                       for (const auto & column : s.columns)
                           out += column + ",";
                       for (const auto & row : s.rows) {
                           out += "(";
                           for (const auto & value : row)
                               out += value.print() + ",";
                           out += ")";
                       }
                       return out + "|" + std::to_string(s.select.has_value());
                   } else if constexpr (std::is_same_v<T, ast::parsed_create_table>)
                       return s.table_name + "|" + std::to_string(s.columns.size()) + "|" +
                              std::to_string(s.shard_size) + "|" + std::to_string(s.tags.size()) + "|" +
                              std::to_string(s.ttl);
                   else if constexpr (std::is_same_v<T, ast::parsed_create_aggregated_table>)
                       return s.table_name + "|" + std::to_string(s.sample_size) + "|" +
                              std::to_string(s.watermark) + "|" + std::to_string(s.ttl) + "|" +
                              std::to_string(s.functions.size());
                   else if constexpr (std::is_same_v<T, ast::parsed_orderbook>)
                       return describe_sources(s.source.from.left_tables) + "|" +
                              std::to_string(s.time_definition.index()) + "|" +
                              std::to_string(s.offsets.size()) + "|" + std::to_string(int(s.engine)) + "|" +
                              s.product + "|" + std::to_string(int(s.mode)) + "|" +
                              std::to_string(s.level.max_level);
                   else if constexpr (std::is_same_v<T, ast::parsed_alter_user>) {
                       std::string out;
                       for (const auto & name : s.user_names)
                           out += name + ",";
                       return out + "|" + std::to_string(int(s.command)) + "|" +
                              std::to_string(auth::bits(s.privileges)) + "|" +
                              std::to_string(s.superuser.value_or(false));
                   } else if constexpr (std::is_same_v<T, ast::parsed_import_table>) {
                       std::string out = s.table_name + "|";
                       for (const auto & uri : s.uris)
                           out += uri + ",";
                       return out + "|" + std::to_string(int(s.push_mode)) + "|" +
                              std::to_string(s.max_errors.value_or(0));
                   } else
                       return {};
               },
               result.statement);
}

// Parses on many threads at once give what one thread gives.
TEST(parse_query, is_reentrant)
{
    // The texts that must be refused are marked; the others must parse.
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"SELECT a, max(b) FROM t, u AS v IN RANGE(2021-01-01, +1d) WHERE a > 1 GROUP BY 1h ORDER BY a DESC "
         "LIMIT 5",
         true},
        {"DELETE FROM t WHERE DUPLICATE (a b)", true},
        {"UPDATE t SET a = 1, b = c * 2 WHERE d > 0", true},
        {"REPAIR TABLE t INDEX", true},
        {"DROP TABLE IF EXISTS a, b", true},
        {"TRIM TABLE t IN RANGE(2020-01-01, +1h)", true},
        {"SELECT a FROM", false},
        {"DELETE t", false},
        {"INSERT INTO t (a, b) VALUES (1, 'x'), (2 + 3, 'y')", true},
        {"INSERT INTO t (a, b, c) VALUES (1, 2)", false},
        {"CREATE TABLE IF NOT EXISTS t (a DOUBLE, b INT64) SHARD_SIZE 1h WITH TAGS = ['x'] TTL 300y", true},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 20000000000000ms", false},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) SAMPLE_SIZE 0 TTL 1mon TUMBLINGWINDOW(1h) AS SELECT count(a) "
         "OVER $window AS c",
         true},
        {"ORDERBOOK((SELECT * FROM t), (2021-01-01, 2021-01-02, 1h), OFFSETS = (1s), ENGINE=COINBASE, "
         "PRODUCT='BTC-USD', MODE=FULL, MAX_LEVEL = 3)",
         true},
        {"OrderBook((SELECT * FROM t), 2021-01-01, ENGINE=COINBASE, ENGINE=NASDAQ, PRODUCT='p', MODE=TOP)",
         false},
        {"ALTER USER 'a', 'b' ADD PRIVILEGES SELECT SUPERUSER = TRUE", true},
        {"IMPORT INTO t FILES (uris = ['a.csv'], PUSH_MODE = async, MAX_ERRORS = 7)", true},
        {"GET TAGS FROM t1, t2 AS x", true},
        {"ATTACHTAGS 'a' TO t", false},
    };
    std::vector<std::string_view> texts;
    std::vector<std::string> alone;
    for (const auto & [text, parses] : cases) {
        const auto result = parse(text);
        EXPECT_EQ(!result.code, parses) << text << ": " << result.message;
        texts.push_back(text);
        alone.push_back(describe(result));
    }
    constexpr int thread_count = 8;
    // Every thread parses every text several times.
    const int rounds = 4 * static_cast<int>(texts.size());
    std::vector<std::vector<std::string>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const auto text = texts[static_cast<std::size_t>(t + round) % texts.size()];
                std::string got = describe(parse(text));
                if (got != alone[static_cast<std::size_t>(t + round) % texts.size()])
                    seen[t].push_back(std::move(got));
            }
        });
    }
    for (auto & thread : threads)
        thread.join();
    for (const auto & mismatches : seen)
        EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
