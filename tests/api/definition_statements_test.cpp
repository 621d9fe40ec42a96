#include "records/aggregation/aggregation_type.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/read_view.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;

// The statement's code and its error text; the result is released.
std::pair<yvo_error_t, std::string> run(connected_cluster & c, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(c.handle, text.c_str(), &result);
    std::string message;
    if (result != nullptr) {
        message.assign(result->error_message.data, result->error_message.length);
        EXPECT_EQ(result->row_count, 0u) << text;
        yvo_release(c.handle, result);
    }
    return {code, message};
}

using outcome = std::pair<yvo_error_t, std::string>;

// A name over its limit: the interface's text, then the line that says the
// limit counts bytes.
outcome too_long(std::string_view what, std::size_t given, std::size_t limit = 1024)
{
    return {
        yvo_e_alias_too_long,
        fmt::format("Got too big {} (max {} characters)\n{} bytes of UTF-8 given: the limit counts bytes, "
                    "not characters.",
                    what, limit, given)};
}

std::size_t count_sent(const connected_cluster & c, std::uint16_t number)
{
    return c.sent(number).size();
}

TEST(create_table_statement, checks_before_sending)
{
    connected_cluster c{3};
    const struct
    {
        const char * text;
        outcome expected;
    } cases[] = {
        {"CREATE TABLE t ($timestamp TIMESTAMP)",
         {yvo_e_invalid_argument, "Cannot create table with only the $timestamp column."}},
        {"CREATE TABLE $t (a INT64)", {yvo_e_reserved_alias, "Got reserved table name '$t'."}},
        {"CREATE TABLE t ($c INT64, $d INT64)", {yvo_e_reserved_alias, "Got reserved column '$c'."}},
        {"CREATE TABLE t (a SYMBOL($s))", {yvo_e_reserved_alias, "Got reserved column '$s'."}},
    };
    const std::size_t before = c.nodes.requests().size();
    for (const auto & item : cases)
        EXPECT_EQ(run(c, item.text), item.expected) << item.text;
    EXPECT_EQ(c.nodes.requests().size(), before);
}

// DROP COLUMN that would leave a table no column besides $timestamp (a
// table CREATE TABLE refuses to make, which INSERT could not write, SELECT *
// not read and SHOW TABLE not show) is refused before anything is sent;
// the table keeps its columns and rows. Dropping all but one is done.
TEST(alter_table_statement, drop_column_keeps_a_column_besides_the_time)
{
    connected_cluster c{3};
    EXPECT_EQ(run(c, "CREATE TABLE dl ($timestamp TIMESTAMP, v INT64, w DOUBLE) SHARD_SIZE = 1d").first,
              yvo_e_ok);
    EXPECT_EQ(run(c, "CREATE TABLE dm ($timestamp TIMESTAMP, x INT64, y INT64) SHARD_SIZE = 1d").first,
              yvo_e_ok);
    EXPECT_EQ(run(c, "INSERT INTO dl ($timestamp, v, w) VALUES (2024-01-01T00:00:00, 1, 2.5)").first,
              yvo_e_ok);
    const outcome refused_dl{yvo_e_invalid_argument,
                             "Cannot drop every column of table 'dl': a table keeps one column besides "
                             "$timestamp. Add another column first, or drop the table."};
    EXPECT_EQ(run(c, "ALTER TABLE dl DROP COLUMN v, w"), refused_dl);
    // Another table of the statement that keeps a column changes nothing either.
    EXPECT_EQ(run(c, "ALTER TABLE dm, dl DROP COLUMN v, w, x"), refused_dl);
    EXPECT_EQ(count_sent(c, protocol::ts::drop_columns::number), 0u);
    EXPECT_EQ(count_sent(c, protocol::ts::delete_columns::number), 0u);

    EXPECT_EQ(run(c, "ALTER TABLE dl DROP COLUMN w").first, yvo_e_ok);
    EXPECT_EQ(run(c, "ALTER TABLE dl DROP COLUMN v"), refused_dl);
    yvo_query_result_t * result = nullptr;
    ASSERT_EQ(yvo_query(c.handle, "SELECT v FROM dl", &result), yvo_e_ok);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->row_count, 1u);
    EXPECT_EQ(result->column_count, 1u);
    yvo_release(c.handle, result);
}

TEST(create_table_statement, one_request_without_tags)
{
    connected_cluster c{3};
    EXPECT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64, s SYMBOL(syms)) SHARD_SIZE = 1h TTL 2d"),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(count_sent(c, protocol::ts::create_root::number), 1u);
    EXPECT_EQ(count_sent(c, protocol::common::set_transaction_state::number), 0u);
    const auto table = c.nodes.tables().find("t");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->shard_size, 3'600'000);
    EXPECT_EQ(table->ttl, 172'800);
    EXPECT_EQ(table->flags, 1u);
    ASSERT_EQ(table->columns.size(), 2u);
    EXPECT_EQ(table->columns[1].symtable, "syms");

    EXPECT_EQ(run(c, "CREATE TABLE t (a INT64)").first, yvo_e_alias_already_exists);
    EXPECT_EQ(run(c, "CREATE TABLE IF NOT EXISTS t (a INT64)"), (outcome{yvo_e_ok, ""}));

    // Without "$timestamp": a general table over one whole-time shard.
    EXPECT_EQ(run(c, "CREATE TABLE g (a INT64) SHARD_SIZE = 1h"), (outcome{yvo_e_ok, ""}));
    const auto general = c.nodes.tables().find("g");
    ASSERT_TRUE(general);
    EXPECT_EQ(general->flags, 4u);
    EXPECT_EQ(general->shard_size, std::numeric_limits<std::int64_t>::max());
}

TEST(create_table_statement, tags_in_the_same_transaction)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64) WITH TAGS = ['x', 'y']"),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(yvo_has_tag(c.handle, "t", "x"), yvo_e_ok);
    EXPECT_EQ(yvo_has_tag(c.handle, "t", "y"), yvo_e_ok);
    EXPECT_GT(count_sent(c, protocol::common::set_transaction_state::number), 0u);

    // An existing table under IF NOT EXISTS gets the tags all the same.
    ASSERT_EQ(run(c, "CREATE TABLE IF NOT EXISTS t (a INT64) WITH TAGS = ['z']"), (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(yvo_has_tag(c.handle, "t", "z"), yvo_e_ok);
}

// The column names and types of a stored table, in order.
std::vector<std::pair<std::string, std::uint8_t>> columns_of(connected_cluster & c, const char * table)
{
    std::vector<std::pair<std::string, std::uint8_t>> out;
    const auto found = c.nodes.tables().find(table);
    if (!found) return out;
    for (const auto & column : found->columns) {
        EXPECT_TRUE(column.symtable.empty()) << table << "." << column.name;
        out.emplace_back(column.name, column.type);
    }
    return out;
}

TEST(create_table_as_select, columns_of_the_select_result)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE src ($timestamp TIMESTAMP, price DOUBLE, n INT64, s STRING, b BLOB, "
                     "sy SYMBOL(syms), at TIMESTAMP)"),
              (outcome{yvo_e_ok, ""}));
    using columns = std::vector<std::pair<std::string, std::uint8_t>>;
    const struct
    {
        const char * text;
        const char * table;
        columns expected;
    } cases[] = {
        {"CREATE TABLE t AS SELECT $timestamp, price FROM src", "t", {{"price", 0}}},
        // Strings and symbols make string columns, never symbol columns.
        {"CREATE TABLE k AS SELECT $timestamp, n, s, b, sy, at FROM src",
         "k",
         {{"n", 2}, {"s", 4}, {"b", 1}, {"sy", 4}, {"at", 3}}},
        {"CREATE TABLE named AS SELECT $timestamp, price * 2 AS doubled, n > 1 AS big FROM src",
         "named",
         {{"doubled", 0}, {"big", 2}}},
        // Counts are int64 values; "$table" is no column of the new table.
        {"CREATE TABLE c AS SELECT $timestamp, $table, count(price) AS k FROM src GROUP BY 1h",
         "c",
         {{"k", 2}}},
    };
    for (const auto & item : cases) {
        EXPECT_EQ(run(c, item.text), (outcome{yvo_e_ok, ""})) << item.text;
        EXPECT_EQ(columns_of(c, item.table), item.expected) << item.text;
        const auto table = c.nodes.tables().find(item.table);
        ASSERT_TRUE(table) << item.text;
        EXPECT_EQ(table->flags, 1u) << item.text;
    }
    // The new tables stay empty.
    EXPECT_EQ(count_sent(c, protocol::ts::batch_push::number), 0u);

    EXPECT_EQ(run(c, "CREATE TABLE t AS SELECT $timestamp, price FROM src").first,
              yvo_e_alias_already_exists);
    EXPECT_EQ(run(c, "CREATE TABLE IF NOT EXISTS t AS SELECT $timestamp, n FROM src"),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(columns_of(c, "t"), (columns{{"price", 0}}));

    ASSERT_EQ(run(c, "CREATE TABLE tagged WITH TAGS = ['x'] AS SELECT $timestamp, n FROM src"),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(yvo_has_tag(c.handle, "tagged", "x"), yvo_e_ok);
}

// A sub-select's column takes its type from the sub-select's own table,
// whatever the statement's tables hold under the same name.
TEST(create_table_as_select, sub_select_columns_typed_from_their_own_table)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE src ($timestamp TIMESTAMP, price DOUBLE)"), (outcome{yvo_e_ok, ""}));
    ASSERT_EQ(run(c, "CREATE TABLE names ($timestamp TIMESTAMP, price STRING, w DOUBLE)"),
              (outcome{yvo_e_ok, ""}));
    using columns = std::vector<std::pair<std::string, std::uint8_t>>;
    ASSERT_EQ(run(c, "CREATE TABLE labelled AS SELECT $timestamp, price, "
                     "(SELECT last(price) FROM names IN RANGE(2024-01-01, +1d)) AS label, "
                     "(SELECT max(w) FROM names IN RANGE(2024-01-01, +1d)) AS top FROM src"),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(columns_of(c, "labelled"), (columns{{"price", 0}, {"label", 4}, {"top", 0}}));
}

TEST(create_table_as_select, refusals_create_nothing)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE src ($timestamp TIMESTAMP, price DOUBLE)"), (outcome{yvo_e_ok, ""}));
    ASSERT_EQ(run(c, "CREATE TABLE other ($timestamp TIMESTAMP, price DOUBLE)"), (outcome{yvo_e_ok, ""}));
    const struct
    {
        const char * text;
        yvo_error_t code;
        const char * message;
    } cases[] = {
        {"CREATE TABLE n AS SELECT price FROM src", yvo_e_invalid_argument,
         "Missing required $timestamp column."},
        {"CREATE TABLE n AS SELECT $timestamp, array_accum(price) AS a FROM src GROUP BY 1h",
         yvo_e_not_implemented, "Unsupported data type in CREATE TABLE"},
        // The SELECT's own messages stay with the SELECT.
        {"CREATE TABLE n AS SELECT $timestamp, price FROM src, other", yvo_e_invalid_argument, ""},
    };
    const std::size_t before = count_sent(c, protocol::ts::create_root::number);
    for (const auto & item : cases) {
        const auto [code, message] = run(c, item.text);
        EXPECT_EQ(code, item.code) << item.text;
        EXPECT_NE(message.find(item.message), std::string::npos) << item.text << ": " << message;
        EXPECT_FALSE(c.nodes.tables().find("n")) << item.text;
    }
    EXPECT_EQ(count_sent(c, protocol::ts::create_root::number), before);
}

TEST(create_aggregated_table_statement, definition_reaches_the_node)
{
    connected_cluster c{3};
    const char * text = "CREATE AGGREGATED TABLE agg (price DOUBLE, n INT64) WATERMARK 1500ms "
                        "HOPPINGWINDOW(1h, 30min) AS SELECT $timestamp, max(price) OVER $window AS top, "
                        "count(n) OVER $window AS c";
    ASSERT_EQ(run(c, text), (outcome{yvo_e_ok, ""}));
    const auto table = c.nodes.tables().find("agg");
    ASSERT_TRUE(table);
    ASSERT_FALSE(table->aggregated.empty());
    kernel::ts_aggregated definition;
    serialization::read_view view{table->aggregated.data(), table->aggregated.size()};
    ASSERT_FALSE(serialization::codec<kernel::ts_aggregated>::decode(view, definition));
    EXPECT_EQ(definition.watermark, std::chrono::seconds{1});
    ASSERT_EQ(definition.columns.size(), 2u);
    EXPECT_EQ(definition.columns[0].aggregation, static_cast<std::uint8_t>(aggregation_type::max));
    EXPECT_EQ(definition.columns[0].column.type, kernel::column_type::double_);
    EXPECT_EQ(definition.columns[0].index, 0u);
    EXPECT_EQ(definition.columns[1].aggregation, static_cast<std::uint8_t>(aggregation_type::count));
    EXPECT_EQ(definition.columns[1].column.type, kernel::column_type::int64);
    EXPECT_EQ(definition.columns[1].column.index, 1u);
    EXPECT_EQ(definition.columns[1].index, 1u);

    EXPECT_EQ(run(c, std::string{"CREATE AGGREGATED TABLE IF NOT EXISTS agg"} + (text + 27)),
              (outcome{yvo_e_ok, ""}));
    EXPECT_EQ(run(c, text).first, yvo_e_alias_already_exists);
}

TEST(create_aggregated_table_statement, preparation_refuses)
{
    connected_cluster c{1};
    const struct
    {
        const char * text;
        outcome expected;
    } cases[] = {
        {"CREATE AGGREGATED TABLE agg (a DOUBLE) TUMBLINGWINDOW(1h) AS SELECT count(a) OVER $window AS c",
         {yvo_e_invalid_query, "Timestamp column must be selected."}},
        {"CREATE AGGREGATED TABLE agg (a DOUBLE) SAMPLE_SIZE 0 TUMBLINGWINDOW(1h) AS SELECT $timestamp",
         {yvo_e_invalid_query, "Sample size must be greater than 0."}},
        {"CREATE AGGREGATED TABLE agg (a DOUBLE) TUMBLINGWINDOW(1h) AS SELECT $timestamp, count(zz) OVER "
         "$window AS c",
         {yvo_e_invalid_query, "All declared columns must be selected."}},
    };
    const std::size_t before = c.nodes.requests().size();
    for (const auto & item : cases)
        EXPECT_EQ(run(c, item.text), item.expected) << item.text;
    EXPECT_EQ(c.nodes.requests().size(), before);
}

TEST(nuke_statement, by_table_and_by_bucket)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64)"), (outcome{yvo_e_ok, ""}));
    const std::string bucket = "..ts.t.bkt.000000000000000042";
    c.nodes.tables().add_bucket(bucket);
    EXPECT_EQ(run(c, "NUKE BUCKET WITH OFFSET 42 FROM TABLE t"), (outcome{yvo_e_ok, ""}));
    EXPECT_FALSE(c.nodes.tables().has_bucket(bucket));
    c.nodes.tables().add_bucket(bucket);
    EXPECT_EQ(run(c, "NUKE BUCKET WITH ID '" + bucket + "'"), (outcome{yvo_e_ok, ""}));
    EXPECT_FALSE(c.nodes.tables().has_bucket(bucket));

    const std::string long_name(1025, 'n');
    const std::string exact_name(1024, 'n');
    const struct
    {
        std::string text;
        outcome expected;
    } refused[] = {
        {"NUKE BUCKET WITH OFFSET 1 FROM TABLE \"..x\"",
         {yvo_e_reserved_alias, "Got table with reserved alias name"}},
        {"NUKE BUCKET WITH OFFSET 1 FROM TABLE \"" + long_name + "\"", too_long("table", 1025)},
        {"NUKE BUCKET WITH ID '" + long_name + "'", too_long("bucket", 1025)},
    };
    const std::size_t before = c.nodes.requests().size();
    for (const auto & item : refused)
        EXPECT_EQ(run(c, item.text), item.expected) << item.text.substr(0, 60);
    EXPECT_EQ(c.nodes.requests().size(), before);
    // 1024 bytes pass the checks: the table does not exist.
    EXPECT_NE(run(c, "NUKE BUCKET WITH OFFSET 1 FROM TABLE \"" + exact_name + "\"").first,
              yvo_e_alias_too_long);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// The bucket entries every node holds whose names begin with `prefix`.
std::vector<std::string> buckets_beginning(connected_cluster & c, const std::string & prefix)
{
    std::vector<std::string> names;
    for (std::size_t node = 0; node < 3; ++node)
        for (auto & name : c.nodes.pushes(node).entry_names_with_affix(prefix, false))
            names.push_back(std::move(name));
    std::ranges::sort(names);
    return names;
}

// The buckets of table t are the entries "..ts.t.bkt.<start>[suffix]"; those
// of a table named "t.bkt.x" or "t.bkt" begin with the same text, and a
// removal of t's buckets by that prefix would take theirs. DROP TABLE t
// removes its own buckets alone (with a time to live, whose names go on
// after the start, too): the other table keeps its rows, and t made again
// holds none.
TEST(drop_table_statement, leaves_the_buckets_of_a_table_named_like_its_own)
{
    const char * others[] = {"t.bkt.x", "t.bkt", "t.bkt.000001704067200000",
                             "t.bkt.000001704067200000.shrd.x"};
    for (const char * ttl : {"", " TTL 30d"})
        for (const char * other : others) {
            SCOPED_TRACE(std::string{other} + ttl);
            connected_cluster c{3};
            const std::string quoted = fmt::format("\"{}\"", other);
            for (const std::string & table : {std::string{"t"}, quoted}) {
                ASSERT_EQ(
                    run(c, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d{}",
                                       table, ttl))
                        .first,
                    yvo_e_ok);
                ASSERT_EQ(
                    run(c, fmt::format("INSERT INTO {} ($timestamp, v) VALUES (2024-01-01T00:00:00, 1), "
                                       "(2024-01-02T06:00:00, 2), (2024-03-01T00:00:00, 3)",
                                       table))
                        .first,
                    yvo_e_ok);
            }
            const auto others_buckets = buckets_beginning(c, fmt::format("..ts.{}.bkt.", other));
            ASSERT_EQ(others_buckets.size(), 3u);
            ASSERT_EQ(run(c, "DROP TABLE t").first, yvo_e_ok);

            // Of the entries that begin as t's buckets, the other table's alone are left.
            EXPECT_EQ(buckets_beginning(c, "..ts.t.bkt."), others_buckets);
            yvo_query_result_t * result = nullptr;
            ASSERT_EQ(yvo_query(c.handle, fmt::format("SELECT v FROM {}", quoted).c_str(), &result),
                      yvo_e_ok);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->row_count, 3u);
            yvo_release(c.handle, result);
            ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1d").first,
                      yvo_e_ok);
            ASSERT_EQ(yvo_query(c.handle, "SELECT v FROM t IN RANGE(2023-01-01, 2025-01-01)", &result),
                      yvo_e_ok);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->row_count, 0u);
            yvo_release(c.handle, result);
        }
}

// An aggregated table's bucket is an entry its removal takes too: the table
// dropped is made again.
TEST(drop_table_statement, takes_the_bucket_of_an_aggregated_table)
{
    connected_cluster c{3};
    const std::string create =
        "CREATE AGGREGATED TABLE agg (a INT64) TUMBLINGWINDOW(1h) AS SELECT $timestamp, "
        "count(a) OVER $window AS n";
    ASSERT_EQ(run(c, create).first, yvo_e_ok);
    ASSERT_TRUE(c.nodes.tables().has_bucket("..ts.agg.bkt.000000000000000000"));
    ASSERT_EQ(run(c, "DROP TABLE agg").first, yvo_e_ok);
    EXPECT_FALSE(c.nodes.tables().has_bucket("..ts.agg.bkt.000000000000000000"));
    EXPECT_EQ(run(c, create).first, yvo_e_ok);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// Every name a statement creates is checked as the flat interface checks
// the name it is given, with its code and message, before anything
// changes: past 1024 bytes (a table, a column, a symbol table, a tag), past
// 120 for a user the handle could log in as, and a table or tag beginning
// with "..", the prefix of the system's own entries (ATTACH TAGS checks
// its tags with texts of its own). The largest names each takes are made.
TEST(create_table_statement, names_the_interface_refuses_are_refused)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64) SHARD_SIZE = 1d").first, yvo_e_ok);
    const std::string at_limit(1024, 'k');
    const std::string past_limit(1025, 'k');
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("yvo-names-{}", ::getpid());
    std::filesystem::create_directories(folder);
    const auto key_file = (folder / "user.json").string();
    const outcome too_long_table = too_long("table", 1025);
    const outcome reserved_table{yvo_e_reserved_alias, "Got table with reserved alias name"};
    const outcome too_long_column = too_long("column", 1025);
    const outcome too_long_tag = too_long("tag", 1025);
    const outcome reserved_tag{yvo_e_reserved_alias, "Got tag with reserved alias name"};
    const struct
    {
        std::string text;
        outcome expected;
    } refused[] = {
        {"CREATE TABLE " + past_limit + " (a INT64)", too_long_table},
        {"CREATE TABLE " + std::string(1500, 'n') + " (a INT64)", too_long("table", 1500)},
        {"CREATE TABLE " + std::string(4000, 'n') + " (a INT64)", too_long("table", 4000)},
        {"CREATE TABLE \"..bad\" (a INT64)", reserved_table},
        {"CREATE TABLE \"..\" (a INT64)", reserved_table},
        {"CREATE TABLE IF NOT EXISTS \"..bad\" (a INT64)", reserved_table},
        {"CREATE TABLE \"..bad\" AS SELECT $timestamp, a FROM t", reserved_table},
        {"CREATE TABLE " + past_limit + " AS SELECT $timestamp, a FROM t", too_long_table},
        {"CREATE AGGREGATED TABLE \"..agg\" (a INT64) TUMBLINGWINDOW(1h) AS SELECT $timestamp, count(a) OVER "
         "$window AS n",
         reserved_table},
        {"CREATE TABLE u (" + past_limit + " INT64)", too_long_column},
        {"CREATE TABLE u (a SYMBOL(" + past_limit + "))", too_long("symtable name", 1025)},
        {"CREATE TABLE u (a INT64) WITH TAGS = ['" + past_limit + "']", too_long_tag},
        {"CREATE TABLE u (a INT64) WITH TAGS = ['ok', '..tg']", reserved_tag},
        {"ALTER TABLE t ADD " + past_limit + " INT64", too_long_column},
        {"ALTER TABLE t RENAME COLUMN a TO " + past_limit, too_long_column},
        {"CREATE USER '" + std::string(121, 'u') + "' USER_SECURITY_FILE '" + key_file + "'",
         too_long("user name", 121, 120)},
    };
    for (const auto & item : refused)
        EXPECT_EQ(run(c, item.text), item.expected) << item.text.substr(0, 80);
    // Nothing was made: one table with its one column, no tag, no key file.
    EXPECT_EQ(c.nodes.tables().names(), std::vector<std::string>{"t"});
    const auto table = c.nodes.tables().find("t");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columns.size(), 1u);
    EXPECT_TRUE(c.sent(protocol::ts::insert_columns::number).empty());
    EXPECT_TRUE(c.sent(protocol::ts::rename_columns::number).empty());
    EXPECT_FALSE(std::filesystem::exists(key_file));

    for (const std::string & text :
         {"CREATE TABLE " + at_limit + " (" + at_limit + " INT64, s SYMBOL(" + at_limit +
              ")) WITH TAGS = ['" + at_limit + "']",
          "ALTER TABLE t ADD " + at_limit + " INT64", "ATTACH TAGS '" + at_limit + "', '.tg' TO t",
          std::string{"CREATE TABLE \".one\" (a INT64)"}})
        EXPECT_EQ(run(c, text).first, yvo_e_ok) << text.substr(0, 80);
    EXPECT_TRUE(c.nodes.tables().find(at_limit));
    std::filesystem::remove_all(folder);
}

// A time to live is 0 or more whole seconds, as yvo_ts_set_ttl takes one:
// CREATE TABLE ... TTL and ALTER TABLE ... SET TTL refuse a negative one and
// one not whole seconds, before anything is sent, saying what to write.
// SET TTL 0s is refused as no change (the C call removes a time to live).
TEST(alter_table_statement, ttl_is_whole_seconds_and_not_negative)
{
    connected_cluster c{3};
    ASSERT_EQ(run(c, "CREATE TABLE t ($timestamp TIMESTAMP, a INT64) SHARD_SIZE = 1d TTL 2d").first,
              yvo_e_ok);
    const auto ttl_of = [&](const std::string & name) {
        const auto table = c.nodes.tables().find(name);
        return table ? table->ttl : std::int64_t{-1};
    };
    const outcome negative_day{
        yvo_e_invalid_query,
        "A time to live cannot be negative (SET TTL -86400 s): write a positive duration, "
        "as SET TTL 30d."};
    const struct
    {
        std::string text;
        outcome expected;
    } refused[] = {
        {"ALTER TABLE t SET TTL -1d", negative_day},
        {"ALTER TABLE t SET TTL = -1d", negative_day},
        {"ALTER TABLE t SET TTL -500ms",
         {yvo_e_invalid_query,
          "A time to live cannot be negative (SET TTL -0.5 s): write a positive duration, as SET TTL 30d."}},
        {"ALTER TABLE t SET TTL 1500ms",
         {yvo_e_invalid_query,
          "A time to live counts whole seconds (SET TTL 1.5 s): write SET TTL 1s or SET TTL 2s."}},
        {"ALTER TABLE t SET TTL 500ms",
         {yvo_e_invalid_query, "A time to live counts whole seconds (SET TTL 0.5 s): write SET TTL 1s."}},
        {"ALTER TABLE t SET TTL 1s 1ns",
         {yvo_e_invalid_query,
          "A time to live counts whole seconds (SET TTL 1.000000001 s): write SET TTL 1s or SET TTL 2s."}},
        {"ALTER TABLE t SET TTL 0s",
         {yvo_e_invalid_argument, "no columns to add, drop, rename or no ttl\nSET TTL 0s does not remove the "
                                  "time to live of table 't': yvo_ts_set_ttl(handle, \"t\", 0) does."}},
        {"CREATE TABLE u (a INT64) TTL -1h",
         {yvo_e_invalid_query,
          "A time to live cannot be negative (TTL -3600 s): write a positive duration, as TTL 30d."}},
        {"CREATE TABLE u (a INT64) TTL 2500ms",
         {yvo_e_invalid_query, "A time to live counts whole seconds (TTL 2.5 s): write TTL 2s or TTL 3s."}},
        {"CREATE AGGREGATED TABLE agg (a INT64) TTL 1500ms TUMBLINGWINDOW(1h) AS SELECT $timestamp, count(a) "
         "OVER $window AS n",
         {yvo_e_invalid_query, "A time to live counts whole seconds (TTL 1.5 s): write TTL 1s or TTL 2s."}},
    };
    for (const auto & item : refused)
        EXPECT_EQ(run(c, item.text), item.expected) << item.text;
    // No table was made or changed.
    EXPECT_TRUE(c.sent(protocol::ts::alter_root::number).empty());
    EXPECT_EQ(c.sent(protocol::ts::create_root::number).size(), 1u);
    EXPECT_EQ(ttl_of("t"), 172'800);
    EXPECT_FALSE(c.nodes.tables().find("u"));

    // A month of a time to live is 30.436875 days, and whole seconds of any
    // unit are taken; the C call removes it.
    EXPECT_EQ(run(c, "ALTER TABLE t SET TTL 1month").first, yvo_e_ok);
    EXPECT_EQ(ttl_of("t"), 2'629'746);
    EXPECT_EQ(run(c, "ALTER TABLE t SET TTL 1500000us 500ms").first, yvo_e_ok);
    EXPECT_EQ(ttl_of("t"), 2);
    EXPECT_EQ(yvo_ts_set_ttl(c.handle, "t", 0), yvo_e_ok);
    EXPECT_EQ(ttl_of("t"), 0);
    EXPECT_EQ(run(c, "CREATE TABLE u (a INT64) TTL 0s").first, yvo_e_ok);
    EXPECT_EQ(ttl_of("u"), 0);
}

} // namespace YVO_FILE_ID

namespace YVO_FILE_ID {

// A shard size is whole milliseconds, at least 1 ms: a smaller one made a
// table that refused every row, and a fraction was cut without a word.
// CREATE TABLE refuses both before anything is sent, saying what to write,
// and takes every unit that comes to whole milliseconds, up to the largest.
TEST(create_table_statement, shard_size_is_whole_milliseconds_of_at_least_one)
{
    connected_cluster c{3};
    const auto below = [](std::string_view written) {
        return outcome{
            yvo_e_invalid_query,
            fmt::format("A shard size is at least 1 ms (SHARD_SIZE {} ms): write SHARD_SIZE 1ms or "
                        "more, as SHARD_SIZE 1d.",
                        written)};
    };
    const struct
    {
        std::string size;
        outcome expected;
    } refused[] = {
        {"999us", below("0.999")},
        {"1ns", below("0.000001")},
        {"0s", below("0")},
        {"0ms", below("0")},
        {"-500us", below("-0.5")},
        {"1500us",
         {yvo_e_invalid_query, "A shard size counts whole milliseconds (SHARD_SIZE 1.5 ms): write SHARD_SIZE "
                               "1ms or SHARD_SIZE 2ms."}},
        {"1h 1ns",
         {yvo_e_invalid_query, "A shard size counts whole milliseconds (SHARD_SIZE 3600000.000001 ms): write "
                               "SHARD_SIZE 3600000ms or SHARD_SIZE 3600001ms."}},
        {"9223372036854ms 500us",
         {yvo_e_invalid_query,
          "A shard size counts whole milliseconds (SHARD_SIZE 9223372036854.5 ms): write "
          "SHARD_SIZE 9223372036854ms."}},
        {"9223372036855ms", {yvo_e_invalid_query, "SHARD_SIZE overflow"}},
        {"-1ms", {yvo_e_invalid_query, "SHARD_SIZE overflow"}},
    };
    for (const auto & item : refused) {
        const std::string text = "CREATE TABLE u ($timestamp TIMESTAMP, a INT64) SHARD_SIZE = " + item.size;
        EXPECT_EQ(run(c, text), item.expected) << text;
        // A table without $timestamp keeps no shard size, and is refused
        // the same.
        EXPECT_EQ(run(c, "CREATE TABLE u (a INT64) SHARD_SIZE " + item.size), item.expected) << item.size;
    }
    EXPECT_EQ(count_sent(c, protocol::ts::create_root::number), 0u);
    EXPECT_FALSE(c.nodes.tables().find("u"));

    const struct
    {
        std::string size;
        std::int64_t milliseconds;
    } taken[] = {
        {"1ms", 1},
        {"1000us", 1},
        {"1000000ns", 1},
        {"1500ms", 1500},
        {"1s 500ms", 1500},
        {"1month", 2'629'746'000},
        {"9223372036854ms", 9'223'372'036'854},
        {"INFINITE", 9'223'372'036'854'775'807},
    };
    int n = 0;
    for (const auto & item : taken) {
        const std::string name = fmt::format("s{}", n++);
        ASSERT_EQ(run(c, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, a INT64) SHARD_SIZE {}", name,
                                     item.size))
                      .first,
                  yvo_e_ok)
            << item.size;
        std::uint64_t shard = 0;
        ASSERT_EQ(yvo_ts_get_shard_size(c.handle, name.c_str(), &shard), yvo_e_ok);
        EXPECT_EQ(shard, static_cast<std::uint64_t>(item.milliseconds)) << item.size;
        // The table takes rows.
        EXPECT_EQ(run(c, fmt::format("INSERT INTO {} ($timestamp, a) VALUES (2024-01-01T00:00:00.0015, 1), "
                                     "(2024-01-02, 2)",
                                     name))
                      .first,
                  yvo_e_ok)
            << item.size;
    }
}

} // namespace YVO_FILE_ID
