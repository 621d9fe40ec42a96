#include "query/prepare/schema_generator.hpp"

#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "language/parse/special_columns.hpp"
#include "language/parse/tree_fold.hpp"
#include "query/prepare/expression_result_type.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query/statement/fixed_column_names.hpp"
#include "records/aggregation/aggregation_result_type.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

using kernel::column_type;

constexpr std::uint64_t int64_null_bits = 0x8000000000000000ULL;

// The null of a column type, as the cell a reader meets for a missing value.
yvo_point_result_t null_cell_of(column_type type) noexcept
{
    switch (type) {
    case column_type::double_:
        return {yvo_query_result_double, {0x7FF8000000000000ULL, 0}};
    case column_type::blob:
        return {yvo_query_result_blob, {0, 0}};
    case column_type::int64:
        return {yvo_query_result_int64, {int64_null_bits, 0}};
    case column_type::timestamp:
        return {yvo_query_result_timestamp, {int64_null_bits, int64_null_bits}};
    case column_type::string:
    case column_type::symbol:
        return {yvo_query_result_string, {0, 0}};
    }
    return {yvo_query_result_none, {0, 0}};
}

// Per unqualified column name that the items use, the tables that hold a
// column of that name. Ordered, so the name reported is always the same.
using tables_by_column = std::map<std::string, std::set<std::string>>;

void record_table_columns(const expression & tree, const table_map & tables, tables_by_column & found)
{
    const auto visit_node = [&](const expression & node, std::span<int>) {
        const auto * column = std::get_if<identifier>(&node.base());
        if (column == nullptr || !column->qualifier.empty()) return 0;
        if (column->name == reserved::identifier::timestamp.name ||
            column->name == reserved::identifier::table.name)
            return 0;
        for (const auto & [key, table] : tables)
            if (table.table_columns.columns.contains(column->name)) found[column->name].insert(key.name);
        return 0;
    };
    (void)fold_tree<int>(tree, &list_tree_operands<expression>, visit_node);
}

// The position of a typed item; a placed item outside the names breaks the
// preparation's contract.
std::size_t position_of(const client_function & function, std::size_t columns)
{
    const std::uint64_t index = function.column_index.value();
    if (index >= columns)
        throw api_exception(yvo_e_internal_local, log::level::error,
                            "Output position {} of '{}' is past the {} output columns.", index, function.text,
                            columns);
    return static_cast<std::size_t>(index);
}

constexpr std::array<std::string_view, 3> analyze_columns{"$table", "shard offset", "error count"};
constexpr std::array<std::string_view, 3> repair_columns{"$table", "count", "error count"};
constexpr std::array<std::string_view, 3> trim_columns{"$table", "count", "bytes"};
constexpr std::array<std::string_view, 2> disk_usage_columns{"$table", "disk_usage"};
constexpr std::array<std::string_view, 4> grants_columns{"$table", uid_placeholder, privileges_placeholder,
                                                         inherited_privileges_placeholder};
constexpr std::array<std::string_view, 8> show_table_columns{
    "$table", "column", "type", "no.", "shard size", "ttl", "symbol table", "has $timestamp"};
constexpr std::array<std::string_view, 1> show_tables_columns{"$table"};
constexpr std::array<std::string_view, 2> user_properties_columns{user_property_key_placeholder,
                                                                  user_property_value_placeholder};
constexpr std::array<std::string_view, 6> users_columns{"$node",
                                                        user_name_placeholder,
                                                        uid_placeholder,
                                                        privileges_placeholder,
                                                        super_user_placeholder,
                                                        disabled_placeholder};
constexpr std::array<std::string_view, 4> order_book_columns{"$timestamp", "price", "amount", "side"};

// The fixed columns of a statement kind; empty for the kinds that prepare.
template <typename Statement> constexpr std::span<const std::string_view> fixed_columns_of() noexcept
{
    using namespace ast;
    if constexpr (std::is_same_v<Statement, parsed_analyze>)
        return analyze_columns;
    else if constexpr (std::is_same_v<Statement, parsed_repair_table>)
        return repair_columns;
    else if constexpr (std::is_same_v<Statement, parsed_trim>)
        return trim_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_disk_usage>)
        return disk_usage_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_grants>)
        return grants_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_table>)
        return show_table_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_tables>)
        return show_tables_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_user_properties>)
        return user_properties_columns;
    else if constexpr (std::is_same_v<Statement, parsed_show_users>)
        return users_columns;
    else if constexpr (std::is_same_v<Statement, parsed_orderbook> ||
                       std::is_same_v<Statement, parsed_slippage>)
        return order_book_columns;
    else
        return {};
}

template <typename Statement> constexpr bool has_fixed_columns = !fixed_columns_of<Statement>().empty();

// One "$table" column per table source, named after the source.
yvo_error_t describe_get_tags(row_results & rows, const ast::parsed_get_tags & statement)
{
    const std::vector<std::string_view> names(statement.tables.size(), "$table");
    detail::fixed_schema_generator::add_fixed_columns(rows, names);
    std::size_t at = 0;
    for (const table_source & source : statement.tables) {
        rows.column_names[at++] = std::visit(
            [](const auto & held) -> std::string {
                using held_type = std::remove_cvref_t<decltype(held)>;
                if constexpr (std::is_same_v<held_type, named_identifier>) {
                    if (held.alias.empty()) return held.table.str();
                    return fmt::format("{} AS {}", held.table.str(), held.alias);
                } else if constexpr (std::is_same_v<held_type, as_tables_request>) {
                    return to_string(held.request);
                } else {
                    return to_string(held);
                }
            },
            source);
    }
    return yvo_e_ok;
}

} // namespace

void schema_generator::set_column_types(row_results & rows, std::span<const column_type> types)
{
    points_chunk chunk{types.size()};
    for (std::size_t i = 0; i < types.size(); ++i)
        chunk.data()[i] = null_cell_of(types[i]);
    rows.rows.push_back(chunk.data());
    rows.chunks.push_back(std::move(chunk));
}

void detail::fixed_schema_generator::add_fixed_columns(row_results & rows,
                                                       std::span<const std::string_view> names)
{
    rows.column_names.assign(names.begin(), names.end());
    std::vector<column_type> types;
    types.reserve(names.size());
    for (const std::string_view name : names)
        types.push_back(get_special_column_type(name));
    schema_generator::set_column_types(rows, types);
}

yvo_error_t schema_generator::generate_column_types(row_results & rows)
{
    // One cell per output name: a position no item types stays a cell of no
    // type, so that every row holds as many cells as there are names.
    std::vector<column_type> types(prerequest.names.size(), aggregation::unknown_column_type);
    tables_by_column columns_used;
    const table_map & tables = prerequest.tables;
    for (const client_function & function : prerequest.client_functions) {
        if (function.hidden) continue;
        if (tables.empty()) {
            if (const auto type = expression_result_type(function.expression, table_info{}, tables,
                                                         prerequest.sub_select_tables))
                types[position_of(function, types.size())] = *type;
            continue;
        }
        bool typed = false;
        for (const auto & [key, table] : tables) {
            const auto type =
                expression_result_type(function.expression, table, tables, prerequest.sub_select_tables);
            if (!type) continue;
            types[position_of(function, types.size())] = *type;
            typed = true;
        }
        if (typed) record_table_columns(function.expression, tables, columns_used);
    }
    for (const auto & [name, holders] : columns_used) {
        if (holders.size() < 2) continue;
        prerequest.errors.append_error(
            "Column '{}' is ambiguous: exists in tables [{}]. Please qualify the column.", name,
            fmt::join(holders, ", "));
        return yvo_e_invalid_argument;
    }
    set_column_types(rows, types);
    return yvo_e_ok;
}

yvo_error_t schema_generator::prepare_and_describe(yvo_error_t prepared)
{
    if (prepared != yvo_e_ok && client::is_failure(prepared)) {
        results = make_empty_result(prerequest.errors.concat_errors());
        return prepared;
    }
    results.message = prerequest.errors.concat_errors();
    if (prerequest.names.empty() && prerequest.client_functions.empty()) {
        results.is_empty = true;
        results.column_names.clear();
        return yvo_e_ok;
    }
    results.is_empty = false;
    results.column_names.assign(prerequest.names.begin(), prerequest.names.end());
    if (const yvo_error_t code = generate_column_types(results); code != yvo_e_ok) {
        results.is_empty = true;
        results.message = prerequest.errors.concat_errors();
        return code;
    }
    return yvo_e_ok;
}

template <typename Statement> yvo_error_t schema_generator::operator()(const Statement & statement)
{
    return prepare_and_describe(prepare_prerequest(client, statement, prerequest));
}

// CREATE TABLE AS SELECT describes its SELECT from another file: an optimised
// build inlines the implicit instantiation away, so this one is explicit.
template yvo_error_t schema_generator::operator()(const ast::parsed_select &);

yvo_error_t describe_statement(schema_generator & generator, const ast::parsed_statement & statement)
{
    return std::visit(
        [&generator]<typename Statement>(const Statement & parsed) -> yvo_error_t {
            if constexpr (std::is_same_v<Statement, ast::parsed_get_tags>) {
                return describe_get_tags(generator.results, parsed);
            } else if constexpr (has_fixed_columns<Statement>) {
                detail::fixed_schema_generator::add_fixed_columns(generator.results,
                                                                  fixed_columns_of<Statement>());
                return yvo_e_ok;
            } else {
                return generator(parsed);
            }
        },
        statement);
}

} // namespace yvo::query
