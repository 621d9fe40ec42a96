#include "client/readers/symbol_table_cache.hpp"

#include "client/readers/symbol_table_remote.hpp"
#include "client/support/log_capture.hpp"
#include "client/support/symbol_entries.hpp"
#include "errors/result_code.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using namespace yvo::client::sym;
using test_support::change_entry;

bool any_contains(const std::vector<std::string> & messages, std::string_view text)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string & message) { return message.find(text) != std::string::npos; });
}

TEST(symbol_cache_insertion, pairs_are_checked_against_both_maps)
{
    test_support::log_capture logs;
    sym_code_bimap bimap;
    bimap.version = 7;
    EXPECT_EQ(sym::detail::insert_checked(bimap, "t", "a", 0), yvo_e_ok);
    EXPECT_EQ(sym::detail::insert_checked(bimap, "t", "a", 0), yvo_e_ok);
    EXPECT_EQ(bimap.symbol_to_code.size(), 1u);

    struct case_t
    {
        const char * symbol;
        std::int64_t code;
    };
    // A known symbol with another code, a known code with another symbol.
    for (const auto c : {case_t{"a", 1}, case_t{"b", 0}}) {
        sym_code_bimap copy = bimap;
        EXPECT_EQ(sym::detail::insert_checked(copy, "t", c.symbol, c.code), yvo_e_internal_local);
        EXPECT_TRUE(copy.symbol_to_code.empty());
        EXPECT_TRUE(copy.code_to_symbol.empty());
        EXPECT_EQ(copy.version, 7);
    }
    EXPECT_TRUE(any_contains(logs.messages(), "Symbol cache mismatch while inserting mapping for table 't'"));

    // A map stops at its first conflict.
    EXPECT_EQ(sym::detail::insert_code_symbol_mappings_checked(bimap, "t", {{1, "b"}, {2, "c"}}), yvo_e_ok);
    EXPECT_EQ(bimap.code_to_symbol.size(), 3u);
    EXPECT_EQ(sym::detail::insert_symbol_code_mappings_checked(bimap, "t", {{"c", 5}}), yvo_e_internal_local);
    EXPECT_TRUE(bimap.code_to_symbol.empty());
}

TEST(symbol_cache_insertion, a_new_version_discards_a_known_content_only)
{
    sym_code_bimap bimap;
    bimap.symbol_to_code.emplace("a", 0);
    bimap.code_to_symbol.emplace(0, "a");
    EXPECT_FALSE(sym::detail::apply_remote_version(bimap, 5));
    EXPECT_EQ(bimap.version, 5);
    EXPECT_EQ(bimap.symbol_to_code.size(), 1u);
    EXPECT_FALSE(sym::detail::apply_remote_version(bimap, 5));
    EXPECT_TRUE(sym::detail::apply_remote_version(bimap, 6));
    EXPECT_EQ(bimap.version, 6);
    EXPECT_TRUE(bimap.symbol_to_code.empty());
}

class symbol_table_cache_test : public ::testing::Test
{
  protected:
    std::size_t requests() const { return nodes.requests().size(); }

    // Adds symbols through another client, so this handle's cache does not
    // see them.
    symbol_code_map add_elsewhere(const symbol_set & symbols, const std::string & table = "px")
    {
        symbol_code_map codes;
        EXPECT_EQ(remote{*writer}.lookup_or_insert_syms(table, symbols, codes), yvo_e_ok);
        return codes;
    }

    const sym_code_bimap & content(const std::string & table = "px")
    {
        return sym::symbol_tables(*handle).find_or_create(table).content;
    }

    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    test_node::connected_handle writer{nodes};
};

TEST_F(symbol_table_cache_test, empty_inputs_ask_nothing)
{
    symbol_table_cache cache{*handle, "px"};
    const auto before = requests();
    symbol_set unknown;
    EXPECT_EQ(cache.resolve_or_add_symbols({}), yvo_e_ok);
    EXPECT_EQ(cache.resolve_codes({}), yvo_e_ok);
    EXPECT_EQ(cache.try_resolve_symbols({}, unknown), yvo_e_ok);
    EXPECT_EQ(requests(), before);
}

TEST_F(symbol_table_cache_test, the_first_operation_records_the_version_and_a_full_load_reads_every_code)
{
    const auto codes = add_elsewhere({"a", "b", "c"});
    symbol_table_cache cache{*handle, "px"};
    EXPECT_EQ(cache.ensure_remote_version(), yvo_e_ok);
    EXPECT_NE(cache.mappings()->version, sym_code_bimap::unknown_version);
    EXPECT_TRUE(cache.mappings()->code_to_symbol.empty());

    EXPECT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    const auto view = cache.mappings();
    EXPECT_EQ(view->code_to_symbol.size(), 3u);
    for (const auto & [symbol, code] : codes)
        EXPECT_EQ(view->symbol_to_code.at(symbol), code);
}

TEST_F(symbol_table_cache_test, a_table_the_cluster_does_not_know_gets_a_version_and_nothing_else)
{
    symbol_table_cache cache{*handle, "nothing"};
    EXPECT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    EXPECT_TRUE(test_support::integer_entry(nodes, "$yvo.symbols.version.nothing").has_value());
    EXPECT_FALSE(test_support::integer_entry(nodes, "$yvo.symbols.index.nothing").has_value());
    EXPECT_TRUE(cache.mappings()->symbol_to_code.empty());
}

TEST_F(symbol_table_cache_test, symbols_are_added_and_found_through_the_cache)
{
    symbol_table_cache cache{*handle, "px"};
    ASSERT_EQ(cache.resolve_or_add_symbols({"EURUSD", "GBPUSD"}), yvo_e_ok);
    EXPECT_EQ(cache.mappings()->symbol_to_code.size(), 2u);

    // Another handle of the same cluster finds them without creating any.
    symbol_table_cache other{*writer, "px"};
    symbol_set unknown;
    ASSERT_EQ(other.try_resolve_symbols({"EURUSD", "USDJPY"}, unknown), yvo_e_ok);
    EXPECT_EQ(unknown, symbol_set{"USDJPY"});
    EXPECT_EQ(other.mappings()->symbol_to_code.at("EURUSD"), cache.mappings()->symbol_to_code.at("EURUSD"));
    EXPECT_FALSE(test_support::integer_entry(nodes, "$yvo.symbols.sym.px.USDJPY").has_value());
}

TEST_F(symbol_table_cache_test, unknown_codes_are_logged_and_left_out)
{
    test_support::log_capture logs;
    const auto codes = add_elsewhere({"a"});
    symbol_table_cache cache{*handle, "px"};
    EXPECT_EQ(cache.resolve_codes({codes.at("a"), 41}), yvo_e_ok);
    EXPECT_EQ(cache.mappings()->code_to_symbol.at(codes.at("a")), "a");
    EXPECT_FALSE(cache.mappings()->code_to_symbol.contains(41));
    EXPECT_TRUE(any_contains(logs.messages(),
                             "Could not resolve some symbol codes from symtable 'px' (first one: '41')"));

    EXPECT_EQ(cache.resolve_codes({42}), yvo_e_ok);
    EXPECT_TRUE(any_contains(logs.messages(),
                             "Could not resolve any symbol codes from symtable 'px' (first one: '42')"));
}

TEST_F(symbol_table_cache_test, a_changed_version_reloads_everything_in_the_same_call)
{
    test_support::log_capture logs;
    add_elsewhere({"a", "b"});
    symbol_table_cache cache{*handle, "px"};
    ASSERT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    const auto old_version = cache.mappings()->version;
    add_elsewhere({"c"});
    ASSERT_TRUE(change_entry(nodes, "$yvo.symbols.version.px", [](auto & entry) { entry.integer += 1; }));

    ASSERT_EQ(cache.ensure_remote_version(), yvo_e_ok);
    EXPECT_EQ(cache.mappings()->version, old_version + 1);
    EXPECT_EQ(cache.mappings()->code_to_symbol.size(), 3u);
    EXPECT_TRUE(any_contains(logs.messages(), "Symbol table version changed"));
}

TEST_F(symbol_table_cache_test, a_count_below_the_cache_clears_it)
{
    test_support::log_capture logs;
    add_elsewhere({"a", "b", "c"});
    symbol_table_cache cache{*handle, "px"};
    ASSERT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    ASSERT_TRUE(change_entry(nodes, "$yvo.symbols.index.px", [](auto & entry) { entry.integer = 2; }));
    ASSERT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    EXPECT_TRUE(any_contains(
        logs.messages(), "Symbol table 'px' has fewer symbols (2) than cached (3), clearing local cache."));
    // Reloaded below the new count; the version is forgotten.
    EXPECT_EQ(cache.mappings()->code_to_symbol.size(), 2u);
    EXPECT_EQ(cache.mappings()->version, sym_code_bimap::unknown_version);
}

TEST_F(symbol_table_cache_test, codes_counted_but_not_written_are_skipped_on_a_full_load)
{
    test_support::log_capture logs;
    add_elsewhere({"a"});
    // Another client reserved codes 1 and 2 and has not written them yet.
    ASSERT_EQ(remote{*writer}.allocate_key_space("px", 2).error, yvo_e_ok);
    symbol_table_cache cache{*handle, "px"};
    EXPECT_EQ(cache.resolve_all_symbols(), yvo_e_ok);
    EXPECT_EQ(cache.mappings()->code_to_symbol.size(), 1u);
    EXPECT_TRUE(any_contains(
        logs.messages(), "Could not resolve some symbol codes from symtable 'px' while refreshing cache"));
}

TEST_F(symbol_table_cache_test, a_disagreeing_pair_resets_the_cache_and_retries_once)
{
    test_support::log_capture logs;
    const auto codes = add_elsewhere({"a"});
    symbol_table_cache cache{*handle, "px"};
    ASSERT_EQ(cache.resolve_codes({codes.at("a")}), yvo_e_ok);
    ASSERT_TRUE(change_entry(nodes, "$yvo.symbols.code.px." + std::to_string(codes.at("a")),
                             [](auto & entry) { entry.bytes = "z"; }));
    EXPECT_EQ(cache.resolve_codes({codes.at("a")}), yvo_e_ok);
    EXPECT_TRUE(
        any_contains(logs.messages(), "Symbol cache mismatch while inserting mapping for table 'px'"));
    EXPECT_EQ(cache.mappings()->code_to_symbol.at(codes.at("a")), "z");
    EXPECT_FALSE(cache.mappings()->symbol_to_code.contains("a"));
}

TEST_F(symbol_table_cache_test, a_failing_version_read_is_returned_and_changes_nothing)
{
    symbol_table_cache cache{*handle, "px"};
    ASSERT_EQ(cache.resolve_or_add_symbols({"a"}), yvo_e_ok);
    nodes.stop();
    EXPECT_TRUE(is_failure(cache.resolve_or_add_symbols({"b"})));
    EXPECT_EQ(cache.mappings()->symbol_to_code.size(), 1u);
}

TEST_F(symbol_table_cache_test, the_resolver_makes_one_cache_per_name)
{
    symbol_tables_resolver resolver{*handle};
    auto & first = resolver.get(std::string_view{"px"});
    auto & again = resolver.get(std::string{"px"});
    auto & other = resolver.get(std::string_view{"qx"});
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &other);
    EXPECT_EQ(first.cache.name(), "px");
}

TEST_F(symbol_table_cache_test, concurrent_resolutions_on_one_handle_agree)
{
    symbol_set symbols;
    for (int i = 0; i < 40; ++i)
        symbols.insert("s" + std::to_string(i));
    std::vector<std::thread> threads;
    std::vector<yvo_error_t> errors(4, yvo_e_ok);
    for (std::size_t t = 0; t < errors.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread also keeps a second table, which the others change.
            symbol_tables_resolver resolver{*handle};
            auto & a = resolver.get(t % 2 == 0 ? std::string{"px"} : std::string{"qx"});
            auto & b = resolver.get(t % 2 == 0 ? std::string{"qx"} : std::string{"px"});
            errors[t] = a.cache.resolve_or_add_symbols(symbols);
            if (errors[t] == yvo_e_ok) errors[t] = b.cache.resolve_or_add_symbols(symbols);
        });
    for (auto & thread : threads)
        thread.join();
    for (const auto error : errors)
        EXPECT_EQ(error, yvo_e_ok);
    EXPECT_EQ(content("px").symbol_to_code.size(), 40u);
    EXPECT_EQ(content("qx").symbol_to_code.size(), 40u);
    EXPECT_EQ(test_support::integer_entry(nodes, "$yvo.symbols.index.px"), 40);
}

} // namespace YVO_FILE_ID
