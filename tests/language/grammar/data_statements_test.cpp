#include "language/grammar/data_statements.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "language/parse/default_time_ranges.hpp"
#include "statement_test_support.hpp"

#include <cmath>
#include <limits>

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::caret_column;
using testing::expected;
using testing::failure_of;
using testing::parse_as;
using testing::report_of;
using testing::source_names;
using strings = std::vector<std::string>;

TEST(put_statement, reads_type_name_and_content)
{
    struct put_case
    {
        std::string_view text;
        kernel::entry_type type;
        std::string alias;
        point_value content;
    };
    const put_case cases[] = {
        {"PUT BLOB b1 'hello'", kernel::entry_type::blob, "b1", std::string{"hello"}},
        {"put integer counter -7", kernel::entry_type::integer, "counter", std::int64_t{-7}},
        {"PUT INT64 n 1", kernel::entry_type::integer, "n", std::int64_t{1}},
        {"PUT DOUBLE d 42", kernel::entry_type::double_, "d", 42.0},
        {"PUT DOUBLE d 4.2", kernel::entry_type::double_, "d", 4.2},
        {"PUT TIMESTAMP t 2024-01-15T10:00:00", kernel::entry_type::timestamp, "t",
         timespec{1'705'312'800, 0}},
        {"PUT INTEGER ip1 ip(10.0.0.1)", kernel::entry_type::integer, "ip1", std::int64_t{(10LL << 24) + 1}},
        {"PUT BLOBb1 'x'", kernel::entry_type::blob, "b1", std::string{"x"}},
        {"PUT STRING s 'v'", kernel::entry_type::string, "s", std::string{"v"}},
    };
    for (const auto & c : cases) {
        const auto put = parse_as<ast::parsed_put>(c.text);
        EXPECT_EQ(put.type, c.type) << c.text;
        EXPECT_EQ(put.alias, c.alias) << c.text;
        EXPECT_EQ(put.content, c.content) << c.text;
    }
    EXPECT_EQ(parse_as<ast::parsed_put>("PUT TIMESTAMP t now").content.index(), 3u);
}

TEST(put_statement, refuses_content_of_another_kind)
{
    const std::string entry_type_text =
        "entry_type (one of BLOB, DOUBLE, INTEGER, INT, INT64, TAG, STRING, TIMESTAMP, "
        "HSET, STREAM, DEQUE or TS)";
    struct refusal
    {
        std::string_view text;
        std::string_view expected_text;
    };
    const refusal cases[] = {
        {"PUT TIMESTAMP t 2024", "incompatible type"},
        {"PUT STRING s 42", "incompatible type"},
        {"PUT INTEGER i 4.2", "incompatible type"},
        {"PUT BLOB b NULL", "incompatible type"},
        {"PUT STRING s '2024-01-15 10:00:00'", "incompatible type"},
        {"PUT TAG t 'x'", "incompatible type"},
        {"PUT TS t 'x'", "incompatible type"},
        {"PUT FOO x 1", entry_type_text},
        {"PUT BLOB b1", "content"},
        {"PUT BLOB 'x'", "identifier"},
        {"PUT BLOB b1 'x' y", "end of input and ';'"},
        {"PUTBLOB b1 'x'", grammar::statement_list_text},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
    EXPECT_EQ(caret_column("PUT STRING s 42  "), 17u);
    EXPECT_EQ(caret_column("PUT FOO x 1"), 4u);
}

// A real of a point literal that overflows the double range is refused as
// the expression grammar refuses it: the integer before the exponent is
// read and the statement fails where the exponent begins.
TEST(point_literals, refuse_reals_beyond_the_double_range)
{
    const testing::refusal cases[] = {
        {"PUT DOUBLE d 1e309", "end of input and ';'", 14},
        {"PUT DOUBLE d -1e309", "end of input and ';'", 15},
        {"PUT DOUBLE d 2e308", "end of input and ';'", 14},
        {"INSERT INTO t (a) VALUES (1e309)", "')'", 27},
        {"INSERT INTO t (a) VALUES (-1e309)", "')'", 28},
        {"SELECT 1e309 FROM t", "end of input and ';'", 8},
    };
    testing::expect_refusals(cases);
    EXPECT_EQ(parse_as<ast::parsed_put>("PUT DOUBLE d 1.7976931348623157e308").content,
              point_value{1.7976931348623157e308});
    EXPECT_EQ(parse_as<ast::parsed_put>("PUT DOUBLE d -inf").content, point_value{-HUGE_VAL});
}

TEST(nuke_statement, reads_both_forms)
{
    const auto by_id = parse_as<ast::parsed_nuke>("nuke bucket with id 'b1'");
    EXPECT_EQ(by_id.bucket_id, "b1");
    EXPECT_EQ(by_id.table_name, "");
    EXPECT_EQ(by_id.offset, 0);
    EXPECT_EQ(parse_as<ast::parsed_nuke>("NUKE BUCKET WITH ID ''").bucket_id, "");
    EXPECT_EQ(parse_as<ast::parsed_nuke>("NUKE BUCKET WITH ID'x'").bucket_id, "x");

    const auto by_offset = parse_as<ast::parsed_nuke>("NUKE BUCKET WITH OFFSET -360 FROM TABLE trades");
    EXPECT_EQ(by_offset.offset, -360);
    EXPECT_EQ(by_offset.table_name, "trades");
    EXPECT_EQ(by_offset.bucket_id, "");
    EXPECT_EQ(parse_as<ast::parsed_nuke>("NUKE BUCKET WITH OFFSET +7 FROM TABLE t").offset, 7);
    EXPECT_EQ(parse_as<ast::parsed_nuke>("NUKE BUCKET WITH OFFSET 007 FROM TABLE t").offset, 7);
    EXPECT_EQ(parse_as<ast::parsed_nuke>("NUKE BUCKET WITH OFFSET 12FROM TABLE t").offset, 12);

    struct refusal
    {
        std::string_view text;
        std::string_view expected_text;
    };
    const refusal cases[] = {
        {"NUKE BUCKET WITH OFFSET - 7 FROM TABLE t", "offset"},
        {"NUKE BUCKET WITH OFFSET 9223372036854775808 FROM TABLE t", "offset"},
        {"NUKE BUCKET WITH OFFSET 5 TABLE t", "FROM"},
        {"NUKE BUCKET WITH OFFSET 5 FROM t", "TABLE"},
        {"NUKE BUCKET WITH ID abc", "id"},
        {"NUKE BUCKET ID 'x'", "WITH"},
        {"NUKE BUCKETS WITH ID 'x'", "BUCKET"},
        {"NUKE BUCKET WITH IDENT 'x'", "ID or OFFSET"},
        {"NUKE BUCKET WITH ID 'x' FROM TABLE t", "end of input and ';'"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
}

TEST(insert_statement, reads_rows_and_select_forms)
{
    const auto rows = parse_as<ast::parsed_insert_table>(
        "INSERT INTO t ($timestamp, a) VALUES (2021-01-01, 1), (2021-01-02, 2.5)");
    EXPECT_EQ(rows.table_name, "t");
    EXPECT_EQ(rows.columns, (strings{"$timestamp", "a"}));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0][0], conditional_expression{(timespec{1'609'459'200, 0})});
    EXPECT_EQ(rows.rows[0][1], conditional_expression{std::int64_t{1}});
    EXPECT_EQ(rows.rows[1][1], conditional_expression{2.5});
    EXPECT_FALSE(rows.select);

    const auto lowered = parse_as<ast::parsed_insert_table>("insert into t (a, a) values (5 , 1 + 2)");
    EXPECT_EQ(lowered.columns, (strings{"a", "a"}));
    ASSERT_EQ(lowered.rows.size(), 1u);
    EXPECT_EQ(lowered.rows[0][0], conditional_expression{std::int64_t{5}});
    EXPECT_EQ(lowered.rows[0][1].print(), "(1+2)");

    const auto query = parse_as<ast::parsed_insert_table>("INSERT INTO t SELECT a FROM u");
    ASSERT_TRUE(query.select);
    EXPECT_EQ(source_names(query.select->from.left_tables), strings{"u/"});
    EXPECT_TRUE(query.columns.empty());
    EXPECT_TRUE(query.rows.empty());
    EXPECT_EQ(parse_as<ast::parsed_insert_table>("INSERT INTO values (a) VALUES (NULL)").table_name,
              "values");
}

TEST(insert_statement, reports_widths_and_missing_parts_where_they_are)
{
    const testing::refusal cases[] = {
        {"INSERT INTO t (a, b, c) VALUES (1, 2)", "3 values instead of 2", 31},
        {"INSERT INTO t (a, b, c) VALUES (1, 2, 3, 4)", "3 values instead of 4", 31},
        {"INSERT INTO t", "VALUES", 13},
        {"INSERT t (a) VALUES (1)", "INTO", 6},
        {"INSERT  INTO", "table_name", 12},
        {"INSERT INTO t ( ) VALUES (1)", "SELECT or ($timestamp, column_name, ...)", 15},
        {"INSERT INTO t (a b) VALUES (1)", "SELECT or ($timestamp, column_name, ...)", 17},
        {"INSERT INTO t (a) VALUES", "(absolute_time, column_value, ...), ...", 24},
        {"INSERT INTO t (a) VALUES ()", "(absolute_time, column_value, ...), ...", 26},
        {"INSERT INTO t (a, b) VALUES (1, 2), (1, 2, 3)", "end of input and ';'", 34},
        {"INSERT INTO t (a) VALUES (1),", "end of input and ';'", 28},
        {"INSERT INTO t (a) VALUES (1,)", "')'", 27},
        {"INSERT INTO t (a) VALUES (1 2)", "')'", 28},
        {"INSERT INTO t (a) SELECT a FROM u", "VALUES", 14},
        {"INSERT INTO t (a)", "VALUES", 14},
        {"INSERTINTO t (a) VALUES (1)", grammar::statement_list_text, 0},
    };
    testing::expect_refusals(cases);
}

TEST(insert_statement, compares_rows_with_this_statements_columns_only)
{
    // A VALUES clause without columns is refused the same way whatever the
    // statements parsed before it.
    const std::string alone = report_of("INSERT INTO t VALUES (1, 2)");
    EXPECT_EQ(alone.substr(0, alone.find('\n')), expected("0 values instead of 2"));
    parse_as<ast::parsed_insert_table>("INSERT INTO t (a, b) VALUES (1, 2)");
    EXPECT_EQ(report_of("INSERT INTO t VALUES (1, 2)"), alone);
    EXPECT_EQ(failure_of("INSERT INTO t SELECT a FROM u VALUES (1)"), expected("0 values instead of 1"));
}

TEST(insert_statement, checks_its_select_like_a_select)
{
    EXPECT_EQ(failure_of("INSERT INTO t SELECT a"), "expected FROM");
}

TEST(grant_statement, reads_privileges_targets_and_grantees)
{
    const auto grant = parse_as<ast::parsed_grant>("GRANT SELECT ON t TO alice");
    EXPECT_EQ(grant.privileges, auth::privilege::SELECT);
    EXPECT_EQ(source_names(grant.targets), strings{"t/"});
    EXPECT_EQ(grant.grantees, strings{"alice"});

    const auto many = parse_as<ast::parsed_grant>("grant select, insert on t1, t2 to alice, bob");
    EXPECT_EQ(auth::bits(many.privileges), 0x6u);
    EXPECT_EQ(source_names(many.targets), (strings{"t1/", "t2/"}));
    EXPECT_EQ(many.grantees, (strings{"alice", "bob"}));

    struct privilege_case
    {
        std::string_view text;
        std::uint64_t bits;
    };
    const privilege_case privileges[] = {
        {"GRANT DENIED, SELECT ON t TO u", 0x1},      {"GRANT ALL ON t TO u", 0x7FFE},
        {"GRANT SELECT,INSERT ON t TO u", 0x6},       {"GRANT SELECT\tON t TO u", 0x2},
        {"GRANT GET_ACL, SET_ACL ON t TO u", 0x3000}, {"GRANT DROP, USER_MANAGE ON t TO u", 0x500},
        {"GRANT ALL, SELECT ON t TO u", 0x7FFE},
    };
    for (const auto & c : privileges)
        EXPECT_EQ(auth::bits(parse_as<ast::parsed_grant>(c.text).privileges), c.bits) << c.text;
    EXPECT_EQ(parse_as<ast::parsed_grant>("GRANT SELECT ON t TO u, u").grantees, (strings{"u", "u"}));
    EXPECT_EQ(parse_as<ast::parsed_grant>("GRANT SELECT ON t TO $Admin").grantees, strings{"$admin"});
    EXPECT_EQ(parse_as<ast::parsed_grant>("GRANT SELECT ON t TO Admin").grantees, strings{"Admin"});

    const std::string privilege_text =
        "privilege (one of DENIED, SELECT, INSERT, UPDATE, DELETE, INDEX, ALTER, CREATE, "
        "DROP, GRANT, USER_MANAGE, SYSTEM, SET_ACL, GET_ACL, SET_TRANSACTION or ALL)";
    struct refusal
    {
        std::string_view text;
        std::string_view expected_text;
    };
    const refusal cases[] = {
        {"GRANT FOO ON t TO u", privilege_text},
        {"GRANT SELECT, ON t TO u", "ON or ','"},
        {"GRANT SELECT;", "ON or ','"},
        {"GRANT SELECTX ON t TO u", "ON or ','"},
        {"GRANT SELECT ON t", "TO or ','"},
        {"GRANT SELECT ON t TO", "user, ..."},
        {"GRANT SELECT ON t TO u,", "end of input and ';'"},
        {"GRANTSELECT ON t TO u", grammar::statement_list_text},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
}

TEST(create_table_statement, reads_columns_options_and_select)
{
    const auto table =
        parse_as<ast::parsed_create_table>("create table if not exists t (a double, s symbol(st)) shard_size "
                                           "= 1h with tags = ['b', 'a', 'b'] ttl 1d");
    EXPECT_TRUE(table.if_not_exists);
    EXPECT_EQ(table.table_name, "t");
    ASSERT_EQ(table.columns.size(), 2u);
    EXPECT_EQ(table.columns[1].name, "s");
    EXPECT_EQ(table.shard_size, 3'600'000);
    EXPECT_EQ(table.tags, (strings{"b", "a", "b"}));
    EXPECT_EQ(table.ttl, 86'400);
    EXPECT_FALSE(table.select);

    const auto query = parse_as<ast::parsed_create_table>("CREATE TABLE IF NOT EXISTS t AS SELECT a FROM u");
    EXPECT_TRUE(query.if_not_exists);
    EXPECT_TRUE(query.columns.empty());
    EXPECT_TRUE(query.select);
    EXPECT_EQ(query.shard_size, 86'400'000);
    EXPECT_TRUE(query.tags.empty());
    EXPECT_EQ(query.ttl, 0);
    EXPECT_TRUE(parse_as<ast::parsed_create_table>("CREATE TABLE t ASSELECT a FROM u").select);

    struct size_case
    {
        std::string_view text;
        std::int64_t shard_size;
        std::int64_t ttl;
    };
    const size_case sizes[] = {
        {"CREATE TABLE t (a INT64) SHARD_SIZE INFINITE", std::numeric_limits<std::int64_t>::max(), 0},
        {"CREATE TABLE t (a INT64) SHARD_SIZE = INFINITE", std::numeric_limits<std::int64_t>::max(), 0},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 1mon", 2'629'746'000, 0},
        // Whole milliseconds of any unit (500us is refused: see below).
        {"CREATE TABLE t (a INT64) SHARD_SIZE 1500000us", 1'500, 0},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 9223372036854ms", 9'223'372'036'854, 0},
        {"CREATE TABLE t (a INT64) TTL 1y", 86'400'000, 31'556'952},
        {"CREATE TABLE t (a INT64) TTL 1500ms", 86'400'000, 1},
        // Longer than 64-bit nanoseconds: the exact number of seconds.
        {"CREATE TABLE t (a INT64) TTL 3000000h", 86'400'000, 10'800'000'000},
        {"CREATE TABLE t (a INT64) TTL 300y", 86'400'000, 9'467'085'600},
        {"CREATE TABLE t (a INT64) TTL 1y 3000000h", 86'400'000, 10'831'556'952},
        // The largest count of milliseconds is the unbounded shard, however written.
        {"CREATE TABLE t (a INT64) SHARD_SIZE 9223372036854775807ms",
         std::numeric_limits<std::int64_t>::max(), 0},
        {"CREATE TABLE t (a INT64) WITH TAGS = []", 86'400'000, 0},
    };
    for (const auto & c : sizes) {
        const auto statement = parse_as<ast::parsed_create_table>(c.text);
        EXPECT_EQ(statement.shard_size, c.shard_size) << c.text;
        EXPECT_EQ(statement.ttl, c.ttl) << c.text;
    }
}

TEST(create_table_statement, refuses_missing_and_overflowing_parts)
{
    struct refusal
    {
        std::string_view text;
        std::string first_line;
    };
    const refusal cases[] = {
        {"CREATE TABLE t", expected("TTL")},
        {"CREATE TABLE t TTL 1d", expected("ttl")},
        // Both forms: the report quotes what the SELECT grammar recorded last.
        {"CREATE TABLE t (a INT64) AS SELECT a FROM u", expected("asof types (one of LEFT, RIGHT or FULL)")},
        {"CREATE TABLE t (a INT64) TTL INFINITE", expected("ttl")},
        {"CREATE TABLE t (a INT64) WITH TAGS ['x']", expected("'='")},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['x',]", expected("quoted_tag_name")},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['x' 'y']", expected("',' or ']'")},
        {"CREATE TABLE t (a INT64) WITH TAGS = [x]", expected("quoted_tag_name or ']'")},
        {"CREATE TABLE t (a INT64) WITH TAG", expected("TAGS")},
        {"CREATE TABLE t (a INT64) TTL 1d SHARD_SIZE 1h", expected("end of input and ';'")},
        {"CREATE TABLE t ()", expected("column_name")},
        {"CREATE TABLE t (a INT64,)", expected("column_name")},
        {"CREATE TABLE t (a INT64", expected("',' or ')'")},
        {"CREATE TABLE t (a INT64) SHARD_SIZE", expected("shard_size")},
        {"CREATE TABLE if (a INT64)", expected("NOT")},
        {"CREATE TABLE IF NOT t", expected("EXISTS")},
        {"CREATE TABLE IF NOT EXISTS", expected("table_name")},
        {"CREATE TABLE", expected("[IF NOT EXISTS] table_name")},
        {"CREATETABLE t (a INT64)", expected(grammar::statement_list_text)},
        {"CREATE VIEW t", expected("TABLE, AGGREGATED TABLE or USER")},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 9223372036855ms", "SHARD_SIZE overflow"},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 106752d", "SHARD_SIZE overflow"},
        {"CREATE TABLE t (a INT64) SHARD_SIZE -1ms", "SHARD_SIZE overflow"},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 3000000h", "SHARD_SIZE overflow"},
        // Beyond 64-bit milliseconds.
        {"CREATE TABLE t (a INT64) SHARD_SIZE 300000000y", "SHARD_SIZE overflow"},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 9223372036854775807s", "SHARD_SIZE overflow"},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 9223372036854775808ms", expected("shard_size")},
        // Its nanoseconds would wrap to a positive 64-bit number.
        {"CREATE TABLE t (a INT64) SHARD_SIZE 20000000000000ms", "SHARD_SIZE overflow"},
        // Below a millisecond, or not whole ones: refused, not cut.
        {"CREATE TABLE t (a INT64) SHARD_SIZE 0s",
         "A shard size is at least 1 ms (SHARD_SIZE 0 ms): write SHARD_SIZE 1ms or more, as SHARD_SIZE 1d."},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 999999ns", "A shard size is at least 1 ms (SHARD_SIZE 0.999999 "
                                                         "ms): write SHARD_SIZE 1ms or more, as SHARD_SIZE "
                                                         "1d."},
        {"CREATE TABLE t (a INT64) SHARD_SIZE 2ms 1us", "A shard size counts whole milliseconds (SHARD_SIZE "
                                                        "2.001 ms): write SHARD_SIZE 2ms or SHARD_SIZE 3ms."},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), c.first_line) << c.text;
    EXPECT_EQ(caret_column("CREATE TABLE t  TTL 1d"), 16u);
}

TEST(create_table_statement, never_reads_an_overlong_shard_size_as_infinite)
{
    static_assert(static_cast<std::int64_t>(20'000'000'000'000ULL * 1'000'000ULL) > 0,
                  "the wrapping case must wrap to a positive number");
    constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
    struct size_case
    {
        std::string_view size;
        std::int64_t milliseconds;
    };
    const size_case cases[] = {
        {"300000000y", int64_max - 1},
        {"9223372036854775807s", int64_max - 1},
        {"9223372036854775807ms", int64_max},
        {"9223372036854775806ms", int64_max - 1},
        {"20000000000000ms", 20'000'000'000'000},
    };
    for (const auto & c : cases) {
        const std::string text = "CREATE TABLE t (a INT64) SHARD_SIZE " + std::string{c.size};
        std::string_view sink;
        grammar::parse_context context{text, &sink};
        ast::parsed_create_table table;
        ASSERT_TRUE(grammar::parse_create_table_statement(context, table)) << text;
        EXPECT_TRUE(context.at_end()) << text;
        EXPECT_EQ(table.shard_size, c.milliseconds) << text;
    }
}

TEST(create_aggregated_table_statement, reads_options_window_and_functions)
{
    const auto table =
        parse_as<ast::parsed_create_aggregated_table>("create aggregated table if not exists t (a double, b "
                                                      "int64) sample_size = 10 watermark 1min with tags = "
                                                      "['x'] ttl = 1d hoppingwindow(1h, 10min) asselect "
                                                      "count(a) over $window as c, sum(b) over $window as s");
    EXPECT_TRUE(table.if_not_exists);
    EXPECT_EQ(table.table_name, "t");
    EXPECT_EQ(table.columns.size(), 2u);
    EXPECT_EQ(table.sample_size, 10u);
    EXPECT_EQ(table.watermark, 60);
    EXPECT_EQ(table.tags, strings{"x"});
    EXPECT_EQ(table.ttl, 86'400);
    EXPECT_EQ(table.functions.size(), 2u);

    const auto plain = parse_as<ast::parsed_create_aggregated_table>(
        "CREATE AGGREGATED TABLE IFX (a DOUBLE) TUMBLINGWINDOW(292y) AS SELECT count(a) OVER $window AS c");
    EXPECT_FALSE(plain.if_not_exists);
    EXPECT_EQ(plain.table_name, "IFX");
    EXPECT_EQ(plain.sample_size, 1000u);
    EXPECT_EQ(plain.watermark, 0);
    EXPECT_EQ(plain.ttl, 0);
    EXPECT_TRUE(plain.tags.empty());
    EXPECT_EQ(
        parse_as<ast::parsed_create_aggregated_table>("CREATE AGGREGATED TABLE t (a DOUBLE) SAMPLE_SIZE "
                                                      "18446744073709551615 TUMBLINGWINDOW(1h) AS SELECT "
                                                      "count(a) OVER $window AS c")
            .sample_size,
        std::numeric_limits<std::uint64_t>::max());
}

TEST(create_aggregated_table_statement, takes_option_values_unchecked)
{
    struct option_case
    {
        std::string_view options;
        std::uint64_t sample_size;
        std::int64_t watermark;
        std::int64_t ttl;
    };
    const option_case cases[] = {
        {"SAMPLE_SIZE 0", 0, 0, 0},
        {"SAMPLE_SIZE = 0", 0, 0, 0},
        {"TTL 1mon", 1000, 0, 2'629'746},
        {"TTL = 1y", 1000, 0, 31'556'952},
        {"TTL 999ms", 1000, 0, 0},
        {"TTL 1s -1ns", 1000, 0, 0},
        {"WATERMARK 500ms", 1000, 0, 0},
        {"WATERMARK 0s TTL 0d", 1000, 0, 0},
        // Longer than 64-bit nanoseconds: the exact number of seconds.
        {"WATERMARK 300y TTL 300y", 1000, 9'467'085'600, 9'467'085'600},
        {"TTL 3000000h", 1000, 0, 10'800'000'000},
    };
    for (const auto & c : cases) {
        const std::string text = "CREATE AGGREGATED TABLE t (a DOUBLE) " + std::string{c.options} +
                                 " TUMBLINGWINDOW(1h) AS SELECT count(a) OVER $window AS c";
        const auto table = parse_as<ast::parsed_create_aggregated_table>(text);
        EXPECT_EQ(table.sample_size, c.sample_size) << text;
        EXPECT_EQ(table.watermark, c.watermark) << text;
        EXPECT_EQ(table.ttl, c.ttl) << text;
    }
}

TEST(create_aggregated_table_statement, refuses_missing_parts_and_long_windows)
{
    constexpr std::string_view tail = " TUMBLINGWINDOW(1h) AS SELECT count(a) OVER $window AS c";
    struct refusal
    {
        std::string text;
        std::string first_line;
    };
    const refusal cases[] = {
        {"CREATE AGGREGATED TABLE t (a DOUBLE) TUMBLINGWINDOW(293y) AS SELECT count(a) OVER $window AS c",
         "window size overflow"},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) HOPPINGWINDOW(1h, 293y) AS SELECT count(a) OVER $window AS c",
         "hop size overflow"},
        {"CREATE AGGREGATED TABLEX t", expected("TABLE")},
        {"CREATE AGGREGATED TABLE IF EXISTS t", expected("NOT")},
        {"CREATE AGGREGATED TABLE IF (a DOUBLE)", expected("NOT")},
        {"CREATE AGGREGATED TABLE t ()", expected("column_name")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE", expected("',' or ')'")},
        {"CREATE AGGREGATED TABLE t", expected("(column_name column_type, ...)")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) SAMPLE_SIZE 18446744073709551616" + std::string{tail},
         expected("sample_size")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) WATERMARK x" + std::string{tail},
         expected("watermark (with duration unit)")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) WITH TAGS = ['x',]" + std::string{tail},
         expected("quoted_tag_name")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) TTL 1d WATERMARK 1s" + std::string{tail},
         expected("ttl (with duration unit)")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) AS SELECT count(a) OVER $window AS c", expected("TTL")},
        {"CREATE AGGREGATED TABLE t (a DOUBLE) TTL 1d AS SELECT count(a) OVER $window AS c",
         expected("ttl (with duration unit)")},
        {"CREATE AGGREGATEDX TABLE t", expected("TABLE, AGGREGATED TABLE or USER")},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), c.first_line) << c.text;
}

TEST(copy_statement, reads_select_path_format_and_overwrite)
{
    const auto copy =
        parse_as<ast::parsed_copy_select>("COPY (SELECT a, b FROM t) INTO '/tmp/out.csv' FORMAT CSV");
    EXPECT_EQ(copy.select.select_list.size(), 2u);
    EXPECT_EQ(copy.path, "/tmp/out.csv");
    EXPECT_EQ(copy.format_args, ast::file_format_args{});
    EXPECT_TRUE(copy.overwrite);

    struct format_case
    {
        std::string_view text;
        ast::file_format_args format;
        bool overwrite;
    };
    using ast::file_format;
    const format_case cases[] = {
        {"copy (select a from t) into 'x' format = parquet overwrite",
         {file_format::parquet, ',', '"', '\\', true},
         true},
        {"COPY (SELECT a FROM t) INTO 'x' FORMAT tsv OVERWRITE = FALSE",
         {file_format::tsv, '\t', '"', '\\', true},
         false},
        {"COPY (SELECT a FROM t) INTO 'x' FORMAT CSV OVERWRITE false", {}, false},
        {"COPY (SELECT a FROM t) INTO 'x' FORMAT CSV OVERWRITE True", {}, true},
        {"COPY (SELECT a FROM t)INTO'p'FORMAT=TSV", {file_format::tsv, '\t', '"', '\\', true}, true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMATCSV", {}, true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER = ';']",
         {file_format::csv, ';', '"', '\\', true},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [WITH_HEADER = false, DELIMITER '|', QUOTE = '\\'', ESCAPE "
         "'\\\\']",
         {file_format::csv, '|', '\'', '\\', false, true},
         true},
        // Naming the escape character is what asks COPY for the escaped form.
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [ESCAPE = '^']",
         {file_format::csv, ',', '"', '^', true, true},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [QUOTE '\\'', DELIMITER ';']",
         {file_format::csv, ';', '\'', '\\', true, false},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER '\\t']",
         {file_format::csv, '\t', '"', '\\', true},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [WITH_HEADER]", {}, true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [With_Header=False]",
         {file_format::csv, ',', '"', '\\', false},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER ';',]",
         {file_format::csv, ';', '"', '\\', true},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER ' ']",
         {file_format::csv, ' ', '"', '\\', true},
         true},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER '\\n']",
         {file_format::csv, '\n', '"', '\\', true},
         true},
    };
    for (const auto & c : cases) {
        const auto statement = parse_as<ast::parsed_copy_select>(c.text);
        EXPECT_EQ(statement.format_args, c.format) << c.text;
        EXPECT_EQ(statement.overwrite, c.overwrite) << c.text;
    }
    EXPECT_EQ(parse_as<ast::parsed_copy_select>("COPY (SELECT a FROM t) INTO 'a\\'b' FORMAT CSV").path,
              "a'b");
    EXPECT_EQ(parse_as<ast::parsed_copy_select>("COPY (SELECT a FROM t) INTO 'dir\\\\f' FORMAT CSV").path,
              "dir\\f");
    EXPECT_EQ(parse_as<ast::parsed_copy_select>("COPY (SELECT a FROM t) INTO '' FORMAT CSV").path, "");
}

TEST(copy_statement, refuses_broken_parts_where_they_are)
{
    const testing::refusal cases[] = {
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT CSV OVERWRITE = maybe", "end of input and ';'", 53},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT CSVX", "end of input and ';'", 42},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT XML", "format", 39},
        {"COPY SELECT a FROM t INTO 'p' FORMAT CSV", "(SELECT...)", 5},
        {"COPY (INSERT INTO t (a) VALUES (1)) INTO 'p' FORMAT CSV", "(SELECT...)", 6},
        {"COPY (SELECT a FROM t", "')'", 21},
        {"COPY (SELECT a FROM t) TO 'p' FORMAT CSV", "'INTO'", 22},
        {"COPY (SELECT a FROM t) INTO p FORMAT CSV", "output file path", 28},
        {"COPY (SELECT a FROM t) INTO 'p FORMAT CSV", "output file path", 41},
        {"COPY (SELECT a FROM t) INTO 'p' CSV", "'FORMAT'", 31},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER ';',, QUOTE '|']", "']'", 54},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER ';' DELIMITER ',']", "']'", 54},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT []", "format", 40},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITERX ';']", "format", 40},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER]", "delimiter value", 49},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER = ;]", "delimiter value", 52},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [QUOTE '']", "quote character value", 46},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT [ESCAPE '\\x']", "escape character value", 47},
        {"COPY (SELECT a FROM t) INTO 'p' FORMAT CSV [DELIMITER ';']", "end of input and ';'", 43},
        {"COPYX (SELECT a FROM t) INTO 'p' FORMAT CSV", grammar::statement_list_text, 0},
    };
    testing::expect_refusals(cases);
}

TEST(analyze_statement, reads_columns_tables_and_ranges)
{
    const auto all = parse_as<ast::parsed_analyze>("ANALYZE * FROM t");
    EXPECT_TRUE(all.columns.empty());
    EXPECT_EQ(source_names(all.tables), strings{"t/"});
    EXPECT_TRUE(is_default_time_ranges(all.time_ranges));

    const auto listed =
        parse_as<ast::parsed_analyze>("analyze a, b, a from t1, t2 in range(2021-01-01, +1d)");
    EXPECT_EQ(listed.columns, (strings{"a", "b", "a"}));
    EXPECT_EQ(source_names(listed.tables), (strings{"t1/", "t2/"}));
    ASSERT_EQ(listed.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(listed.time_ranges.ranges.front().begin.tv_sec, 1'609'459'200);
    EXPECT_TRUE(parse_as<ast::parsed_analyze>("ANALYZE*FROM t").columns.empty());
    EXPECT_EQ(parse_as<ast::parsed_analyze>("ANALYZE $Value, \"a b\" FROM t").columns,
              (strings{"$value", "a b"}));
    EXPECT_EQ(parse_as<ast::parsed_analyze>("ANALYZE FROM FROM t").columns, strings{"FROM"});

    const testing::refusal cases[] = {
        {"ANALYZE t.a FROM t", "FROM", 7},
        {"ANALYZE FROM t", "FROM", 7},
        {"ANALYZE a, FROM t", "FROM", 7},
        {"ANALYZE *, a FROM t", "FROM", 7},
        {"ANALYZE", "'*' or column_name, ...", 7},
        {"ANALYZE  ,", "'*' or column_name, ...", 9},
        {"ANALYZE * FROM", "table_name or FIND(...), ...", 14},
        {"ANALYZE * FROM t IN", "[RANGE(begin, end or +/-offset), ...]", 19},
        {"ANALYZE * FROM t INRANGE(2021-01-01, +1d)", "end of input and ';'", 17},
        {"ANALYZEX * FROM t", grammar::statement_list_text, 0},
    };
    testing::expect_refusals(cases);
}

TEST(alter_table_statement, reads_one_alteration)
{
    const auto add = parse_as<ast::parsed_alter_table>("ALTER TABLE t ADD a DOUBLE, b SYMBOL(st)");
    EXPECT_EQ(source_names(add.tables), strings{"t/"});
    ASSERT_EQ(add.columns_to_add.size(), 2u);
    EXPECT_EQ(add.columns_to_add[1].name, "b");
    EXPECT_TRUE(add.columns_to_drop.empty());
    EXPECT_TRUE(add.column_renamings.empty());
    EXPECT_EQ(add.ttl, 0);

    EXPECT_EQ(parse_as<ast::parsed_alter_table>("alter table t drop column a, b").columns_to_drop,
              (strings{"a", "b"}));
    const auto renamed =
        parse_as<ast::parsed_alter_table>("ALTER TABLE t1, t2 RENAME COLUMN a TO b, TO to \"x y\"");
    EXPECT_EQ(source_names(renamed.tables), (strings{"t1/", "t2/"}));
    EXPECT_EQ(renamed.column_renamings, (std::vector<column_renaming>{{"a", "b"}, {"TO", "x y"}}));
    EXPECT_EQ(parse_as<ast::parsed_alter_table>("ALTER TABLE t SET TTL = 1d").ttl, 86'400);
    EXPECT_EQ(parse_as<ast::parsed_alter_table>("ALTER TABLE t SET TTL=1s 999999999ns").ttl, 1);

    struct refusal
    {
        std::string_view text;
        std::string_view expected_text;
    };
    const refusal cases[] = {
        {"ALTER TABLE t ADD COLUMN a DOUBLE",
         "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)"},
        {"ALTER TABLE t DROP a", "COLUMN"},
        {"ALTER TABLE t", "ADD, DROP, RENAME or SET"},
        {"ALTER TABLE t ADD", "column_name"},
        {"ALTER TABLE t ADD a DOUBLE,", "column_name"},
        {"ALTER TABLE t SET TTL", "ttl (with duration unit)"},
        {"ALTER TABLE t SET TTL1d", "TTL"},
        {"ALTER TABLE t DROP COLUMN a,", "end of input and ';'"},
        {"ALTER TABLE t DROP COLUMN", "column_name, ..."},
        {"ALTER TABLE t RENAME COLUMN a TO b,", "column_name TO new_column_name"},
        {"ALTER TABLE t RENAME COLUMN a.b TO c", "TO"},
        {"ALTER TABLE t RENAME COLUMN a TOb", "TO"},
        {"ALTER TABLE t RENAME COLUMN a TO", "new_column_name"},
        {"ALTER TABLE t ADD a DOUBLE DROP COLUMN b", "end of input and ';'"},
        {"ALTER TABLEX t ADD a DOUBLE", "TABLE or USER"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(failure_of(c.text), expected(c.expected_text)) << c.text;
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
