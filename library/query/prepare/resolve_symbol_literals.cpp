#include "query/prepare/resolve_symbol_literals.hpp"

#include "client/readers/symbol_table_cache.hpp"
#include "errors/result_code.hpp"
#include "language/conditions/symbol_literals.hpp"
#include "language/conditions/variable_replacements.hpp"
#include "query/prepare/exclude_other_tables.hpp"
#include "query/prepare/qualify_condition.hpp"
#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace yvo::query {

namespace {

statement_tables columns_by_table(const table_map & tables)
{
    statement_tables columns;
    columns.reserve(tables.size());
    for (const auto & [key, table] : tables)
        columns.emplace(key.name, table.table_columns.columns);
    return columns;
}

// The symbol tables of the columns each table's part of the conditions
// reads.
std::set<std::string> symbol_tables_to_send(const prerequest & prepared)
{
    std::set<std::string> names;
    for (const auto & [key, table] : prepared.tables) {
        for (const auto * condition : {&prepared.prewhere, &prepared.where, &prepared.having}) {
            auto own = exclude_other_tables(key, table.table_columns, table.find_substitutes, *condition,
                                            other_columns_of(prepared.join_kind));
            const auto replaced = get_variable_replacements(std::move(own), table.table_columns, {});
            for (const auto & replacement : replaced.replacements)
                if (replacement.symbol_table) names.insert(*replacement.symbol_table);
        }
    }
    return names;
}

std::int64_t code_of(const client::sym::symbol_code_map & codes, const std::string & text,
                     std::int64_t absent)
{
    if (text.empty()) return null_int64;
    const auto found = codes.find(text);
    return found == codes.end() ? absent : found->second;
}

} // namespace

yvo_error_t resolve_symbol_literals::execute() const
{
    auto & p = prepared_;
    const auto tables = columns_by_table(p.tables);
    // A table that lacks a column of another table's copy finds it NULL in
    // a FROM list, so copies joined by AND would keep none of its rows; its
    // share keeps the text, which a node reads through the symbol tables the
    // request carries. Joined tables each read only their own share.
    const bool shares_kept_apart = other_columns_of(p.join_kind) == other_columns::any_row;
    const condition_qualifier qualify = [&](const statement_tables &, const conditional_expression & node) {
        return shares_kept_apart ? qualify_condition(p.tables, node) : node;
    };
    const auto literals = find_symbol_literals(p.where, tables, qualify);
    const auto names = symbol_tables_to_send(p);
    if (names.empty() && literals.empty()) return yvo_e_ok;

    client::sym::symbol_tables_resolver resolver{client_};
    symbol_table_texts loaded;
    loaded.reserve(names.size());
    for (const auto & name : names) {
        auto & table = resolver.get(name);
        // A code without severity is no failure: the table is loaded.
        if (const yvo_error_t code = table.cache.resolve_all_symbols(); client::is_failure(code)) return code;
        const auto view = table.cache.mappings();
        auto & texts = loaded[name];
        for (const auto & [code, text] : view->code_to_symbol)
            texts.emplace(code, text);
    }
    p.symbol_cache = std::move(loaded);

    for (const auto & literal : literals)
        register_symbol_name(literal, resolver);
    yvo_error_t failed = yvo_e_ok;
    resolver.for_each([&](client::sym::symbol_tables_resolver::symtable & table) {
        if (failed != yvo_e_ok || table.pending_symbols.empty()) return;
        client::sym::symbol_set unknown;
        const yvo_error_t code = table.cache.try_resolve_symbols(table.pending_symbols, unknown);
        if (client::is_failure(code))
            failed = code;
        else
            table.pending_symbols.clear();
    });
    if (failed != yvo_e_ok) return failed;

    for (const auto & literal : literals) {
        auto & table = resolver.get(literal.symtable_name);
        const auto view = table.cache.mappings();
        const auto & codes = view->symbol_to_code;
        if (const auto * set = std::get_if<condition_set<std::string>>(&literal.literal->base())) {
            std::vector<std::int64_t> values;
            for (const auto & text : set->get().values) {
                if (!text.empty() && !codes.contains(text)) continue;
                const std::int64_t code = code_of(codes, text, -1);
                const auto at = std::ranges::lower_bound(values, code);
                if (at == values.end() || *at != code) values.insert(at, code);
            }
            *literal.literal = condition_set<std::int64_t>{ordered_set<std::int64_t>{std::move(values)}};
            continue;
        }
        *literal.literal =
            conditional_expression{code_of(codes, get_symbol_literal_value(*literal.literal), -1)};
    }
    return yvo_e_ok;
}

} // namespace yvo::query
