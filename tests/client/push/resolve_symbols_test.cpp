#include "client/push/resolve_symbols.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_map.hpp"
#include "client/support/symbol_entries.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;

// One pushed table of string columns; `columns[j]` is the j-th column's
// values, an empty text being a null value.
struct pushed
{
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<yvo_string_t>> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<yvo_exp_batch_push_column_schema_t> column_schemas;

    // `symtables[j]` names column j's symbol table (null for none), at
    // column index `indexes[j]`.
    pushed(std::vector<std::vector<std::string>> values, std::vector<const char *> symtables,
           std::vector<std::size_t> indexes)
        : texts(std::move(values))
    {
        for (auto & column : texts) {
            auto & out = strings.emplace_back();
            for (const auto & text : column)
                out.push_back({text.empty() ? nullptr : text.data(), text.size()});
        }
        for (std::size_t j = 0; j < texts.size(); ++j) {
            columns.push_back({"c", yvo_ts_column_string, strings[j].data()});
            column_schemas.push_back({yvo_ts_column_symbol, indexes[j], symtables[j], "c"});
        }
    }

    yvo_exp_batch_push_table_t table() const
    {
        yvo_exp_batch_push_table_t t{};
        t.name = "t";
        t.data = {texts.empty() ? 0 : texts[0].size(), columns.size(), nullptr, columns.data()};
        return t;
    }

    yvo_exp_batch_push_table_schema_t schema() const
    {
        return {1000, 0, column_schemas.data(), column_schemas.size()};
    }
};

constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

// A handle that never connects: every symbol it meets must be cached.
class resolve_symbols_cached : public ::testing::Test
{
  protected:
    resolve_symbols_cached()
    {
        for (const auto & [name, symbols] : {std::pair{"px", std::vector<std::string>{"a", "b"}},
                                             std::pair{"qx", std::vector<std::string>{"b", "a"}}}) {
            auto & table = sym::symbol_tables(handle).find_or_create(name).content;
            table.version = 1;
            for (std::size_t code = 0; code < symbols.size(); ++code) {
                table.symbol_to_code.emplace(symbols[code], static_cast<std::int64_t>(code));
                table.code_to_symbol.emplace(static_cast<std::int64_t>(code), symbols[code]);
            }
        }
    }

    symbol_codes resolve(const std::vector<const pushed *> & tables)
    {
        std::vector<yvo_exp_batch_push_table_t> records;
        std::vector<yvo_exp_batch_push_table_schema_t> schemas;
        for (const auto * table : tables) {
            records.push_back(table->table());
            schemas.push_back(table->schema());
        }
        auto result = resolve_symbols(handle, records, schemas.data(), {});
        EXPECT_TRUE(std::holds_alternative<symbol_codes>(result));
        return std::get<symbol_codes>(std::move(result));
    }

    node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
};

TEST_F(resolve_symbols_cached, tables_without_rows_or_symbol_columns_give_nothing)
{
    EXPECT_TRUE(resolve({}).empty());
    const pushed empty{{{}}, {"px"}, {0}};
    const pushed plain{{{"x", "y"}}, {nullptr}, {0}};
    const pushed unnamed{{{"x"}}, {""}, {0}};
    EXPECT_TRUE(resolve({&empty, &plain, &unnamed}).empty());
}

TEST_F(resolve_symbols_cached, codes_follow_push_order_per_table_and_index)
{
    // Two tables share (px, 0); (qx, 0) is a key of its own; a null value
    // gets the null code.
    const pushed first{{{"a", "", "b"}, {"a", "b", "a"}}, {"px", "qx"}, {0, 0}};
    const pushed second{{{"b", "b"}}, {"px"}, {0}};
    const auto codes = resolve({&first, &second});
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes.at(symbol_codes_key{"px", 0}), (std::vector<std::int64_t>{0, null_code, 1, 1, 1}));
    EXPECT_EQ(codes.at(symbol_codes_key{"qx", 0}), (std::vector<std::int64_t>{1, 0, 1}));
}

TEST(resolve_symbols_end_to_end, new_strings_are_added_once_and_empty_ones_never)
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle handle{nodes};
    const pushed table{{{"x", "y", "x", "", "x"}}, {"px"}, {2}};
    const auto record = table.table();
    const auto schema = table.schema();
    auto result = resolve_symbols(*handle, {&record, 1}, &schema, {});
    ASSERT_TRUE(std::holds_alternative<symbol_codes>(result));
    const auto & codes = std::get<symbol_codes>(result).at(symbol_codes_key{"px", 2});
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0], codes[2]);
    EXPECT_EQ(codes[0], codes[4]);
    EXPECT_NE(codes[0], codes[1]);
    EXPECT_EQ(codes[3], null_code);
    // Two symbols were added; the empty string was not.
    EXPECT_EQ(test_support::integer_entry(nodes, "$yvo.symbols.index.px"), 2);
    EXPECT_FALSE(test_support::integer_entry(nodes, "$yvo.symbols.sym.px.").has_value());

    // A symbol table that cannot be reached fails the resolution.
    nodes.stop();
    const pushed fresh{{{"z"}}, {"px"}, {2}};
    const auto other = fresh.table();
    const auto other_schema = fresh.schema();
    const auto failed = resolve_symbols(*handle, {&other, 1}, &other_schema, {});
    ASSERT_TRUE(std::holds_alternative<yvo_error_t>(failed));
    EXPECT_NE(std::get<yvo_error_t>(failed), yvo_e_ok);
}

// A string that no symbol table takes (it holds a zero byte) refuses the
// push before any table gets the strings it lacks, whichever table holds it.
TEST(resolve_symbols_end_to_end, a_string_refused_in_one_table_adds_none_to_the_others)
{
    test_node::cluster nodes{{.nodes = 1}};
    test_node::connected_handle handle{nodes};
    const std::vector<const char *> symtables = {"p1", "p2", "zero", "p3", "p4"};
    std::vector<std::vector<std::string>> values(symtables.size(), std::vector<std::string>{"fresh"});
    values[2][0] = std::string{"ze\0ro", 5};
    const pushed table{values, symtables, {0, 1, 2, 3, 4}};
    const auto record = table.table();
    const auto schema = table.schema();
    const auto refused = resolve_symbols(*handle, {&record, 1}, &schema, {});
    ASSERT_TRUE(std::holds_alternative<yvo_error_t>(refused));
    EXPECT_EQ(std::get<yvo_error_t>(refused), yvo_e_invalid_argument);
    for (const char * symtable : symtables) {
        SCOPED_TRACE(symtable);
        EXPECT_FALSE(
            test_support::integer_entry(nodes, std::string{"$yvo.symbols.index."} + symtable).has_value());
        EXPECT_FALSE(
            test_support::integer_entry(nodes, std::string{"$yvo.symbols.sym."} + symtable + ".fresh")
                .has_value());
    }
}

} // namespace YVO_FILE_ID
