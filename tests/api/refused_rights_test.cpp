// A refusal of a secured node names what was refused: the user, the right
// it lacks and the entries, on the line after the code's text in the last
// error and, for a statement, in the result table's error_message. The user
// reader_north may read the three north tables only; all six carry the tag
// 'fleet'.

#include "errors/map_error.hpp"

#include "query_table.hpp"
#include "secured_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace fs = std::filesystem;

constexpr char denied_text[] = "Access to the entry has been denied.";

// A file of this run's own under the test folder.
fs::path run_file(const std::string & name)
{
    return fs::path{::testing::TempDir()} / fmt::format("refused_rights_{}_{}", ::getpid(), name);
}

struct fleet
{
    secured_node c;
    open_handle reader;
    std::vector<std::string> tables;

    fleet()
    {
        for (const char * site : {"north", "south"})
            for (int shard = 1; shard <= 3; ++shard) {
                const std::string table = fmt::format("fleet_{}_s{}", site, shard);
                tables.push_back(table);
                as_admin("CREATE TABLE " + table + " ($timestamp TIMESTAMP, temp DOUBLE) SHARD_SIZE = 1d");
                as_admin("INSERT INTO " + table + " ($timestamp, temp) VALUES (2024-01-01, 3.5)");
                as_admin("ATTACH TAGS 'fleet' TO " + table);
            }
        c.log_in_new_user(reader, "reader_north", run_file("reader_north.json"));
        as_admin("GRANT SELECT ON fleet_north_s1, fleet_north_s2, fleet_north_s3 TO reader_north");
    }

    void as_admin(const std::string & statement)
    {
        const auto out = run_query(c.admin, statement);
        ASSERT_EQ(out.code, yvo_e_ok) << statement << ": " << out.message;
    }
};

yvo_error_t push_row(yvo_handle_t handle, const char * name)
{
    const yvo_timespec_t stamps[] = {{1'704'153'600, 0}};
    const double values[] = {5.0};
    const yvo_exp_batch_push_column_t columns[] = {{"temp", yvo_ts_column_double, values}};
    yvo_exp_batch_push_table_t table{};
    table.name = name;
    table.data = {1, 1, stamps, columns};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
}

yvo_error_t bulk_read(yvo_handle_t handle, const char * name)
{
    const yvo_bulk_reader_table_t table{name, nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    const yvo_error_t code = yvo_bulk_reader_fetch(handle, nullptr, 0, &table, 1, &reader);
    if (reader != nullptr) yvo_release(handle, reader);
    return code;
}

yvo_error_t local_read(yvo_handle_t handle, const char * name)
{
    const yvo_ts_column_info_t columns[] = {{"temp", yvo_ts_column_double}};
    yvo_local_table_t reader = nullptr;
    if (const yvo_error_t code = yvo_ts_local_table_init(handle, name, columns, 1, &reader)) return code;
    const yvo_ts_range_t range{{1'704'067'200, 0}, {1'704'326'400, 0}};
    const yvo_error_t code = yvo_ts_table_get_ranges(reader, &range, 1);
    yvo_release(handle, reader);
    return code;
}

yvo_error_t list_shards(yvo_handle_t handle, const char * name)
{
    std::int64_t * shards = nullptr;
    size_t count = 0;
    const yvo_error_t code = yvo_ts_get_shards(handle, name, &shards, &count);
    yvo_release(handle, shards);
    return code;
}

yvo_error_t add_column(yvo_handle_t handle, const char * name)
{
    const yvo_ts_column_info_t columns[] = {{"humidity", yvo_ts_column_double}};
    return yvo_ts_insert_columns(handle, name, columns, 1);
}

yvo_error_t create_table(yvo_handle_t handle, const char * name)
{
    const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                            {"temp", yvo_ts_column_double}};
    return yvo_ts_create(handle, name, 86'400'000, columns, 2);
}

// A statement's refusal: its code, its table's error_message (the
// statement's own reason, if any, then the naming) and the last error, which
// holds the code's text and then the same lines.
struct statement_case
{
    std::string text;
    std::string reasons;
};

TEST(refused_rights, a_refused_statement_names_the_user_the_right_and_the_tables)
{
    fleet f;
    const fs::path copied = run_file("copied.csv");
    const fs::path imported = run_file("imported.csv");
    {
        std::ofstream csv{imported};
        csv << "$timestamp,temp\n2024-01-02T00:00:00Z,5.5\n";
    }
    const fs::path dave_key = run_file("dave.json");
    const statement_case cases[] = {
        {"SELECT count(temp) FROM fleet_south_s1",
         "User 'reader_north' lacks SELECT on table 'fleet_south_s1'."},
        {"SELECT $timestamp, temp FROM fleet_south_s2",
         "User 'reader_north' lacks SELECT on table 'fleet_south_s2'."},
        {"SELECT count(temp) FROM FIND(tag='fleet') GROUP BY $table",
         "User 'reader_north' lacks SELECT on tables 'fleet_south_s1', 'fleet_south_s2' and "
         "'fleet_south_s3'."},
        {"SELECT $timestamp, temp FROM fleet_north_s1, fleet_south_s3",
         "User 'reader_north' lacks SELECT on table 'fleet_south_s3'."},
        {"COPY (SELECT $timestamp, temp FROM fleet_south_s1) INTO '" + copied.string() + "' FORMAT CSV",
         "User 'reader_north' lacks SELECT on table 'fleet_south_s1'."},
        {"INSERT INTO fleet_north_s1 ($timestamp, temp) VALUES (2024-01-02, 5.0)",
         "User 'reader_north' lacks INSERT on table 'fleet_north_s1'."},
        {"IMPORT INTO fleet_north_s2 FILES (uris = ['" + imported.string() + "'])",
         "User 'reader_north' lacks INSERT on table 'fleet_north_s2'."},
        {"UPDATE fleet_north_s1 SET temp = 0", "Could not update table 'fleet_north_s1'.\nUser "
                                               "'reader_north' lacks UPDATE on table 'fleet_north_s1'."},
        {"DELETE FROM fleet_north_s1 WHERE temp > 1",
         "Could not delete from table 'fleet_north_s1'.\nUser 'reader_north' lacks DELETE on table "
         "'fleet_north_s1'."},
        {"DELETE FROM fleet_north_s2",
         "Could not delete from table 'fleet_north_s2'.\nUser 'reader_north' lacks DELETE on table "
         "'fleet_north_s2'."},
        {"ALTER TABLE fleet_north_s1 ADD humidity DOUBLE",
         "Could not insert columns into table 'fleet_north_s1'.\nUser 'reader_north' lacks ALTER on table "
         "'fleet_north_s1'."},
        {"ALTER TABLE fleet_north_s1 SET TTL 1d",
         "Could not set the time to live of table 'fleet_north_s1'.\nUser 'reader_north' lacks ALTER on "
         "table 'fleet_north_s1'."},
        {"DROP TABLE fleet_north_s3",
         "Could not drop table 'fleet_north_s3'.\nUser 'reader_north' lacks DROP on entry 'fleet_north_s3'."},
        {"CREATE TABLE fleet_west_s1 ($timestamp TIMESTAMP, temp DOUBLE) SHARD_SIZE = 1d",
         "User 'reader_north' lacks CREATE, which creating table 'fleet_west_s1' needs."},
        {"GRANT SELECT ON fleet_south_s1 TO reader_north",
         "User 'reader_north' may not change the grants on entry 'fleet_south_s1': that needs GRANT there, "
         "every "
         "privilege given (SELECT) held there and, on a tag, SET_ACL on each entry the tag marks."},
        {"REVOKE SELECT ON fleet_north_s1 FROM reader_north",
         "User 'reader_north' may not change the grants on entry 'fleet_north_s1': that needs GRANT there "
         "and, on a "
         "tag, SET_ACL on each entry the tag marks."},
        {"ATTACH TAGS 'north' TO fleet_north_s1",
         "User 'reader_north' lacks SET_ACL on entry 'fleet_north_s1'."},
        {"CREATE USER 'dave' USER_SECURITY_FILE '" + dave_key.string() + "'",
         "User 'reader_north' may not manage the user 'dave': that needs USER_MANAGE, and a superuser to "
         "make, "
         "change or drop a superuser."},
        {"ALTER USER 'admin' SET PRIVILEGES SELECT, INSERT",
         "User 'reader_north' may not manage the user 'admin': that needs USER_MANAGE, every privilege given "
         "(SELECT, INSERT) held itself, and a superuser to make, change or drop a superuser."},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.text);
        const query_table out = run_query(f.reader, one.text);
        EXPECT_EQ(out.code, yvo_e_access_denied);
        EXPECT_EQ(out.message, one.reasons);
        const auto [code, message] = last_error(f.reader);
        EXPECT_EQ(code, yvo_e_access_denied);
        EXPECT_EQ(message, fmt::format("at yvo_query: {}\n{}", denied_text, one.reasons));
    }
    EXPECT_FALSE(fs::exists(copied));
    EXPECT_FALSE(fs::exists(dave_key));
    fs::remove(imported);
}

// A call of the flat interface: the function's name, the code's text, then
// the reason.
struct call_case
{
    const char * function;
    std::function<yvo_error_t(yvo_handle_t)> call;
    std::string reason;
};

TEST(refused_rights, a_refused_call_names_the_user_the_right_and_the_entry)
{
    fleet f;
    const call_case cases[] = {
        {"yvo_bulk_reader_fetch", [](yvo_handle_t h) { return bulk_read(h, "fleet_south_s1"); },
         "User 'reader_north' lacks SELECT on table 'fleet_south_s1'."},
        {"yvo_ts_table_get_ranges", [](yvo_handle_t h) { return local_read(h, "fleet_south_s2"); },
         "User 'reader_north' lacks SELECT on table 'fleet_south_s2'."},
        {"yvo_ts_get_shards", [](yvo_handle_t h) { return list_shards(h, "fleet_south_s3"); },
         "User 'reader_north' lacks SELECT on table 'fleet_south_s3'."},
        {"yvo_exp_batch_push_with_options", [](yvo_handle_t h) { return push_row(h, "fleet_north_s1"); },
         "User 'reader_north' lacks INSERT on table 'fleet_north_s1'."},
        {"yvo_ts_insert_columns", [](yvo_handle_t h) { return add_column(h, "fleet_north_s2"); },
         "User 'reader_north' lacks ALTER on table 'fleet_north_s2'."},
        {"yvo_ts_set_ttl", [](yvo_handle_t h) { return yvo_ts_set_ttl(h, "fleet_north_s3", 86'400'000); },
         "User 'reader_north' lacks ALTER on table 'fleet_north_s3'."},
        {"yvo_ts_create", [](yvo_handle_t h) { return create_table(h, "fleet_east_s1"); },
         "User 'reader_north' lacks CREATE, which creating table 'fleet_east_s1' needs."},
        {"yvo_remove", [](yvo_handle_t h) { return yvo_remove(h, "fleet_north_s3"); },
         "User 'reader_north' lacks DROP on entry 'fleet_north_s3'."},
        {"yvo_attach_tag", [](yvo_handle_t h) { return yvo_attach_tag(h, "fleet_north_s1", "north"); },
         "User 'reader_north' lacks SET_ACL on entry 'fleet_north_s1'."},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.function);
        EXPECT_EQ(one.call(f.reader), yvo_e_access_denied);
        const auto [code, message] = last_error(f.reader);
        EXPECT_EQ(code, yvo_e_access_denied);
        EXPECT_EQ(message, fmt::format("at {}: {}\n{}", one.function, denied_text, one.reason));
    }
    // What the administrator may do is not refused, and says nothing.
    EXPECT_EQ(bulk_read(f.c.admin, "fleet_south_s1"), yvo_e_ok);
    EXPECT_EQ(last_error(f.c.admin).second, "");
}

// A write that would fail for what it holds (a column the file or the table
// lacks, a value or a cell of another type) is first a write the user may
// not be allowed to make: one who lacks INSERT on the table is told that,
// as a write whose push went out is, and one who holds INSERT still gets the
// write's own reason. reader_north holds INSERT on fleet_north_s2 only.
struct refused_write_case
{
    std::string what;
    std::function<query_table(yvo_handle_t, const std::string & table)> write;
    yvo_error_t code;
    // Its reason on fleet_north_s2, "{}" standing for the table.
    std::string reasons;
};

query_table push_into(yvo_handle_t handle, const std::string & name, const char * column)
{
    const yvo_timespec_t stamps[] = {{1'704'153'600, 0}};
    const double values[] = {5.0};
    const yvo_exp_batch_push_column_t columns[] = {{column, yvo_ts_column_double, values}};
    yvo_exp_batch_push_table_t table{};
    table.name = name.c_str();
    table.data = {1, 1, stamps, columns};
    query_table out;
    out.code = yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &table, nullptr, 1);
    out.message = last_error(handle).second;
    return out;
}

TEST(refused_rights, a_write_refused_for_what_it_holds_is_first_refused_for_the_right)
{
    fleet f;
    f.as_admin("GRANT INSERT ON fleet_north_s2 TO reader_north");
    const auto csv_file = [](const std::string & name, const std::string & content) {
        const fs::path path = run_file(name);
        std::ofstream{path} << content;
        return path;
    };
    const fs::path no_temp = csv_file("no_temp.csv", "$timestamp\n2024-01-02T00:00:00Z\n");
    const fs::path extra = csv_file("extra.csv", "$timestamp,temp,humidity\n2024-01-02T00:00:00Z,5.5,1\n");
    const fs::path bad_cell = csv_file("bad_cell.csv", "$timestamp,temp\n2024-01-02T00:00:00Z,warm\n");
    const auto statement = [](std::string text) {
        return [text](yvo_handle_t h, const std::string & table) {
            return run_query(h, fmt::format(fmt::runtime(text), table));
        };
    };
    const auto import_of = [&](const fs::path & file) {
        return statement("IMPORT INTO {} FILES (uris = ['" + file.string() + "'])");
    };
    const refused_write_case cases[] = {
        {"IMPORT of a file without a column", import_of(no_temp), yvo_e_invalid_argument,
         "Could not find column 'temp'.\nThe file has no column 'temp'; its columns are: $timestamp."},
        {"IMPORT of a file with a column the table lacks", import_of(extra), yvo_e_invalid_argument,
         "Could not find column 'humidity'.\nThe table has no column 'humidity'; its columns are: temp."},
        {"IMPORT of a cell that is no double", import_of(bad_cell), yvo_e_invalid_argument,
         "[column 2, row 2] Failed to parse cell 'warm'."},
        {"INSERT of a column the table lacks",
         statement("INSERT INTO {} ($timestamp, humidity) VALUES (2024-01-02, 1.0)"), yvo_e_column_not_found,
         "Could not find column 'humidity'."},
        {"INSERT of a value of another type",
         statement("INSERT INTO {} ($timestamp, temp) VALUES (2024-01-02, 'warm')"), yvo_e_incompatible_type,
         "Cannot store the string 'warm' in the double column 'temp'."},
        {"INSERT ... SELECT of a column the table lacks",
         statement("INSERT INTO {} SELECT $timestamp, temp AS humidity FROM fleet_north_s3"),
         yvo_e_column_not_found,
         "could not push data: Unknown column in tables[0] ('{}').columns[0]: column 'humidity' not found "
         "in schema"},
        {"a push of a column the table lacks",
         [](yvo_handle_t h, const std::string & table) { return push_into(h, table, "humidity"); },
         yvo_e_column_not_found,
         "at yvo_exp_batch_push_with_options: Unknown column in tables[0] ('{}').columns[0]: column "
         "'humidity' not found in schema"},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        const query_table refused = one.write(f.reader, "fleet_north_s1");
        EXPECT_EQ(refused.code, yvo_e_access_denied);
        const std::string naming = "User 'reader_north' lacks INSERT on table 'fleet_north_s1'.";
        EXPECT_EQ(refused.message,
                  one.what.starts_with("a push")
                      ? fmt::format("at yvo_exp_batch_push_with_options: {}\n{}", denied_text, naming)
                      : naming);
        const query_table own = one.write(f.reader, "fleet_north_s2");
        EXPECT_EQ(own.code, one.code);
        EXPECT_EQ(own.message, fmt::format(fmt::runtime(one.reasons), "fleet_north_s2"));
    }
    // The questions wrote nothing and hold nothing: the tables keep their
    // one row and their one shard, and a write that may go through does.
    for (const char * table : {"fleet_north_s1", "fleet_north_s2"}) {
        SCOPED_TRACE(table);
        std::int64_t * shards = nullptr;
        size_t shard_count = 0;
        ASSERT_EQ(yvo_ts_get_shards(f.c.admin, table, &shards, &shard_count), yvo_e_ok);
        EXPECT_EQ(shard_count, 1u);
        yvo_release(f.c.admin, shards);
        EXPECT_EQ(run_query(f.c.admin, fmt::format("SELECT count(temp) FROM {}", table)).rows,
                  (std::vector<std::vector<std::string>>{{"1"}}));
    }
    f.as_admin("INSERT INTO fleet_north_s1 ($timestamp, temp) VALUES (2024-01-02, 4.0)");
    EXPECT_EQ(
        run_query(f.reader, "INSERT INTO fleet_north_s2 ($timestamp, temp) VALUES (2024-01-02, 4.0)").code,
        yvo_e_ok);
    for (const fs::path & file : {no_temp, extra, bad_cell})
        fs::remove(file);
}

// The test nodes check no right on single entries; a cluster's node that
// refuses one is named too, by the entry and the request refused (which
// right the cluster asks there is its own).
TEST(refused_rights, a_refused_single_entry_names_the_entry)
{
    fleet f;
    f.c.nodes.change_faults([](yvo::test_node::fault_switches & faults) {
        faults.nodes[0].carried = {yvo::test_node::carried_fault::status, 1,
                                   yvo::client::map_error(yvo_e_access_denied)};
    });
    const void * content = nullptr;
    size_t length = 0;
    EXPECT_EQ(yvo_blob_get(f.reader, "fleet_note", &content, &length), yvo_e_access_denied);
    EXPECT_EQ(last_error(f.reader),
              (std::pair<yvo_error_t, std::string>{
                  yvo_e_access_denied,
                  fmt::format("at yvo_blob_get: {}\nUser 'reader_north' may not read entry 'fleet_note'.",
                              denied_text)}));
}

} // namespace YVO_FILE_ID
