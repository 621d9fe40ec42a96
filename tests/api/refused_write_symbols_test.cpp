// A write that a secured node refuses adds no string to a symbol table: a
// push, INSERT, IMPORT or UPDATE into the table inks by a user who may not
// make it leaves the symbol table ink_names (which inks and drafts both
// name) as it was, read as its owner, even when the user may write drafts
// and so the symbol table's entries. A write the user may make gives every
// string its code, and the rows read back hold the strings written.

#include "query_table.hpp"
#include "secured_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace fs = std::filesystem;

// A file of this run's own under the test folder.
fs::path run_file(const std::string & name)
{
    return fs::path{::testing::TempDir()} / fmt::format("refused_write_symbols_{}_{}", ::getpid(), name);
}

// The strings the writes bring, 'red' the one ink_names holds already.
const std::vector<std::string> & inks_written()
{
    static const std::vector<std::string> all = {"teal", "red", "plum", "teal"};
    return all;
}

struct inks
{
    secured_node c;
    open_handle writer;

    // `grants` are given to writer, beside INSERT and SELECT on drafts when
    // `writes_drafts`.
    inks(bool writes_drafts, const std::string & grants)
    {
        as_admin("CREATE TABLE inks ($timestamp TIMESTAMP, c SYMBOL(ink_names), n INT64) SHARD_SIZE = 1d");
        as_admin("CREATE TABLE drafts ($timestamp TIMESTAMP, c SYMBOL(ink_names), n INT64) SHARD_SIZE = 1d");
        as_admin("INSERT INTO inks ($timestamp, c, n) VALUES (2024-01-01, 'red', 1)");
        c.log_in_new_user(writer, "writer", run_file("writer.json"));
        if (writes_drafts) as_admin("GRANT INSERT, SELECT ON drafts TO writer");
        if (!grants.empty()) as_admin("GRANT " + grants + " ON inks TO writer");
    }

    void as_admin(const std::string & statement)
    {
        const auto out = run_query(c.admin, statement);
        ASSERT_EQ(out.code, yvo_e_ok) << statement << ": " << out.message;
    }

    // The symbol table as its owner reads it: the count of the codes handed
    // out, and each string's code and the text of that code.
    std::string symbol_table()
    {
        std::int64_t count = -1;
        const yvo_error_t counted = yvo_int_get(c.admin, "$yvo.symbols.index.ink_names", &count);
        std::string out = fmt::format("count {} ({:#x})", count, counted);
        for (const char * text : {"red", "teal", "plum", "ochre"}) {
            std::int64_t code = -1;
            if (yvo_int_get(c.admin, fmt::format("$yvo.symbols.sym.ink_names.{}", text).c_str(), &code) !=
                yvo_e_ok) {
                out += fmt::format(", {} none", text);
                continue;
            }
            const void * content = nullptr;
            size_t length = 0;
            const std::string alias = fmt::format("$yvo.symbols.code.ink_names.{}", code);
            const yvo_error_t read = yvo_blob_get(c.admin, alias.c_str(), &content, &length);
            out += fmt::format(", {} {} '{}'", text, code,
                               read == yvo_e_ok ? std::string{static_cast<const char *>(content), length}
                                                : fmt::format("{:#x}", read));
            yvo_release(c.admin, content);
        }
        return out;
    }

    // inks's rows as the owner reads them, "time text n".
    std::vector<std::vector<std::string>> rows()
    {
        const auto out = run_query(c.admin, "SELECT $timestamp, c, n FROM inks");
        EXPECT_EQ(out.code, yvo_e_ok) << out.message;
        return out.rows;
    }
};

// The rows of inks_written() from 2024-01-02 on, a second apart, n from 10.
query_table push_inks(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode)
{
    std::vector<yvo_timespec_t> stamps;
    std::vector<yvo_string_t> texts;
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < inks_written().size(); ++i) {
        stamps.push_back({1'704'153'600 + static_cast<std::int64_t>(i), 0});
        texts.push_back({inks_written()[i].data(), inks_written()[i].size()});
        numbers.push_back(10 + static_cast<std::int64_t>(i));
    }
    const yvo_exp_batch_push_column_t columns[] = {{"c", yvo_ts_column_string, texts.data()},
                                                   {"n", yvo_ts_column_int64, numbers.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "inks";
    table.data = {stamps.size(), 2, stamps.data(), columns};
    const yvo_ts_range_t range{{1'704'153'600, 0}, {1'704'153'600 + 3600, 0}};
    if (mode == yvo_exp_batch_push_truncate) {
        table.truncate_ranges = &range;
        table.truncate_range_count = 1;
    }
    query_table out;
    out.code = yvo_exp_batch_push(handle, mode, &table, nullptr, 1);
    out.message = last_error(handle).second;
    return out;
}

std::string insert_statement()
{
    std::string values;
    for (std::size_t i = 0; i < inks_written().size(); ++i)
        values += fmt::format("{}(2024-01-02T00:00:0{}, '{}', {})", i == 0 ? "" : ", ", i, inks_written()[i],
                              10 + i);
    return "INSERT INTO inks ($timestamp, c, n) VALUES " + values;
}

query_table import_inks(yvo_handle_t handle)
{
    const fs::path file = run_file("inks.csv");
    {
        std::ofstream csv{file};
        csv << "$timestamp,c,n\n";
        for (std::size_t i = 0; i < inks_written().size(); ++i)
            csv << fmt::format("2024-01-02T00:00:0{}Z,{},{}\n", i, inks_written()[i], 10 + i);
    }
    auto out = run_query(handle, "IMPORT INTO inks FILES (uris = ['" + file.string() + "'])");
    fs::remove(file);
    return out;
}

// A write of new strings into inks, and the rights on inks that let the
// writer make it.
struct symbol_write
{
    const char * what;
    std::function<query_table(yvo_handle_t)> write;
    // Given on inks for the write to go through; the refused one holds
    // `refused_grants` there.
    const char * grants;
    const char * refused_grants;
    // What the refused write says.
    const char * refusal;
};

const std::vector<symbol_write> & symbol_writes()
{
    static const std::vector<symbol_write> all = {
        {"a transactional push",
         [](yvo_handle_t h) { return push_inks(h, yvo_exp_batch_push_transactional); }, "INSERT", "SELECT",
         "at yvo_exp_batch_push_with_options: Access to the entry has been denied.\nUser 'writer' lacks "
         "INSERT on table 'inks'."},
        {"a fast push", [](yvo_handle_t h) { return push_inks(h, yvo_exp_batch_push_fast); }, "INSERT", "",
         "at yvo_exp_batch_push_with_options: Access to the entry has been denied.\nUser 'writer' lacks "
         "INSERT on table 'inks'."},
        {"a truncating push", [](yvo_handle_t h) { return push_inks(h, yvo_exp_batch_push_truncate); },
         "INSERT, DELETE", "INSERT",
         "at yvo_exp_batch_push_with_options: Access to the entry has been denied.\nUser 'writer' may not "
         "truncate table 'inks': a truncating push needs INSERT and DELETE there."},
        {"INSERT", [](yvo_handle_t h) { return run_query(h, insert_statement()); }, "INSERT", "SELECT",
         "User 'writer' lacks INSERT on table 'inks'."},
        {"IMPORT", import_inks, "INSERT", "", "User 'writer' lacks INSERT on table 'inks'."},
        {"UPDATE", [](yvo_handle_t h) { return run_query(h, "UPDATE inks SET c = 'teal', n = 2"); },
         "UPDATE, SELECT", "INSERT, SELECT",
         "Could not update table 'inks'.\nUser 'writer' lacks UPDATE on table 'inks'."},
    };
    return all;
}

TEST(refused_write_symbols, a_refused_write_adds_no_string_to_its_symbol_table)
{
    for (const auto & one : symbol_writes())
        for (const bool writes_drafts : {true, false}) {
            SCOPED_TRACE(fmt::format("{}, {}writing drafts", one.what, writes_drafts ? "" : "not "));
            inks f{writes_drafts, one.refused_grants};
            const std::string before = f.symbol_table();
            const auto rows = f.rows();
            const query_table out = one.write(f.writer);
            EXPECT_EQ(out.code, yvo_e_access_denied);
            // A user who may read no table naming ink_names is refused its
            // strings too, and told both.
            std::string refusal = one.refusal;
            if (!writes_drafts && std::strlen(one.refused_grants) == 0)
                refusal.insert(refusal.find("User 'writer' lacks"),
                               "User 'writer' may not read symbol table 'ink_names'.\n");
            EXPECT_EQ(out.message, refusal);
            EXPECT_EQ(f.symbol_table(), before);
            EXPECT_EQ(f.rows(), rows);
        }
}

TEST(refused_write_symbols, an_allowed_write_gives_each_string_its_code)
{
    for (const auto & one : symbol_writes()) {
        SCOPED_TRACE(one.what);
        inks f{false, one.grants};
        const query_table out = one.write(f.writer);
        ASSERT_EQ(out.code, yvo_e_ok) << out.message;
        // The oracle: the rows as written, beside the one the table held.
        std::vector<std::vector<std::string>> expected;
        if (std::strcmp(one.what, "UPDATE") == 0) {
            expected.push_back({"1704067200.000000000", "teal", "2"});
        } else {
            expected.push_back({"1704067200.000000000", "red", "1"});
            for (std::size_t i = 0; i < inks_written().size(); ++i)
                expected.push_back({fmt::format("{}.000000000", 1'704'153'600 + i), inks_written()[i],
                                    std::to_string(10 + i)});
        }
        EXPECT_EQ(f.rows(), expected);
        const bool plum = std::strcmp(one.what, "UPDATE") != 0;
        EXPECT_EQ(f.symbol_table(),
                  plum ? "count 3 (0x0), red 0 'red', teal 1 'teal', plum 2 'plum', ochre none"
                       : "count 2 (0x0), red 0 'red', teal 1 'teal', plum none, ochre none");
    }
}

// A push that makes its table writes the strings of a symbol table no
// table named before: the table stands first, and its maker writes them
// with it.
TEST(refused_write_symbols, a_push_that_makes_its_table_gives_its_strings_their_codes)
{
    inks f{false, ""};
    f.as_admin("ALTER USER 'writer' SET PRIVILEGES = CREATE");
    std::vector<yvo_timespec_t> stamps;
    std::vector<yvo_string_t> texts;
    for (std::size_t i = 0; i < inks_written().size(); ++i) {
        stamps.push_back({1'704'153'600 + static_cast<std::int64_t>(i), 0});
        texts.push_back({inks_written()[i].data(), inks_written()[i].size()});
    }
    const yvo_exp_batch_push_column_t columns[] = {{"c", yvo_ts_column_string, texts.data()}};
    const yvo_exp_batch_push_column_schema_t column_schemas[] = {
        {yvo_ts_column_symbol, 0, "swatch_names", "c"}};
    const yvo_exp_batch_push_table_schema_t schema{86'400'000, 0, column_schemas, 1};
    const yvo_exp_batch_push_table_schema_t * schemas = &schema;
    yvo_exp_batch_push_table_t table{};
    table.name = "swatches";
    table.data = {stamps.size(), 1, stamps.data(), columns};
    table.creation = yvo_exp_batch_create_new_table;
    ASSERT_EQ(yvo_exp_batch_push(f.writer, yvo_exp_batch_push_transactional, &table, &schemas, 1), yvo_e_ok)
        << last_error(f.writer).second;
    const auto read = run_query(f.c.admin, "SELECT $timestamp, c FROM swatches");
    ASSERT_EQ(read.code, yvo_e_ok) << read.message;
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < inks_written().size(); ++i)
        expected.push_back({fmt::format("{}.000000000", 1'704'153'600 + i), inks_written()[i]});
    EXPECT_EQ(read.rows, expected);
    std::int64_t count = -1;
    EXPECT_EQ(yvo_int_get(f.c.admin, "$yvo.symbols.index.swatch_names", &count), yvo_e_ok);
    EXPECT_EQ(count, 3);
}

} // namespace YVO_FILE_ID
