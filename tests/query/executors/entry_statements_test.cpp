// The statements on entries (SHOW TABLE, SHOW GRANTS, GRANT, REVOKE, ATTACH,
// DETACH and GET TAGS) run through the statement runner against the test
// cluster, their entries resolved by hand as preparation resolves named
// ones, then finalized and laid out in rows as yvo_query would.

#include "client/entries/acl_requests.hpp"
#include "client/entries/aliases_list.hpp"
#include "client/entries/blobs.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/show_result_columns.hpp"
#include "query/runner/runner.hpp"
#include "query/statement/init_transaction.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

struct statement_run
{
    yvo_error_t code = 0;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    std::string message;
};

std::string cell_text(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_string:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                           static_cast<std::size_t>(cell.payload[1])};
    case yvo_query_result_int64:
        return std::to_string(static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_none:
        return "<null>";
    default:
        return "<other>";
    }
}

// Prepares the statement on `entries` (the transaction, the entries, then
// the statement's own pass), executes and finalizes it.
template <typename Statement, typename Pass>
statement_run run_on_entries(client::node_client_base & handle, const Statement & statement,
                             const std::vector<std::string> & entries, Pass && last_pass)
{
    runner r{handle};
    statement_run out;
    out.code = r.run_steps(
        [&] {
            if (const yvo_error_t code = init_transaction{handle, r.prerequest}.execute(); code != yvo_e_ok)
                return code;
            for (const std::string & name : entries)
                r.prerequest.tables.emplace(make_alias(name),
                                            table_info{table_origin::from, make_alias(name)});
            return last_pass(r.prerequest);
        },
        [&] { return execute_request(handle, statement, r.prerequest, r.intermediate_results); });
    row_results rows;
    out.code = r.make_final_results(rows, out.code);
    out.names.assign(rows.column_names.begin(), rows.column_names.end());
    for (const yvo_point_result_t * row : rows.rows) {
        std::vector<std::string> texts;
        for (std::size_t c = 0; c < out.names.size(); ++c)
            texts.push_back(cell_text(row[c]));
        out.rows.push_back(std::move(texts));
    }
    out.message = rows.message;
    return out;
}

yvo_error_t no_pass(prerequest &)
{
    return yvo_e_ok;
}

void put_blob(client::node_client_base & handle, const char * name)
{
    ASSERT_EQ(client::blob_put(handle, {compute_alias_id(name), name}, {"x", 1}, yvo::timespec{}).code,
              yvo_e_ok)
        << name;
}

TEST(show_table_statement, describes_each_column_read_afresh)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                               {"x", yvo_ts_column_double, nullptr},
                                               {"sym", yvo_ts_column_symbol, "codes"}};
    ASSERT_EQ(client::ts_create(*handle, make_alias("t"), std::chrono::milliseconds{3'600'000},
                                std::chrono::seconds{60}, columns, false),
              yvo_e_ok);
    const auto show = [&](std::vector<std::string> tables) {
        return run_on_entries(*handle, ast::parsed_show_table{}, tables,
                              [](prerequest & prepared) { return set_show_table{prepared}.execute(); });
    };
    const statement_run shown = show({"t"});
    ASSERT_EQ(shown.code, yvo_e_ok) << shown.message;
    EXPECT_EQ(shown.names, (std::vector<std::string>{"$table", "column", "type", "no.", "shard size", "ttl",
                                                     "symbol table", "has $timestamp"}));
    // The schema lists the columns after "$timestamp", numbered from 0.
    EXPECT_EQ(shown.rows, (std::vector<std::vector<std::string>>{
                              {"t", "x", "double", "0", "3600000", "60", "<null>", "yes"},
                              {"t", "sym", "symbol", "1", "3600000", "60", "codes", "yes"}}));

    // A type byte the library does not know, changed behind the handle's
    // cache: read afresh.
    nodes.tables().alter("t",
                         [](test_node::table_store::definition & table) { table.columns.at(0).type = 9; });
    EXPECT_EQ(show({"t"}).rows.at(0).at(2), "unknown");

    const statement_run missing = show({"nope"});
    EXPECT_EQ(missing.code, yvo_e_alias_not_found);
    EXPECT_EQ(missing.message, "Could not find table 'nope'.");
    EXPECT_TRUE(missing.rows.empty());
}

TEST(tag_statements, attach_detach_and_get_tags_over_entries_in_name_order)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    for (const char * name : {"e1", "e2", "e3"})
        put_blob(*handle, name);

    ast::parsed_attach_tags attach;
    attach.tags = {"a", "b", "c"};
    EXPECT_EQ(run_on_entries(*handle, attach, {"e1", "e3"}, no_pass).code, yvo_e_ok);
    ast::parsed_detach_tags detach;
    detach.tags = {"a"};
    EXPECT_EQ(run_on_entries(*handle, detach, {"e3"}, no_pass).code, yvo_e_ok);

    const statement_run tags =
        run_on_entries(*handle, ast::parsed_get_tags{}, {"e1", "e2", "e3"},
                       [](prerequest & p) { return set_get_tags_entries{p}.execute(); });
    ASSERT_EQ(tags.code, yvo_e_ok) << tags.message;
    EXPECT_EQ(tags.names, (std::vector<std::string>{"e1", "e2", "e3"}));
    // Shorter columns are filled up with empty cells (NULL in a result).
    EXPECT_EQ(tags.rows, (std::vector<std::vector<std::string>>{
                             {"a", "<null>", "b"}, {"b", "<null>", "c"}, {"c", "<null>", "<null>"}}));

    // Nothing to do: refused before anything is sent.
    EXPECT_EQ(run_on_entries(*handle, attach, {}, no_pass).code, yvo_e_invalid_argument);
    ast::parsed_attach_tags no_tags;
    EXPECT_EQ(run_on_entries(*handle, no_tags, {"e1"}, no_pass).code, yvo_e_invalid_argument);
    EXPECT_EQ(run_on_entries(*handle, ast::parsed_get_tags{}, {}, no_pass).code, yvo_e_invalid_argument);

    // A missing entry refuses the whole statement: the entries before and
    // after it keep the tags they had, as the refusal says nothing changed.
    ast::parsed_attach_tags more;
    more.tags = {"d"};
    EXPECT_EQ(run_on_entries(*handle, more, {"e1", "missing", "e3"}, no_pass).code, yvo_e_alias_not_found);
    for (const auto & [name, count] : {std::pair{"e1", 3u}, std::pair{"e3", 2u}}) {
        client::aliases_list listed;
        ASSERT_EQ(client::get_tags(*handle, make_alias(name), listed), yvo_e_ok);
        EXPECT_EQ(listed.size(), count) << name;
    }
}

TEST(grant_statements, grant_show_and_revoke_per_entry_and_user)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    nodes.change_stores([](test_node::stores & data) {
        for (auto & admin : data.admin)
            admin.with_contents([](test_node::admin_store::contents & store) {
                store.users["ann"].uid = 7;
                store.users["bob"].uid = 9;
            });
    });
    for (const char * name : {"e1", "e2"})
        put_blob(*handle, name);

    ast::parsed_grant grant;
    grant.privileges = auth::privilege::SELECT | auth::privilege::INSERT;
    grant.grantees = {"ann", "bob"};
    ASSERT_EQ(run_on_entries(*handle, grant, {"e1", "e2"}, no_pass).code, yvo_e_ok);
    ast::parsed_revoke revoke;
    revoke.privileges = auth::privilege::INSERT;
    revoke.grantees = {"bob"};
    ASSERT_EQ(run_on_entries(*handle, revoke, {"e2"}, no_pass).code, yvo_e_ok);

    const auto show_grants = [](prerequest & p) { return set_show_grants_entries{p}.execute(); };
    const statement_run grants =
        run_on_entries(*handle, ast::parsed_show_grants{}, {"e1", "e2"}, show_grants);
    ASSERT_EQ(grants.code, yvo_e_ok) << grants.message;
    EXPECT_EQ(grants.names,
              (std::vector<std::string>{"$table", "uid", "privileges", "inherited privileges"}));
    EXPECT_EQ(
        grants.rows,
        (std::vector<std::vector<std::string>>{
            {"e1", "7", "6", "0"}, {"e1", "9", "6", "0"}, {"e2", "7", "6", "0"}, {"e2", "9", "2", "0"}}));
    // An entry that does not exist is named, never shown as one nobody holds a grant on.
    const statement_run missing =
        run_on_entries(*handle, ast::parsed_show_grants{}, {"e1", "none"}, show_grants);
    EXPECT_EQ(missing.code, yvo_e_alias_not_found);
    EXPECT_NE(missing.message.find("Could not find entry 'none'."), std::string::npos) << missing.message;

    // Empty lists are refused before anything is sent; an unknown user fails.
    ast::parsed_grant nobody = grant;
    nobody.grantees.clear();
    EXPECT_EQ(run_on_entries(*handle, nobody, {"e1"}, no_pass).code, yvo_e_invalid_argument);
    EXPECT_EQ(run_on_entries(*handle, grant, {}, no_pass).code, yvo_e_invalid_argument);
    ast::parsed_grant stranger = grant;
    stranger.grantees = {"ann", "zed"};
    EXPECT_TRUE(client::is_failure(run_on_entries(*handle, stranger, {"e1"}, no_pass).code));
}

TEST(grant_statements, both_refuse_an_uninitialised_token)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    put_blob(*handle, "e1");
    const auto without_token = [&](const auto & statement) {
        runner r{*handle};
        r.prerequest.tables.emplace(make_alias("e1"), table_info{table_origin::from, make_alias("e1")});
        return execute_request(*handle, statement, r.prerequest, r.intermediate_results);
    };
    ast::parsed_grant grant;
    grant.privileges = auth::privilege::SELECT;
    grant.grantees = {"ann"};
    EXPECT_EQ(without_token(grant), yvo_e_internal_local);
    ast::parsed_revoke revoke;
    revoke.privileges = auth::privilege::SELECT;
    revoke.grantees = {"ann"};
    EXPECT_EQ(without_token(revoke), yvo_e_internal_local);
}

TEST(show_disk_usage_statement, asks_each_owner_and_adds_a_tables_data)
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}}) {
        test_node::cluster nodes{{.nodes = size}};
        test_node::connected_handle handle{nodes};
        ASSERT_EQ(
            client::blob_put(*handle, {compute_alias_id("b1"), "b1"}, {"12345", 5}, yvo::timespec{}).code,
            yvo_e_ok);
        ASSERT_EQ(client::blob_put(*handle, {compute_alias_id("b2"), "b2"}, {"ab", 2}, yvo::timespec{}).code,
                  yvo_e_ok);
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"x", yvo_ts_column_double, nullptr}};
        ASSERT_EQ(client::ts_create(*handle, make_alias("t"), std::chrono::milliseconds{86'400'000},
                                    std::chrono::seconds{0}, columns, false),
                  yvo_e_ok);
        const std::uint64_t record = nodes.tables().schema_record("t")->size();
        nodes.change_stores([](test_node::stores & data) {
            for (auto & entries : data.entries)
                entries.with_contents(
                    [](test_node::entry_store::contents & store) { store.disk_usage["t"] = 1000; });
        });
        const auto disk_usage = [&](std::vector<std::string> entries) {
            ast::parsed_show_disk_usage statement;
            statement.tables.emplace_back(named_identifier{});
            return run_on_entries(*handle, statement, entries, [&](prerequest & p) {
                return show_disk_usage{statement, p}.execute();
            });
        };
        const statement_run usage = disk_usage({"b1", "b2", "t"});
        ASSERT_EQ(usage.code, yvo_e_ok) << usage.message;
        EXPECT_EQ(usage.names, (std::vector<std::string>{"$table", "disk_usage"}));
        EXPECT_EQ(usage.rows, (std::vector<std::vector<std::string>>{
                                  {"b1", "5"}, {"b2", "2"}, {"t", std::to_string(record + 1000 * size)}}))
            << size << " nodes";

        const statement_run missing = disk_usage({"b1", "nope"});
        EXPECT_EQ(missing.code, yvo_e_alias_not_found);
        EXPECT_TRUE(missing.rows.empty());
    }
}

} // namespace YVO_FILE_ID
