#include "query/select/message_for_policy.hpp"

#include "query/prepare/exclude_other_tables.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace yvo::query::detail {

namespace {

const kernel::column_info & checked_column(const ast::table_info & table, const std::string & name)
{
    const auto found = table.columns.find(name);
    if (found == table.columns.end())
        throw std::out_of_range{"RESTRICT TO names a column the table does not have"};
    return found->second;
}

conditional_expression pruned(const yvo::alias<> & table, const table_info & info,
                              const conditional_expression * condition, other_columns others)
{
    if (condition == nullptr) return conditional_expression{true};
    return exclude_other_tables(table, info.table_columns, info.find_substitutes, *condition, others);
}

bool is_true(const conditional_expression & condition) noexcept
{
    const bool * value = std::get_if<bool>(&condition.base());
    return value != nullptr && *value;
}

} // namespace

bool has_function(const conditional_expression & condition)
{
    return std::visit(
        [](const auto & node) -> bool {
            using node_type = std::remove_cvref_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, condition_unary<aggregation_op>> ||
                          std::is_same_v<node_type, condition_unary<agg_timestamp>>)
                return true;
            else if constexpr (requires { node.get().rhs; })
                return has_function(node.get().lhs) || has_function(node.get().rhs);
            else if constexpr (requires { node.get().operand; })
                return has_function(node.get().operand);
            else
                return false;
        },
        condition.base());
}

conditional_expression merge_extra_condition(conditional_expression where, conditional_expression extra)
{
    if (is_true(extra) || has_function(extra)) return where;
    if (is_true(where)) return extra;
    return make_condition(and_{}, std::move(where), std::move(extra));
}

kernel::restriction create_message_for_policy::make_restriction(const ast::table_info & table,
                                                                const restrict_to_clause & clause)
{
    kernel::restriction restriction;
    restriction.type = clause.restriction;
    if (clause.restriction == kernel::restriction_type::none) return restriction;
    const kernel::column_info & column = checked_column(table, clause.column.name);
    restriction.column_type = static_cast<std::uint8_t>(column.type);
    restriction.column_index = column.index;
    restriction.symbol_table = column.symtable;
    for (const identifier & listed : clause.by_columns) {
        if (listed.name.starts_with('$')) continue;
        const kernel::column_info & by = checked_column(table, listed.name);
        auto & columns = restriction.columns;
        const auto at = std::lower_bound(
            columns.begin(), columns.end(), by.index,
            [](const auto & entry, kernel::ts_column_index index) { return entry.first < index; });
        if (at != columns.end() && at->first == by.index) continue;
        columns.emplace(at, by.index, listed.name);
    }
    return restriction;
}

table_conditions create_message_for_policy::conditions_for(const yvo::alias<> & table,
                                                           const table_info & info) const
{
    table_conditions conditions;
    conditions.restriction = make_restriction(info.table_columns, request_.restrict_to);
    const join_type join = request_.join_kind;
    // The HAVING the nodes may apply only narrows what the client decides on
    // the merged groups: a part it cannot read there keeps every group.
    conditions.extra = pruned(table, info, &analysis_.condition, other_columns::any_row);
    conditions.where = pruned(table, info, request_.where, other_columns_of(join));
    conditions.prewhere = pruned(table, info, request_.prewhere, other_columns_of(join));
    return conditions;
}

} // namespace yvo::query::detail
