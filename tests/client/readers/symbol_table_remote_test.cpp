#include "client/readers/symbol_table_remote.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/api_exception.hpp"

#include "client/support/log_capture.hpp"
#include "client/support/symbol_entries.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using namespace yvo::client::sym;
using test_support::blob_entry;
using test_support::change_entry;
using test_support::entries_under;
using test_support::integer_entry;

bool any_contains(const std::vector<std::string> & messages, std::string_view text)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string & message) { return message.find(text) != std::string::npos; });
}

class symbol_table_remote : public ::testing::Test
{
  protected:
    std::size_t requests() const { return nodes.requests().size(); }
    // The symbol entries spread over the nodes: every node gets the switch.
    void on_every_node(const std::function<void(test_node::node_faults &)> & change)
    {
        nodes.change_faults([&](test_node::fault_switches & faults) {
            for (auto & node : faults.nodes)
                change(node);
        });
    }

    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    remote tables{*handle};
};

TEST_F(symbol_table_remote, a_table_never_written_has_no_count_and_no_symbols)
{
    const auto count = tables.fetch_symbols_count("px");
    EXPECT_EQ(count.error, yvo_e_alias_not_found);
    EXPECT_EQ(count.count, 0);

    symbol_code_map found;
    symbol_set missing;
    ASSERT_EQ(tables.sym_lookup("px", {"EURUSD", "GBPUSD"}, found, missing), yvo_e_ok);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(missing, (symbol_set{"EURUSD", "GBPUSD"}));

    code_symbol_map texts;
    code_set unknown;
    ASSERT_EQ(tables.code_lookup("px", {0, 5}, texts, unknown), yvo_e_ok);
    EXPECT_EQ(unknown, (code_set{0, 5}));
}

TEST_F(symbol_table_remote, the_version_is_made_once_and_then_read)
{
    const auto first = tables.ensure_symbol_table_version("px");
    ASSERT_EQ(first.error, yvo_e_ok);
    EXPECT_GT(first.value, 0);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.version.px"), first.value);

    test_node::connected_handle other{nodes};
    EXPECT_EQ(remote{*other}.ensure_symbol_table_version("px").value, first.value);
    EXPECT_EQ(tables.ensure_symbol_table_version("px").value, first.value);
}

TEST_F(symbol_table_remote, racing_clients_see_one_version)
{
    test_node::connected_handle other{nodes};
    version_result a, b;
    std::thread racer{[&] { a = remote{*other}.ensure_symbol_table_version("race"); }};
    b = tables.ensure_symbol_table_version("race");
    racer.join();
    ASSERT_EQ(a.error, yvo_e_ok);
    ASSERT_EQ(b.error, yvo_e_ok);
    EXPECT_EQ(a.value, b.value);
}

TEST_F(symbol_table_remote, allocations_hand_out_disjoint_ranges)
{
    const auto first = tables.allocate_key_space("px", 10);
    EXPECT_EQ(first.error, yvo_e_ok);
    EXPECT_EQ(first.begin, 0);
    EXPECT_EQ(first.end, 10);
    const auto second = tables.allocate_key_space("px", 5);
    EXPECT_EQ(second.begin, 10);
    EXPECT_EQ(second.end, 15);
    EXPECT_EQ(tables.fetch_symbols_count("px").count, 15);

    // Two clients on a table without index: [0, 10) and [10, 15), or
    // [0, 5) and [5, 15).
    test_node::connected_handle other{nodes};
    code_range a, b;
    std::thread racer{[&] { a = remote{*other}.allocate_key_space("fresh", 10); }};
    b = tables.allocate_key_space("fresh", 5);
    racer.join();
    ASSERT_EQ(a.error, yvo_e_ok);
    ASSERT_EQ(b.error, yvo_e_ok);
    EXPECT_EQ(a.end - a.begin, 10);
    EXPECT_EQ(b.end - b.begin, 5);
    EXPECT_TRUE(a.end == b.begin || b.end == a.begin);
    EXPECT_EQ(std::max(a.end, b.end), 15);
}

TEST_F(symbol_table_remote, an_allocation_above_the_limit_sends_nothing)
{
    const auto before = requests();
    const auto refused = tables.allocate_key_space("px", max_allocation + 1);
    EXPECT_EQ(refused.error, yvo_e_internal_local);
    EXPECT_EQ(refused.begin, 0);
    EXPECT_EQ(refused.end, 0);
    EXPECT_EQ(requests(), before);

    const auto largest = tables.allocate_key_space("px", max_allocation);
    EXPECT_EQ(largest.error, yvo_e_ok);
    EXPECT_EQ(largest.end, 1'000'000'000);
}

TEST_F(symbol_table_remote, new_symbols_get_codes_and_both_entries)
{
    symbol_code_map codes;
    // The empty symbol and one holding full stops are symbols like others.
    const symbol_set symbols{"EURUSD", "", "a.b.c"};
    ASSERT_EQ(tables.lookup_or_insert_syms("px", symbols, codes), yvo_e_ok);
    ASSERT_EQ(codes.size(), 3u);
    code_set seen;
    for (const auto & [symbol, code] : codes) {
        EXPECT_GE(code, 0);
        EXPECT_LT(code, 3);
        seen.insert(code);
        EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.px." + symbol), code);
        // Batches cannot write an empty content: the empty symbol has no
        // code entry.
        if (symbol.empty())
            EXPECT_FALSE(blob_entry(nodes, "$yvo.symbols.code.px." + std::to_string(code)).has_value());
        else
            EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.px." + std::to_string(code)), symbol);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.px"), 3);

    symbol_code_map found;
    symbol_set missing;
    ASSERT_EQ(tables.sym_lookup("px", {"a.b.c", "", "other"}, found, missing), yvo_e_ok);
    EXPECT_EQ(found.at("a.b.c"), codes.at("a.b.c"));
    EXPECT_EQ(found.at(""), codes.at(""));
    EXPECT_EQ(missing, symbol_set{"other"});

    code_symbol_map texts;
    code_set unknown;
    ASSERT_EQ(tables.code_lookup("px", {codes.at("EURUSD"), codes.at("a.b.c"), 99}, texts, unknown),
              yvo_e_ok);
    EXPECT_EQ(texts.at(codes.at("EURUSD")), "EURUSD");
    EXPECT_EQ(texts.at(codes.at("a.b.c")), "a.b.c");
    EXPECT_EQ(unknown, code_set{99});

    // Known symbols keep their codes; only the new one is added.
    symbol_code_map again;
    ASSERT_EQ(tables.lookup_or_insert_syms("px", {"EURUSD", "USDJPY"}, again), yvo_e_ok);
    EXPECT_EQ(again.at("EURUSD"), codes.at("EURUSD"));
    EXPECT_EQ(again.at("USDJPY"), 3);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.px"), 4);
}

TEST_F(symbol_table_remote, writes_run_in_one_committed_transaction)
{
    symbol_code_map codes;
    ASSERT_EQ(tables.lookup_or_insert_syms("px", {"a", "b", "c", "d"}, codes), yvo_e_ok);
    std::size_t commits = 0, rollbacks = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (const auto & change : nodes.entries(n).state_changes()) {
            commits += change.transition == protocol::transaction_transition::commit ||
                       change.transition == protocol::transaction_transition::direct_commit;
            rollbacks += change.transition == protocol::transaction_transition::rollback;
        }
    // Eight participants: four symbol entries and four code entries.
    EXPECT_EQ(commits, 8u);
    EXPECT_EQ(rollbacks, 0u);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        EXPECT_EQ(nodes.entries(n).open_transactions(), 0u);
}

TEST_F(symbol_table_remote, a_symbol_another_writer_made_keeps_its_code)
{
    test_node::connected_handle other{nodes};
    symbol_code_map theirs;
    ASSERT_EQ(remote{*other}.lookup_or_insert_syms("px", {"x"}, theirs), yvo_e_ok);

    // This client missed "x" in its lookup and inserts it with "y".
    symbol_code_map inserted;
    symbol_set existing;
    ASSERT_EQ(tables.insert_syms("px", {"x", "y"}, inserted, existing), yvo_e_ok);
    EXPECT_EQ(existing, symbol_set{"x"});
    ASSERT_EQ(inserted.size(), 1u);
    const auto y = inserted.at("y");
    EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.px." + std::to_string(y)), "y");
    // The code reserved for "x" stays a hole: codes 1 and 2 were reserved,
    // "y" holds one of them, the other has no entry.
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.px"), 3);
    EXPECT_EQ(entries_under(nodes, "$yvo.symbols.code.px."), 2u);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.px.x"), theirs.at("x"));

    symbol_code_map result;
    ASSERT_EQ(tables.lookup_or_insert_syms("px", {"x", "y"}, result), yvo_e_ok);
    EXPECT_EQ(result.at("x"), theirs.at("x"));
    EXPECT_EQ(result.at("y"), y);
}

TEST_F(symbol_table_remote, two_clients_inserting_the_same_symbols_agree_on_their_codes)
{
    symbol_set symbols;
    for (int i = 0; i < 50; ++i)
        symbols.insert("s" + std::to_string(i));
    test_node::connected_handle other{nodes};
    symbol_code_map a, b;
    yvo_error_t error_a = yvo_e_ok, error_b = yvo_e_ok;
    std::thread racer{[&] { error_a = remote{*other}.lookup_or_insert_syms("race", symbols, a); }};
    error_b = tables.lookup_or_insert_syms("race", symbols, b);
    racer.join();
    ASSERT_EQ(error_a, yvo_e_ok);
    ASSERT_EQ(error_b, yvo_e_ok);
    EXPECT_EQ(a, b);
    for (const auto & [symbol, code] : a)
        EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.race." + std::to_string(code)), symbol);
}

TEST_F(symbol_table_remote, a_symbol_holding_a_zero_byte_is_refused_before_sending)
{
    test_support::log_capture logs;
    const auto before = requests();
    symbol_code_map found;
    symbol_set missing;
    const std::string bad{"ab\0c", 4};
    EXPECT_EQ(tables.sym_lookup("px", {bad}, found, missing), yvo_e_invalid_argument);
    symbol_code_map result;
    EXPECT_EQ(tables.lookup_or_insert_syms("px", {bad}, result), yvo_e_invalid_argument);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(any_contains(logs.messages(), "Null characters are forbidden in symbol names: see 'ab\\0c'"));
}

TEST_F(symbol_table_remote, a_negative_index_is_corruption)
{
    test_support::log_capture logs;
    ASSERT_EQ(tables.allocate_key_space("px", 2).error, yvo_e_ok);
    ASSERT_TRUE(change_entry(nodes, "$yvo.symbols.index.px", [](auto & entry) { entry.integer = -4; }));
    const auto count = tables.fetch_symbols_count("px");
    EXPECT_EQ(count.error, yvo_e_data_corruption);
    EXPECT_EQ(count.count, 0);
    EXPECT_TRUE(any_contains(logs.messages(), "Got invalid symbol table index"));
}

TEST_F(symbol_table_remote, an_import_writes_a_whole_new_table)
{
    // An empty map writes nothing, whatever the largest code.
    symbol_code_map inserted;
    EXPECT_EQ(tables.insert_syms("imp", symbol_code_map{}, -1, inserted), yvo_e_ok);
    EXPECT_EQ(entries_under(nodes, "$yvo.symbols."), 0u);

    ASSERT_EQ(tables.insert_syms("imp", symbol_code_map{{"a", 0}, {"b", 999'999'999}}, 999'999'999, inserted),
              yvo_e_ok);
    EXPECT_EQ(inserted, (symbol_code_map{{"a", 0}, {"b", 999'999'999}}));
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.imp"), 1'000'000'000);
    EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.imp.999999999"), "b");
    EXPECT_TRUE(integer_entry(nodes, "$yvo.symbols.version.imp").has_value());

    // A table that exists already.
    symbol_code_map again;
    EXPECT_EQ(tables.insert_syms("imp", symbol_code_map{{"c", 0}}, 0, again), yvo_e_alias_already_exists);
    EXPECT_EQ(tables.insert_syms("imp", symbol_code_map{{"a", 0}}, 5, again), yvo_e_alias_already_exists);
}

TEST_F(symbol_table_remote, an_import_checks_every_pair_before_sending)
{
    const auto before = requests();
    symbol_code_map inserted;
    struct case_t
    {
        symbol_code_map pairs;
        std::int64_t largest;
    };
    const std::vector<case_t> refused{
        {{{"a", 0}}, 1'000'000'000},       // largest code beyond the limit
        {{{"a", 0}}, -1},                  // negative largest code
        {{{"a", 3}}, 2},                   // a code above the largest
        {{{"a", -1}}, 2},                  // a negative code
        {{{"a", 1}, {"b", 1}}, 2},         // two symbols sharing a code
        {{{std::string{"a\0", 2}, 0}}, 2}, // a zero byte
    };
    for (const auto & c : refused)
        EXPECT_EQ(tables.insert_syms("imp", c.pairs, c.largest, inserted), yvo_e_invalid_argument);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(inserted.empty());
}

TEST_F(symbol_table_remote, a_symbol_another_client_created_first_takes_its_code)
{
    on_every_node(
        [](test_node::node_faults & node) { node.preempted_symbols["$yvo.symbols.sym.race.x"] = 42; });
    symbol_code_map result;
    ASSERT_EQ(tables.lookup_or_insert_syms("race", {"x", "y"}, result), yvo_e_ok);
    EXPECT_EQ(result.at("x"), 42);
    const auto y = result.at("y");
    EXPECT_TRUE(y == 0 || y == 1);
    EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.race." + std::to_string(y)), "y");
    // The code reserved for "x" stays a hole.
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.race"), 2);
    EXPECT_EQ(entries_under(nodes, "$yvo.symbols.code.race."), 1u);
}

TEST_F(symbol_table_remote, a_winner_that_cannot_be_read_yet_fails_the_insertion)
{
    on_every_node([](test_node::node_faults & node) { node.preempted_symbols["$yvo.symbols.sym.race.x"]; });
    symbol_code_map result;
    EXPECT_EQ(tables.lookup_or_insert_syms("race", {"x", "y"}, result), yvo_e_internal_local);
    // What this call inserted stays committed and in the result.
    ASSERT_TRUE(result.contains("y"));
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.race.y"), result.at("y"));
    EXPECT_FALSE(result.contains("x"));
}

TEST_F(symbol_table_remote, unreadable_code_entries_end_the_lookup)
{
    symbol_code_map codes;
    ASSERT_EQ(tables.lookup_or_insert_syms("px", {"a", "b"}, codes), yvo_e_ok);
    on_every_node([](test_node::node_faults & node) { node.unreadable_codes = yvo_e_incompatible_type; });
    code_symbol_map found;
    code_set missing;
    EXPECT_EQ(tables.code_lookup("px", {0, 1}, found, missing), yvo_e_incompatible_type);
    EXPECT_TRUE(missing.empty());
    // Symbol entries still read.
    symbol_code_map symbols;
    symbol_set unknown;
    EXPECT_EQ(tables.sym_lookup("px", {"a"}, symbols, unknown), yvo_e_ok);
    EXPECT_EQ(symbols.at("a"), codes.at("a"));
}

TEST_F(symbol_table_remote, an_index_holding_minus_one_is_corruption)
{
    test_support::log_capture logs;
    ASSERT_EQ(tables.allocate_key_space("px", 1).error, yvo_e_ok);
    on_every_node([](test_node::node_faults & node) { node.symbol_index = -1; });
    const auto count = tables.fetch_symbols_count("px");
    EXPECT_EQ(count.error, yvo_e_data_corruption);
    EXPECT_EQ(count.error, static_cast<yvo_error_t>(0xF3000048u));
    EXPECT_EQ(count.count, 0);
    EXPECT_TRUE(any_contains(logs.messages(), "Got invalid symbol table index"));
}

TEST_F(symbol_table_remote, an_entry_name_past_1024_bytes_is_refused_before_sending)
{
    // "$yvo.symbols.sym.px." is 20 bytes.
    const std::string longest(1024 - 20, 's');
    const std::string too_long = longest + "s";
    const auto before = requests();
    symbol_code_map found, inserted;
    symbol_set missing, existing;
    EXPECT_EQ(tables.sym_lookup("px", {too_long}, found, missing), yvo_e_alias_too_long);
    EXPECT_EQ(tables.lookup_or_insert_syms("px", {"a", too_long}, found), yvo_e_alias_too_long);
    EXPECT_EQ(tables.insert_syms("px", {too_long}, inserted, existing), yvo_e_alias_too_long);
    EXPECT_EQ(tables.insert_syms("px", symbol_code_map{{too_long, 0}}, 0, inserted), yvo_e_alias_too_long);
    EXPECT_EQ(requests(), before);

    ASSERT_EQ(tables.lookup_or_insert_syms("px", {longest}, found), yvo_e_ok);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.px." + longest), found.at(longest));
}

TEST_F(symbol_table_remote, a_failed_import_leaves_none_of_its_entries)
{
    // Another client wins one symbol's entry but has not written it yet.
    on_every_node([](test_node::node_faults & node) { node.preempted_symbols["$yvo.symbols.sym.imp.b"]; });
    symbol_code_map inserted;
    EXPECT_EQ(tables.insert_syms("imp", symbol_code_map{{"a", 0}, {"b", 1}, {"c", 2}}, 2, inserted),
              yvo_e_alias_already_exists);
    EXPECT_EQ(entries_under(nodes, "$yvo.symbols."), 0u);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        EXPECT_EQ(nodes.entries(n).open_transactions(), 0u);
}

TEST_F(symbol_table_remote, pushed_symbols_become_the_entries_of_their_table)
{
    const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                               {"s", yvo_ts_column_symbol, "px"}};
    ASSERT_EQ(ts_create(*handle, make_alias("t"), std::chrono::milliseconds{3'600'000},
                        std::chrono::seconds{0}, std::span{columns}, false),
              yvo_e_ok);
    const auto push = [&](std::vector<yvo_string_t> symbols) {
        std::vector<yvo_timespec_t> times;
        for (std::size_t i = 0; i < symbols.size(); ++i)
            times.push_back({1'700'000'000 + static_cast<std::int64_t>(i), 0});
        const yvo_exp_batch_push_column_t data[] = {{"s", yvo_ts_column_string, symbols.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {symbols.size(), 1, times.data(), data};
        return ts_batch_table_push(*handle, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, nullptr);
    };
    ASSERT_EQ(push({{"EURUSD", 6}}), yvo_e_ok);
    EXPECT_GT(integer_entry(nodes, "$yvo.symbols.version.px").value_or(0), 0);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.px"), 1);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.px.EURUSD"), 0);
    EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.px.0"), "EURUSD");

    ASSERT_EQ(push({{"EURUSD", 6}, {"GBPUSD", 6}}), yvo_e_ok);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.index.px"), 2);
    EXPECT_EQ(integer_entry(nodes, "$yvo.symbols.sym.px.GBPUSD"), 1);
    EXPECT_EQ(blob_entry(nodes, "$yvo.symbols.code.px.1"), "GBPUSD");
}

TEST_F(symbol_table_remote, new_tables_refuse_symbol_table_names_that_would_share_entries)
{
    const auto before = requests();
    for (const char * name : {"a.b", "px.a", "."}) {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"s", yvo_ts_column_symbol, name}};
        EXPECT_EQ(ts_create(*handle, make_alias("t"), std::chrono::milliseconds{3'600'000},
                            std::chrono::seconds{0}, std::span{columns}, false),
                  yvo_e_invalid_argument)
            << name;
    }
    EXPECT_EQ(requests(), before);

    // So is a push that would create its table with such a symbol table.
    const yvo_timespec_t times[] = {{1'700'000'000, 0}};
    const yvo_string_t symbols[] = {{"x", 1}};
    const yvo_exp_batch_push_column_t data[] = {{"sym", yvo_ts_column_string, symbols}};
    yvo_exp_batch_push_table_t table{};
    table.name = "made";
    table.data = {1, 1, times, data};
    table.creation = yvo_exp_batch_create_new_table;
    const yvo_exp_batch_push_column_schema_t schema_columns[] = {{yvo_ts_column_symbol, 0, "a.b", "sym"}};
    yvo_exp_batch_push_table_schema_t schema{3'600'000, 0, schema_columns, 1};
    const yvo_exp_batch_push_table_schema_t * given = &schema;
    try {
        (void)ts_batch_table_push(*handle, {yvo_exp_batch_push_transactional, 0}, {&table, 1}, &given);
        ADD_FAILURE() << "the push went ahead";
    } catch (const api_exception & refused) {
        EXPECT_EQ(refused.code(), yvo_e_invalid_argument);
        EXPECT_EQ(std::string{refused.what()},
                  "Invalid symbol table name in table_schemas[0].columns[0]: 'a.b' holds a full stop");
    }
    EXPECT_EQ(nodes.tables().schema_record("made"), nullptr);
    EXPECT_EQ(entries_under(nodes, "$yvo.symbols."), 0u);
}

} // namespace YVO_FILE_ID
