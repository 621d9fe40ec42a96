#include "query_results/expressions/window_operations.hpp"

#include "errors/api_exception.hpp"
#include "query_results/window/lead_lag.hpp"
#include "query_results/window/window_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>

namespace yvo::query {

namespace {

// A PARTITION BY name is the table's own column: a qualified reference
// always resolves to one column, empty where the table has none.
partition_column_lookup partition_lookup(const extract_native_members_visitor & visitor)
{
    return [&visitor](const alias<std::string> & table,
                      const std::string & name) -> std::shared_ptr<const timestamped_column> {
        const table_column_results found = visitor.resolve_native_function(
            native_function{aggregation_type::none, identifier{table.name, name}});
        if (found.empty()) return nullptr;
        return found.front().column;
    };
}

// Numbers take every aggregation; the other kinds only some.
bool holds_other_than_numbers(const table_column_result & argument) noexcept
{
    if (!argument.column) return false;
    const auto kind = argument.column->value_type;
    return kind != yvo_query_result_double && kind != yvo_query_result_int64 &&
           kind != yvo_query_result_count && kind != yvo_query_result_none;
}

template <typename Tag>
table_column_results shift(const extract_native_members_visitor & visitor,
                           const binary_operation<expression, Tag> & node)
{
    const table_column_results values = visitor.visit(node.lhs);
    table_column_results defaults = visitor.visit(node.rhs);
    // A NULL default fits every value kind: each filled row takes its kind's
    // NULL.
    if (std::holds_alternative<null_value>(node.rhs.base())) defaults.clear();
    try {
        return evaluate_lead_lag(values, defaults, node.op, partition_lookup(visitor));
    } catch (const api_exception & failure) {
        if (failure.code() != yvo_e_incompatible_type) throw;
        if (auto * messages = visitor.context().messages) messages->emplace_back(failure.what());
        throw yvo_e_incompatible_type;
    }
}

} // namespace

table_column_results evaluate_window_node(const extract_native_members_visitor & visitor,
                                          const unary_operation<expression, window_op> & node)
{
    const table_column_results arguments = visitor.visit(node.operand);
    try {
        return evaluate_window_function(arguments, node.op, partition_lookup(visitor));
    } catch (const api_error_exception & failure) {
        // An aggregator that does not take the argument's kind (a sum of
        // strings) folds into the invalid result, which cannot finish: the
        // same refusal as the aggregation without OVER gives.
        if ((failure.code() != yvo_e_internal_remote && failure.code() != yvo_e_incompatible_type) ||
            !std::ranges::any_of(arguments, holds_other_than_numbers))
            throw;
        if (auto * messages = visitor.context().messages)
            messages->emplace_back(
                fmt::format("Unsupported aggregation: {}.", node.op.print(node.operand.print())));
        throw yvo_e_incompatible_type;
    }
}

table_column_results evaluate_shift_node(const extract_native_members_visitor & visitor,
                                         const binary_operation<expression, lead_op> & node)
{
    return shift(visitor, node);
}

table_column_results evaluate_shift_node(const extract_native_members_visitor & visitor,
                                         const binary_operation<expression, lag_op> & node)
{
    return shift(visitor, node);
}

} // namespace yvo::query
