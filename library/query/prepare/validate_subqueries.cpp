#include "query/prepare/validate_subqueries.hpp"

#include "language/parse/expression_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/column_types.hpp"

#include <variant>

namespace yvo::query {

namespace {

using sub_select_node = variant::recursive_wrapper<sub_select>;

bool names_special_column(const std::string & name) noexcept
{
    return !name.empty() && name.front() == '$';
}

// A range bound naming a column of the enclosing statement: it must be a
// timestamp column of one of its tables, named through the table's name or
// its AS name. The identifier is a copy: the statement keeps its text.
yvo_error_t validate_parent_column(prerequest & prepared, identifier column)
{
    if (column.qualifier.empty()) {
        prepared.errors.append_error("Expected qualified column '{}'.", column.str());
        return yvo_e_invalid_query;
    }
    for (const auto & [key, table] : prepared.tables)
        if (table.alias.name == column.qualifier) {
            column.qualifier = key.name;
            column.qualifier_id = key.id;
            break;
        }
    const auto table = prepared.tables.find(make_alias(column.qualifier));
    if (table == prepared.tables.end()) {
        prepared.errors.append_error("Could not find table '{}'.", column.qualifier);
        return yvo_e_alias_not_found;
    }
    if (column.name == reserved::identifier::timestamp.name) return yvo_e_ok;
    if (names_special_column(column.name)) {
        prepared.errors.append_error("Special column '{}' in subquery is not supported.", column.name);
        return yvo_e_invalid_query;
    }
    const auto & columns = table->second.table_columns.columns;
    const auto found = columns.find(column.name);
    if (found == columns.end()) {
        prepared.errors.append_error("Could not find column '{}'.", column.name);
        return yvo_e_column_not_found;
    }
    if (found->second.type != kernel::column_type::timestamp) {
        prepared.errors.append_error("Incompatible type {}, expected TIMESTAMP.",
                                     column_type_label(found->second.type));
        return yvo_e_invalid_query;
    }
    return yvo_e_ok;
}

template <typename Bound> yvo_error_t validate_bound(prerequest & prepared, const Bound & bound)
{
    if (const auto * column = std::get_if<identifier>(&bound))
        return validate_parent_column(prepared, *column);
    return yvo_e_ok;
}

yvo_error_t validate_sub_select(prerequest & prepared, const sub_select & query)
{
    const native_function & selected = query.select;
    const identifier & column = selected.column;
    if (!query.selected_text.empty()) {
        // A sub-select asks its table's nodes for one aggregation of one of
        // its columns: an aggregation of anything else has no column to ask.
        prepared.errors.append_error("Invalid selection '{}', expected an aggregation of a column.",
                                     query.selected_text);
        return yvo_e_invalid_query;
    }
    if (selected.aggregation == aggregation_type::none) {
        prepared.errors.append_error("Invalid selection '{}', expected an aggregation.", to_string(selected));
        return yvo_e_invalid_query;
    }
    if (!column.qualifier.empty()) {
        prepared.errors.append_error("Cannot qualify column '{}' without ASOF JOIN.", column.name);
        return yvo_e_invalid_query;
    }
    if (names_special_column(column.name)) {
        prepared.errors.append_error("Special column '{}' in subquery is not supported.", column.name);
        return yvo_e_invalid_query;
    }
    const table_info * table =
        find_sub_select_table(prepared.tables, prepared.sub_select_tables, query.table);
    if (table == nullptr) {
        prepared.errors.append_error("Could not find table '{}'.", query.table);
        return yvo_e_alias_not_found;
    }
    const auto & columns = table->table_columns.columns;
    const auto found = columns.find(column.name);
    if (found == columns.end()) {
        prepared.errors.append_error("Could not find column '{}'.", column.name);
        return yvo_e_column_not_found;
    }
    const kernel::column_type type = found->second.type;
    const bool symbol = type == kernel::column_type::symbol;
    if (symbol || !column_type_accepts(type, selected.aggregation)) {
        prepared.errors.append_error("'{}' is not supported for type {}.", to_string(selected),
                                     column_type_label(type));
        // A symbol column refuses every aggregation; those a text column
        // would take may come one day.
        return symbol && column_type_accepts(kernel::column_type::string, selected.aggregation)
                   ? yvo_e_not_implemented
                   : yvo_e_incompatible_type;
    }
    if (const yvo_error_t code = validate_bound(prepared, query.range_begin); code != yvo_e_ok) return code;
    return validate_bound(prepared, query.range_end);
}

} // namespace

bool contains_sub_select(const expression & node)
{
    if (std::holds_alternative<sub_select_node>(node.base())) return true;
    bool found = false;
    for_each_operand(node,
                     [&](const expression & operand) { found = found || contains_sub_select(operand); });
    return found;
}

yvo_error_t validate_subqueries::execute() const
{
    for (const client_function & item : prepared_.client_functions) {
        if (const auto * query = std::get_if<sub_select_node>(&item.expression.base())) {
            if (const yvo_error_t code = validate_sub_select(prepared_, query->get()); code != yvo_e_ok)
                return code;
        } else if (contains_sub_select(item.expression)) {
            prepared_.errors.append_error("Arithmetics are not supported with subqueries.");
            return yvo_e_not_implemented;
        }
    }
    return yvo_e_ok;
}

} // namespace yvo::query
