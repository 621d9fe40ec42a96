// Symbol-table documents: the parser's checks one by one, and export and
// import against three-node test clusters.

#include "client/readers/bulk_symtables.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "client/support/log_capture.hpp"
#include "client/support/symbol_entries.hpp"
#include "client/tables/ts_create.hpp"
#include "errors/api_exception.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::entries_under;
using test_support::integer_entry;
using yvo::client::detail::parse_bulk_symtables_json;
using yvo::client::detail::symtable_groups;

yvo_error_t parse(const std::string & text, symtable_groups & groups)
{
    return parse_bulk_symtables_json(std::span<const char>{text.data(), text.size()}, groups);
}

yvo_error_t parse(const std::string & text)
{
    symtable_groups groups;
    return parse(text, groups);
}

std::string one_table(const std::string & name, const std::string & entries)
{
    return R"([{"symtable":)" + name + R"(,"entries":[)" + entries + "]}]";
}

std::string entry(const std::string & code, const std::string & symbol)
{
    return R"({"code":)" + code + R"(,"symbol":")" + symbol + R"("})";
}

TEST(bulk_symtables_json, documents_and_their_refusals)
{
    struct case_t
    {
        std::string text;
        yvo_error_t code;
    };
    const std::string deep_31 = std::string(30, '[') + std::string(30, ']');
    const std::string deep_32 = std::string(31, '[') + std::string(31, ']');
    const std::vector<case_t> cases{
        {"[]", yvo_e_ok},
        {one_table(R"("s")", ""), yvo_e_ok},
        {one_table(R"("s")", entry("999999", "x")), yvo_e_ok},
        {one_table(R"("s")", entry("0", "")), yvo_e_ok},
        {one_table(R"("s")", entry("1", "x") + "," + entry("1", "x")), yvo_e_ok},
        // Extra keys anywhere, keys in any order.
        {R"([{"entries":[{"symbol":"x","extra":1,"code":1}],"symtable":"s","more":[]}])", yvo_e_ok},
        // 32 levels are the limit.
        {R"([{"symtable":"s","entries":[],"x":)" + deep_31 + "}]", yvo_e_ok},
        {R"([{"symtable":"s","entries":[],"x":)" + deep_32 + "}]", yvo_e_invalid_argument},
        {"", yvo_e_invalid_argument},
        {"{}", yvo_e_invalid_argument},
        {"[] // note", yvo_e_invalid_argument},
        {"[{\"symtable\":\"s\",\"entries\":[],}]", yvo_e_invalid_argument},
        {"[1]", yvo_e_invalid_argument},
        {R"([{"symtable":"s"}])", yvo_e_invalid_argument},
        {R"([{"entries":[]}])", yvo_e_invalid_argument},
        {R"([{"symtable":1,"entries":[]}])", yvo_e_invalid_argument},
        {R"([{"symtable":"s","entries":{}}])", yvo_e_invalid_argument},
        {one_table(R"("s")", "1"), yvo_e_invalid_argument},
        {one_table(R"("s")", R"({"code":1})"), yvo_e_invalid_argument},
        {one_table(R"("s")", R"({"symbol":"x"})"), yvo_e_invalid_argument},
        {one_table(R"("s")", R"({"code":"1","symbol":"x"})"), yvo_e_invalid_argument},
        {one_table(R"("s")", R"({"code":1,"symbol":2})"), yvo_e_invalid_argument},
        // Codes: integers from 0 to 999 999 only.
        {one_table(R"("s")", entry("1000000", "x")), yvo_e_invalid_argument},
        {one_table(R"("s")", entry("-1", "x")), yvo_e_invalid_argument},
        {one_table(R"("s")", entry("1.0", "x")), yvo_e_invalid_argument},
        {one_table(R"("s")", entry("1e0", "x")), yvo_e_invalid_argument},
        {one_table(R"("s")", entry("18446744073709551615", "x")), yvo_e_invalid_argument},
        // A symbol: no zero byte, at most 1024 bytes.
        {one_table(R"("s")", entry("1", std::string(1024, 'a'))), yvo_e_ok},
        {one_table(R"("s")", entry("1", std::string(1025, 'a'))), yvo_e_alias_too_long},
        {one_table(R"("s")", entry("1", "a\\u0000b")), yvo_e_invalid_argument},
        // A code names one symbol and a symbol has one code.
        {one_table(R"("s")", entry("1", "x") + "," + entry("1", "y")), yvo_e_invalid_argument},
        {one_table(R"("s")", entry("1", "x") + "," + entry("2", "x")), yvo_e_invalid_argument},
        {R"([{"symtable":"s","entries":[{"code":2,"symbol":"x"}]},)"
         R"({"symtable":"s","entries":[{"code":1,"symbol":"x"}]}])",
         yvo_e_invalid_argument},
        // Names that would share entries with other tables, or end early.
        {one_table(R"("a.b")", entry("1", "x")), yvo_e_invalid_argument},
        {one_table(R"(".x")", entry("1", "x")), yvo_e_invalid_argument},
        {one_table(R"("a\u0000b")", entry("1", "x")), yvo_e_invalid_argument},
    };
    for (const auto & c : cases)
        EXPECT_EQ(parse(c.text), c.code) << c.text.substr(0, 120);
}

TEST(bulk_symtables_json, names_are_checked_as_the_flat_interface_checks_them)
{
    struct case_t
    {
        std::string name;
        yvo_error_t code;
        std::string message;
    };
    const std::vector<case_t> cases{
        {R"("")", yvo_e_invalid_argument, "Got empty symtable name"},
        {'"' + std::string(1025, 'n') + '"', yvo_e_alias_too_long,
         "Got too big symtable name (max 1024 characters)"},
        {R"("..x")", yvo_e_reserved_alias, "Got symtable name with reserved alias name"},
        {R"("..")", yvo_e_reserved_alias, "Got symtable name with reserved alias name"},
    };
    for (const auto & c : cases) {
        try {
            parse(one_table(c.name, entry("1", "x")));
            ADD_FAILURE() << c.message;
        } catch (const api_exception & refused) {
            EXPECT_EQ(refused.code(), c.code);
            EXPECT_EQ(std::string{refused.what()}, c.message);
        }
    }
    symtable_groups groups;
    EXPECT_EQ(parse(one_table(R"("s")", entry("1000000", "x")), groups), yvo_e_invalid_argument);
    EXPECT_EQ(parse(one_table('"' + std::string(1024, 'n') + '"', "")), yvo_e_ok);
}

TEST(bulk_symtables_json, elements_of_one_table_merge)
{
    symtable_groups groups;
    ASSERT_EQ(parse(R"([{"symtable":"s","entries":[{"code":3,"symbol":"c"}]},)"
                    R"({"symtable":"e","entries":[]},)"
                    R"({"symtable":"s","entries":[{"code":1,"symbol":"a"},{"code":3,"symbol":"c"}]}])",
                    groups),
              yvo_e_ok);
    ASSERT_EQ(groups.size(), 1u);
    const auto & s = groups.at("s");
    EXPECT_EQ(s.by_symbol, (sym::symbol_code_map{{"a", 1}, {"c", 3}}));
    EXPECT_EQ(s.by_code, (sym::code_symbol_map{{1, "a"}, {3, "c"}}));
    EXPECT_EQ(s.max_code, 3);
}

TEST(bulk_symtables_json, the_symbol_checks)
{
    EXPECT_EQ(yvo::client::detail::validate_symbol_value(""), yvo_e_ok);
    EXPECT_EQ(yvo::client::detail::validate_symbol_value(std::string(1024, 'a')), yvo_e_ok);
    EXPECT_EQ(yvo::client::detail::validate_symbol_value(std::string(1025, 'a')), yvo_e_alias_too_long);
    EXPECT_EQ(yvo::client::detail::validate_symbol_value(std::string(2000, '\0')), yvo_e_invalid_argument);
    EXPECT_EQ(yvo::client::detail::validate_json_string_has_no_nulls(std::string{"a\0", 2}),
              yvo_e_invalid_argument);
}

// Symbol table name -> code -> symbol, as a document says.
using table_maps = std::map<std::string, std::map<std::int64_t, std::string>>;

table_maps maps_of(std::string_view document)
{
    table_maps out;
    const auto parsed = boost::json::parse(document);
    for (const auto & table : parsed.as_array()) {
        auto & codes = out[std::string{table.at("symtable").as_string()}];
        for (const auto & e : table.at("entries").as_array())
            codes[e.at("code").as_int64()] = std::string{e.at("symbol").as_string()};
    }
    return out;
}

struct cluster_t
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};

    yvo_error_t create(const std::string & table, std::vector<yvo_ts_column_info_ex_t> columns)
    {
        columns.insert(columns.begin(), {"$timestamp", yvo_ts_column_timestamp, nullptr});
        return ts_create(*handle, make_alias(table), std::chrono::milliseconds{3'600'000},
                         std::chrono::seconds{0}, std::span{columns}, false);
    }

    std::pair<yvo_error_t, std::string> exported(const std::string & table)
    {
        const char * json = nullptr;
        std::size_t length = 0;
        const auto code = ts_bulk_symtables_export(*handle, make_alias(table), &json, &length);
        if (code != yvo_e_ok) return {code, {}};
        std::string text{json, length};
        EXPECT_EQ(json[length], '\0');
        handle->objects().release(json);
        return {code, text};
    }

    yvo_error_t import(const std::string & text, bool skip_existing = false)
    {
        return ts_bulk_symtables_import(*handle, skip_existing,
                                        std::span<const char>{text.data(), text.size()});
    }
};

TEST(bulk_symtables, one_table_exports_exactly)
{
    cluster_t c;
    ASSERT_EQ(c.import(R"([{"symtable":"s","entries":[{"code":1,"symbol":"x"}]}])"), yvo_e_ok);
    EXPECT_EQ(integer_entry(c.nodes, "$yvo.symbols.index.s"), 2);
    EXPECT_EQ(test_support::blob_entry(c.nodes, "$yvo.symbols.code.s.1"), "x");
    ASSERT_EQ(c.create("t", {{"v", yvo_ts_column_symbol, "s"}}), yvo_e_ok);
    EXPECT_EQ(
        c.exported("t"),
        std::make_pair(yvo_e_ok, std::string{R"([{"symtable":"s","entries":[{"code":1,"symbol":"x"}]}])"}));

    ASSERT_EQ(c.create("plain", {{"v", yvo_ts_column_double, nullptr}}), yvo_e_ok);
    EXPECT_EQ(c.exported("plain").second, "[]");
    EXPECT_EQ(c.exported("missing").first, yvo_e_alias_not_found);
}

TEST(bulk_symtables, tables_export_once_by_ascending_name)
{
    cluster_t c;
    ASSERT_EQ(c.import(R"([{"symtable":"b","entries":[{"code":0,"symbol":"b0"}]},)"
                       R"({"symtable":"a","entries":[{"code":0,"symbol":"a0"},{"code":7,"symbol":"a7"}]},)"
                       R"({"symtable":"ab","entries":[{"code":2,"symbol":""}]}])"),
              yvo_e_ok);
    ASSERT_EQ(c.create("t", {{"x", yvo_ts_column_symbol, "b"},
                             {"y", yvo_ts_column_symbol, "ab"},
                             {"z", yvo_ts_column_symbol, "b"},
                             {"w", yvo_ts_column_symbol, "a"}}),
              yvo_e_ok);
    const auto [code, text] = c.exported("t");
    ASSERT_EQ(code, yvo_e_ok);
    EXPECT_EQ(text.find(R"("symtable":"a")"), 2u);
    EXPECT_LT(text.find(R"("symtable":"ab")"), text.find(R"("symtable":"b")"));
    // The empty symbol has no code entry but comes back all the same.
    EXPECT_EQ(maps_of(text),
              (table_maps{{"a", {{0, "a0"}, {7, "a7"}}}, {"ab", {{2, ""}}}, {"b", {{0, "b0"}}}}));

    // An export imported into a fresh cluster exports the same maps.
    cluster_t fresh;
    ASSERT_EQ(fresh.import(text), yvo_e_ok);
    ASSERT_EQ(fresh.create("t", {{"w", yvo_ts_column_symbol, "a"},
                                 {"x", yvo_ts_column_symbol, "b"},
                                 {"y", yvo_ts_column_symbol, "ab"}}),
              yvo_e_ok);
    EXPECT_EQ(maps_of(fresh.exported("t").second), maps_of(text));
}

TEST(bulk_symtables, an_existing_table_stops_the_import_before_any_write)
{
    cluster_t c;
    ASSERT_EQ(c.import(R"([{"symtable":"old","entries":[{"code":0,"symbol":"kept"}]}])"), yvo_e_ok);
    const auto before = entries_under(c.nodes, "$yvo.symbols.");
    const std::string document = R"([{"symtable":"new","entries":[{"code":0,"symbol":"n"}]},)"
                                 R"({"symtable":"old","entries":[{"code":0,"symbol":"other"}]}])";
    EXPECT_EQ(c.import(document), yvo_e_alias_already_exists);
    EXPECT_EQ(entries_under(c.nodes, "$yvo.symbols."), before);

    ASSERT_EQ(c.import(document, true), yvo_e_ok);
    EXPECT_EQ(test_support::blob_entry(c.nodes, "$yvo.symbols.code.old.0"), "kept");
    EXPECT_EQ(test_support::blob_entry(c.nodes, "$yvo.symbols.code.new.0"), "n");
    EXPECT_FALSE(integer_entry(c.nodes, "$yvo.symbols.sym.old.other").has_value());

    // Nothing is sent for a document that does not check out.
    const auto requests = c.nodes.requests().size();
    EXPECT_EQ(
        c.import(R"([{"symtable":"z","entries":[{"code":0,"symbol":"z"}]},{"symtable":"a.b","entries":[]}])"),
        yvo_e_invalid_argument);
    EXPECT_EQ(c.import("[]"), yvo_e_ok);
    EXPECT_EQ(c.nodes.requests().size(), requests);
}

TEST(bulk_symtables, a_symbol_that_is_not_utf8_fails_the_export_naming_its_table)
{
    cluster_t c;
    sym::symbol_code_map inserted;
    ASSERT_EQ(sym::remote{*c.handle}.insert_syms("s", sym::symbol_code_map{{"ok", 0}, {"\xff\xfe", 1}}, 1,
                                                 inserted),
              yvo_e_ok);
    ASSERT_EQ(c.create("t", {{"v", yvo_ts_column_symbol, "s"}}), yvo_e_ok);
    test_support::log_capture logs;
    EXPECT_EQ(c.exported("t").first, yvo_e_invalid_argument);
    const auto messages = logs.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string & m) {
        return m.find("symbol table s holds a symbol that is not valid UTF-8") != std::string::npos;
    }));
}

TEST(bulk_symtables, a_table_whose_symbol_table_name_holds_a_full_stop_still_exports)
{
    // Made before such names were refused: the schema is the node's own.
    cluster_t c;
    sym::symbol_code_map inserted;
    ASSERT_EQ(sym::remote{*c.handle}.insert_syms("a.b", sym::symbol_code_map{{"x", 0}}, 0, inserted),
              yvo_e_ok);
    EXPECT_EQ(c.create("refused", {{"v", yvo_ts_column_symbol, "a.b"}}), yvo_e_invalid_argument);
    c.nodes.change_stores([](test_node::stores & stores) {
        stores.tables.create("t", {.shard_size = 3'600'000, .columns = {{"v", 5, "a.b"}}, .aggregated = {}});
    });
    EXPECT_EQ(c.exported("t").second, R"([{"symtable":"a.b","entries":[{"code":0,"symbol":"x"}]}])");
}

} // namespace YVO_FILE_ID
