// The last error names the argument and the reason: one line per refused
// call, with the code the call returns and the exact text the handle keeps.

#include "node/test_node.hpp"

#include "api_test_support.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;
using yvo::test_node::cluster;

struct refused_call
{
    const char * what;
    std::function<yvo_error_t()> call;
    yvo_error_t code;
    std::string message;
};

void expect_messages(yvo_handle_t handle, const std::vector<refused_call> & calls)
{
    for (const auto & c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(last_error(handle), std::make_pair(c.code, c.message));
    }
}

TEST(error_messages, a_refused_uri_says_what_is_wrong_with_it)
{
    open_handle h;
    const auto connect = [&](const char * uri) { return [&h, uri] { return yvo_connect(h, uri); }; };
    expect_messages(
        h, {
               {"no port", connect("yvo://127.0.0.1"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1\": the host '127.0.0.1' at offset 6 has "
                "no port "
                "(expected host:port, port 0 to 65535)"},
               {"port too large", connect("yvo://127.0.0.1:65536"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1:65536\": the host '127.0.0.1' at offset 6 "
                "has no "
                "port (expected host:port, port 0 to 65535)"},
               {"second address without port", connect("yvo://127.0.0.1:1,[::1]"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://127.0.0.1:1,[::1]\": the host '::1' at offset 18 "
                "has no "
                "port (expected host:port, port 0 to 65535)"},
               {"scheme", connect("http://127.0.0.1:1"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"http://127.0.0.1:1\": it does not begin with \"yvo://\""},
               {"no host", connect("yvo://:::"), yvo_e_invalid_argument,
                "at yvo_connect: Got invalid uri \"yvo://:::\": no host at offset 6 (expected host:port)"},
               {"nothing resolves", connect("yvo://host.invalid:1"), yvo_e_host_not_found,
                "at yvo_connect: Got uri \"yvo://host.invalid:1\" of which no address could be resolved"},
           });
}

TEST(error_messages, table_calls_name_the_column_the_range_and_the_table)
{
    cluster nodes{{.nodes = 3}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"x", yvo_ts_column_double}};
    ASSERT_EQ(yvo_ts_create(h, "t", 3'600'000, columns, 2), yvo_e_ok);
    yvo_local_table_t reader = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "t", columns + 1, 1, &reader), yvo_e_ok);
    yvo_local_table_t released = nullptr;
    ASSERT_EQ(yvo_ts_local_table_init(h, "t", columns + 1, 1, &released), yvo_e_ok);
    yvo_release(h, released);

    const auto init = [&](yvo_ts_column_info_t column) {
        return [&h, column] {
            yvo_local_table_t made = nullptr;
            return yvo_ts_local_table_init(h, "t", &column, 1, &made);
        };
    };
    const yvo_ts_column_info_t twice[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"a", yvo_ts_column_double}, {"a", yvo_ts_column_int64}};
    const yvo_ts_range_t whole_range{{0, 0}, {1, 0}};
    const yvo_timespec_t time{1'700'000'000, 0};
    const double value = 1;
    const yvo_exp_batch_push_column_t pushed{"x", yvo_ts_column_double, &value};
    const auto push_missing = [&](yvo_exp_batch_creation_mode_t creation) {
        return [&h, &pushed, &time, creation] {
            yvo_exp_batch_push_table_t table{};
            table.name = "w";
            table.data = {1, 1, &time, &pushed};
            table.creation = creation;
            return yvo_exp_batch_push(h, yvo_exp_batch_push_transactional, &table, nullptr, 1);
        };
    };
    expect_messages(
        h,
        {
            {"reader column of another type", init({"x", yvo_ts_column_int64}), yvo_e_incompatible_type,
             "at yvo_ts_local_table_init: Column type mismatch in columns info[0] ('x') of table 't': "
             "expected "
             "double, but got int64"},
            {"reader column missing", init({"y", yvo_ts_column_double}), yvo_e_column_not_found,
             "at yvo_ts_local_table_init: Column not found in columns info[0] ('y'): table 't' has no such "
             "column"},
            {"reader column empty", init({"", yvo_ts_column_double}), yvo_e_invalid_argument,
             "at yvo_ts_local_table_init: Got empty name in columns info[0]"},
            {"column named twice", [&] { return yvo_ts_create(h, "u", 1000, twice, 3); },
             yvo_e_invalid_argument,
             "at yvo_ts_create: Got column name 'a' more than once in columns info ([1] and [2])"},
            {"ranges NULL with a count", [&] { return yvo_ts_table_get_ranges(reader, nullptr, 1); },
             yvo_e_invalid_argument, "at yvo_ts_table_get_ranges: Got NULL ranges with size > 0"},
            {"no ranges", [&] { return yvo_ts_table_get_ranges(reader, &whole_range, 0); },
             yvo_e_invalid_argument, "at yvo_ts_table_get_ranges: Got zero ranges"},
            {"push into a missing table", push_missing(yvo_exp_batch_dont_create), yvo_e_alias_not_found,
             "at yvo_exp_batch_push_with_options: Table not found in tables[0] ('w')"},
            {"push creating a table without its schema", push_missing(yvo_exp_batch_create_new_table),
             yvo_e_alias_not_found,
             "at yvo_exp_batch_push_with_options: Table not found in tables[0] ('w'): creating a table by "
             "push "
             "needs its schema in table_schemas"},
            {"released reader",
             [&] {
                 yvo_timespec_t at;
                 return yvo_ts_table_next_row(released, &at);
             },
             yvo_e_invalid_argument, "at yvo_ts_table_next_row: Got released local table"},
        });
    yvo_release(h, reader);
}

// A statement or setting a new user gets wrong is refused with the thing it
// names and what to write instead.
TEST(error_messages, statements_and_settings_name_what_is_wrong_and_the_fix)
{
    cluster nodes{{.nodes = 1}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const auto query = [&](const char * text) {
        return [&h, text] {
            yvo_query_result_t * result = nullptr;
            const yvo_error_t code = yvo_query(h, text, &result);
            yvo_release(h, result);
            return code;
        };
    };
    const auto zone = [&](const char * name) {
        return [&h, name] { return yvo_option_set_timezone(h, name); };
    };
    ASSERT_EQ(query("CREATE TABLE t ($timestamp TIMESTAMP, a INT64) SHARD_SIZE = 1d")(), yvo_e_ok);
    ASSERT_EQ(query("CREATE AGGREGATED TABLE ag (a INT64) TUMBLINGWINDOW(1d) AS SELECT $timestamp, count(a) "
                    "OVER $window AS c")(),
              yvo_e_ok);
    const auto shards_of = [&](const char * name) {
        return [&h, name] {
            std::int64_t * shards = nullptr;
            std::uint64_t count = 0;
            const yvo_error_t code = yvo_ts_get_shards(h, name, &shards, &count);
            yvo_release(h, shards);
            return code;
        };
    };
    const std::string unknown_zone =
        "': give the name of a zone of the IANA time-zone database, as 'Europe/Paris', 'America/New_York' or "
        "'Etc/UTC'. A fixed offset is a zone 'Etc/GMT-2' (two hours east of UTC, as +02:00: the sign is "
        "reversed); the handle keeps its zone.";
    expect_messages(
        h,
        {
            {"ADD COLUMN", query("ALTER TABLE t ADD COLUMN b INT64"), yvo_e_invalid_query,
             "at yvo_query: The provided query is invalid.\nAt line 1: expected column_type (one of BINARY, "
             "BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL).\n"
             "ALTER TABLE t ADD COLUMN b INT64\n                        ^\n"
             "ADD takes no COLUMN: ALTER TABLE t ADD b INT64."},
            {"ADD with a DEFAULT", query("ALTER TABLE t ADD b INT64 DEFAULT 0;"), yvo_e_invalid_query,
             "at yvo_query: The provided query is invalid.\nAt line 1: expected end of input and ';'.\n"
             "ALTER TABLE t ADD b INT64 DEFAULT 0;\n                          ^\n"
             "ADD takes no DEFAULT: ALTER TABLE t ADD b INT64 adds the column, NULL in the rows written "
             "before it."},
            {"ADD of a column the table has", query("ALTER TABLE t ADD a INT64"), yvo_e_invalid_argument,
             "at yvo_query: The argument is invalid.\nCould not insert columns into table 't'.\n"
             "Table 't' already has a column 'a'."},
            {"an integer for the time", query("INSERT INTO t ($timestamp, a) VALUES (1717286400, 1)"),
             yvo_e_incompatible_type,
             "at yvo_query: The entry has a type incompatible with this operation.\nCannot store the "
             "integer 1717286400 in the timestamp column '$timestamp'.\nA time is written as a date and a "
             "time of day: read as seconds since the epoch, 1717286400 is 2024-06-02T00:00:00Z, and VALUES "
             "takes it written so. A number alone is a time only as a year (1000 to 9999)."},
            {"a double for the time", query("INSERT INTO t ($timestamp, a) VALUES (1.5, 1)"),
             yvo_e_incompatible_type,
             "at yvo_query: The entry has a type incompatible with this operation.\nCannot store the "
             "double 1.5 in the timestamp column '$timestamp'.\nA time is written as a date and a time of "
             "day, as in 2024-06-02T00:00:00; a number alone is a time only as a year (1000 to 9999)."},
            {"special columns alone",
             query("SELECT $timestamp, $timestamp AT TIME ZONE 'Europe/Paris' AS local, "
                   "cast($timestamp AS epoch_s) AS s FROM t"),
             yvo_e_invalid_query,
             "at yvo_query: The provided query is invalid.\nCannot select only special columns.\nSelect a "
             "column of the table beside them, as in SELECT $timestamp, a FROM t (a WHERE on one of its "
             "columns does as well, keeping the rows it selects)."},
            // Before, "The argument is invalid." alone: the expression
            // grammar reads -03 as the number 3 taken from the time.
            {"a time with a zone offset",
             query("INSERT INTO t ($timestamp, a) VALUES (2024-06-02T00:00:00-03, 1)"),
             yvo_e_invalid_argument,
             "at yvo_query: The argument is invalid.\n[row 1] The value for column '$timestamp' is the time "
             "2024-06-02T00:00:00Z less the number 3, which computes no value: written after a time, -03 is "
             "a "
             "zone offset, and time stamps are UTC and take none. Write the UTC time, 2024-06-02T03:00:00Z, "
             "or "
             "convert in an expression with AT TIME ZONE 'zone'."},
            {"a time with a zone offset of hours and minutes",
             query("INSERT INTO t ($timestamp, a) VALUES (2024-06-02T00:00:00+0530, 1)"),
             yvo_e_invalid_argument,
             "at yvo_query: The argument is invalid.\n[row 1] The value for column '$timestamp' is the time "
             "2024-06-02T00:00:00Z plus the number 530, which computes no value: written after a time, +0530 "
             "is a zone offset, and time stamps are UTC and take none. Write the UTC time, "
             "2024-06-01T18:30:00Z, or convert in an expression with AT TIME ZONE 'zone'."},
            // Before, "expected ')'" alone: the grammar stops at the ':'.
            {"a time with a zone offset written hh:mm",
             query("INSERT INTO t ($timestamp, a) VALUES (2024-06-02T06:00:00+03:00, 1)"),
             yvo_e_invalid_query,
             "at yvo_query: The provided query is invalid.\nAt line 1: expected ')'.\n"
             "INSERT INTO t ($timestamp, a) VALUES (2024-06-02T06:00:00+03:00, 1)\n"
             "                                                            ^\n"
             "Written after the time 2024-06-02T06:00:00Z, +03:00 is a zone offset, and time stamps are UTC "
             "and take none. Write the UTC time, 2024-06-02T03:00:00Z, or convert in an expression with AT "
             "TIME ZONE 'zone'."},
            // Before, the code alone: the offset is a start in milliseconds,
            // not a count of shards.
            {"a bucket offset no bucket starts at", query("NUKE BUCKET WITH OFFSET 0 FROM TABLE t"),
             yvo_e_alias_not_found,
             "at yvo_query: An entry matching the provided alias cannot be found.\nTable 't' has no bucket "
             "that starts at offset 0: the offset is a bucket's start in "
             "milliseconds since the epoch, a multiple of the table's shard size (86400000 ms), and it holds "
             "no bucket now."},
            // Before, the grammar's report alone: a user statement got no
            // hint, and this one still quotes nothing of its text.
            {"a key given to ALTER USER", query("ALTER USER 'u' USER_SECURITY_FILE '/keys/u.json'"),
             yvo_e_invalid_query,
             "at yvo_query: The provided query is invalid.\nAt line 1: expected end of input and ';'.\n"
             "ALTER USER '*' USER_SECURITY_FILE '************'\n               ^\n"
             "ALTER USER takes no USER_SECURITY_FILE: a user's key is changed by making the user again under "
             "its UID, with DROP USER and then CREATE USER of the same name with UID n and the new "
             "USER_SECURITY_FILE (SHOW USER tells n; the grants kept under the UID stay)."},
            // Before, "Could not list table columns." after the first line.
            {"an update of an aggregated table", query("UPDATE ag SET c = 1"), yvo_e_operation_not_permitted,
             "at yvo_query: The requested operation cannot be performed because it is not permitted in the "
             "current state.\nThe requested operation is not supported on aggregated tables.\n'ag' is an "
             "aggregated table, whose rows are what its window made of the rows inserted: SELECT, INSERT, "
             "DROP "
             "TABLE, SHOW TABLE and REPAIR TABLE take it, UPDATE does not."},
            // Before, success and no shards.
            {"the shards of a name that is no table", shards_of("nowhere"), yvo_e_alias_not_found,
             "at yvo_ts_get_shards: Could not find table 'nowhere'."},
            {"a city for a zone", zone("Paris"), yvo_e_invalid_argument,
             "at yvo_option_set_timezone: Unknown time zone 'Paris" + unknown_zone},
            {"an offset for a zone", zone("+02:00"), yvo_e_invalid_argument,
             "at yvo_option_set_timezone: Unknown time zone '+02:00" + unknown_zone},
        });
    // The time the message shows is what VALUES takes.
    EXPECT_EQ(query("INSERT INTO t ($timestamp, a) VALUES (2024-06-02T00:00:00Z, 1)")(), yvo_e_ok);
}

// A push whose column another client dropped (or renamed) after the push's
// check is named as a push naming a missing column always is.
TEST(error_messages, a_push_names_the_column_a_concurrent_change_removed)
{
    cluster nodes{{.nodes = 1}};
    open_handle h;
    ASSERT_EQ(yvo_connect(h, nodes.uri().c_str()), yvo_e_ok);
    const yvo_ts_column_info_t columns[] = {
        {"$timestamp", yvo_ts_column_timestamp}, {"a", yvo_ts_column_int64}, {"c", yvo_ts_column_int64}};
    ASSERT_EQ(yvo_ts_create(h, "t", 86'400'000, columns, 3), yvo_e_ok);
    const yvo_timespec_t times[] = {{1'704'067'200, 0}};
    const std::int64_t values[] = {7};
    const yvo_exp_batch_push_column_t data[] = {{"a", yvo_ts_column_int64, values},
                                                {"c", yvo_ts_column_int64, values}};
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    table.data = {1, 2, times, data};
    nodes.change_faults([](yvo::test_node::fault_switches & f) {
        f.nodes.at(0).drop_column_before_push = {{"t", "c"}};
    });
    EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, &table, nullptr, 1), yvo_e_column_not_found);
    EXPECT_EQ(
        last_error(h).second,
        "at yvo_exp_batch_push_with_options: Unknown column in tables[0] ('t').columns[1]: column 'c' not "
        "found in schema (the table changed while the push was sent)");
}

} // namespace YVO_FILE_ID
