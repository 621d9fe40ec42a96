#pragma once

// The operators of a query expression over per-table result columns: the
// comparison, arithmetic, text and null-test operators, the conditional and
// the aggregation of a computed argument. Each operand has been evaluated
// into a list of (table, column) entries by the expression executor, whose
// `visit` every function here takes as a callable; the column work itself is
// the column operators' (query_results/columns/). What is decided here is
// which table's column meets which, what the result's table is called, when
// the operand lists do not fit together, and when a condition is constant so
// that only one branch gives the values (the other one its kind).
//
// Failures are thrown: api_error_exception(yvo_e_invalid_query) for operand
// lists whose table counts do not fit (after the log line "Got invalid
// expression at '{}'" with the node printed), api_error_exception(
// yvo_e_incompatible_type) for a constant condition that is not an int64;
// whatever an operand's evaluation or a column operator throws passes
// through.

#include "errors/api_exception.hpp"
#include "language/parse/expression.hpp"
#include "query_results/columns/column_aggregation.hpp"
#include "query_results/columns/column_text_ops.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/expressions/operand_refusal.hpp"
#include "query_results/expressions/table_names.hpp"

#include <yvo/error.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query {

using result_column_ptr = std::shared_ptr<timestamped_column>;

// The column operation of each binary operator.
result_column_ptr apply_column_operator(const equal &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const not_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const less &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const less_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const greater &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const greater_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const logarithm &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const power &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const plus &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const minus &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const times &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const divide &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const modulus &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const bitwise_and &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const concat &, const result_column_ptr & l,
                                        const result_column_ptr & r);
result_column_ptr apply_column_operator(const has_null & tag, const result_column_ptr & l,
                                        const result_column_ptr & r);

template <typename Tag>
concept column_operator_tag = requires(const Tag & tag, const result_column_ptr & column)
{
    {
        apply_column_operator(tag, column, column)
        } -> std::same_as<result_column_ptr>;
};

namespace detail {

// Logs "Got invalid expression at '{}'" with the node's text and throws
// api_error_exception(yvo_e_invalid_query).
[[noreturn]] void refuse_table_counts(const std::string & node_text);

// The one value of a one-point condition column: whether it selects the
// value-when-true branch. A column of another kind than int64 throws
// api_error_exception(yvo_e_incompatible_type).
bool constant_condition_value(const timestamped_column & condition);

// A list of one table meets every entry of the other (broadcast, neither is
// sorted); lists of several tables must have one length and are sorted by
// name first, then pair by position.
template <typename List> std::size_t paired_length(List & a, List & b, const auto & describe)
{
    if (a.size() == 1 || b.size() == 1) return std::max(a.size(), b.size());
    if (a.size() != b.size()) refuse_table_counts(describe());
    sort_results(a);
    sort_results(b);
    return a.size();
}

// apply_reduce of two aggregated columns; a missing one leaves the other.
result_column_ptr reduce_present(const result_column_ptr & current, const result_column_ptr & next);

template <typename List> const auto & entry_at(const List & list, std::size_t i)
{
    return list.size() == 1 ? list[0] : list[i];
}

} // namespace detail

// Pairs two evaluated operand lists: an empty list on either side gives an
// empty result; entry i is named by fold_table_names and holds
// combine(left column, right column). `describe()` prints the node for the
// refusal.
template <typename List, typename Combine, typename Describe>
List pair_operand_lists(List left, List right, Combine && combine, const Describe & describe)
{
    List result;
    if (left.empty() || right.empty()) return result;
    const std::size_t n = detail::paired_length(left, right, describe);
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto & l = detail::entry_at(left, i);
        const auto & r = detail::entry_at(right, i);
        auto & entry = result.emplace_back();
        entry.table = fold_table_names(l.table, r.table);
        entry.column = combine(l.column, r.column);
    }
    return result;
}

// A binary operator node: left operand, then right operand, then the pairing.
// Where the operator refuses its operands' kinds, `messages` (when given)
// takes the words that say what it refused (operand_refusal.hpp) before the
// refusal passes on.
template <column_operator_tag Tag, typename Visit>
auto evaluate_binary_operator(const binary_operation<expression, Tag> & node, Visit && visit,
                              std::vector<std::string> * messages = nullptr)
{
    auto left = visit(node.lhs);
    auto right = visit(node.rhs);
    return pair_operand_lists(
        std::move(left), std::move(right),
        [&node, messages](const result_column_ptr & l, const result_column_ptr & r) {
            try {
                return apply_column_operator(node.op, l, r);
            } catch (const api_error_exception & refused) {
                if (messages != nullptr && refused.code() == yvo_e_incompatible_type)
                    if (std::string words = operand_refusal(node.op, l, r); !words.empty())
                        messages->push_back(std::move(words));
                throw;
            }
        },
        [&node] { return make_binary(node.op, node.lhs, node.rhs).print(); });
}

namespace detail {

// The column of a branch written NULL, as the other branch's kind: IF c
// THEN x ELSE NULL is of x's type, whatever x is.
inline result_column_ptr literal_null_as(const expression & branch, const result_column_ptr & column,
                                         const result_column_ptr & other)
{
    if (!std::holds_alternative<null_value>(branch.base()) || !column || !other) return column;
    return nulls_of_kind(*column, other->value_type);
}

// The branch a constant condition selects, each entry in the kind the
// conditional gives it beside the other branch's entry, so that the kind of
// IF is its branches', never the number of rows: IF FALSE THEN 0.5 ELSE v
// over an int64 v is a double. The entries pair as the general path pairs
// them (lists of several tables sorted by name, a single entry serving
// every other); lists of several tables that cannot pair stay as they are.
template <typename List>
List in_conditional_kind(List chosen, List passed, const expression & chosen_branch,
                         const expression & passed_branch, bool chosen_is_then)
{
    if (chosen.empty() || passed.empty()) return chosen;
    if (chosen.size() != 1 && passed.size() != 1) {
        if (chosen.size() != passed.size()) return chosen;
        sort_results(chosen);
        sort_results(passed);
    }
    const auto meet = [&](auto & entry, const auto & other) {
        if (!entry.column || !other.column) return;
        entry.column = branch_in_conditional_kind(literal_null_as(chosen_branch, entry.column, other.column),
                                                  literal_null_as(passed_branch, other.column, entry.column),
                                                  chosen_is_then);
    };
    if (chosen.size() == 1) {
        for (const auto & other : passed)
            meet(chosen.front(), other);
        return chosen;
    }
    for (std::size_t i = 0; i < chosen.size(); ++i)
        meet(chosen[i], entry_at(passed, i));
    return chosen;
}

} // namespace detail

// CASE WHEN ... THEN ... ELSE: a condition of one table holding one point is
// constant and takes the values of the branch it selects, in the kind the
// two branches give (in_conditional_kind: a literal or a one-row condition
// gives the kind every other row count gives);
// otherwise the three lists pair as the binary operators' do, the counts
// other than 1 equal, and each entry is op_conditional of its three columns.
template <typename Visit>
auto evaluate_conditional(const ternary_operation<expression, conditional> & node, Visit && visit)
{
    auto condition = visit(node.first);
    if (condition.size() == 1 && condition[0].column && condition[0].column->size() == 1) {
        const bool holds = detail::constant_condition_value(*condition[0].column);
        const expression & chosen = holds ? node.second : node.third;
        const expression & passed = holds ? node.third : node.second;
        auto values = visit(chosen);
        return detail::in_conditional_kind(std::move(values), visit(passed), chosen, passed, holds);
    }

    auto when_true = visit(node.second);
    auto when_false = visit(node.third);
    using list_type = decltype(when_true);
    list_type result;
    if (condition.empty() || when_true.empty() || when_false.empty()) return result;

    std::size_t n = 1;
    for (const std::size_t count : {condition.size(), when_true.size(), when_false.size()}) {
        if (count == 1) continue;
        if (n != 1 && count != n)
            detail::refuse_table_counts(make_ternary(node.op, node.first, node.second, node.third).print());
        n = count;
    }
    if (condition.size() != 1 && when_true.size() != 1 && when_false.size() != 1) {
        sort_results(condition);
        sort_results(when_true);
        sort_results(when_false);
    }
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto & c = detail::entry_at(condition, i);
        const auto & t = detail::entry_at(when_true, i);
        const auto & f = detail::entry_at(when_false, i);
        auto & entry = result.emplace_back();
        entry.table = fold_table_names(c.table, fold_table_names(t.table, f.table));
        entry.column = op_conditional(c.column, detail::literal_null_as(node.second, t.column, f.column),
                                      detail::literal_null_as(node.third, f.column, t.column));
    }
    return result;
}

// The aggregation of a computed argument, table by table; with
// `reduce_tables` the per-table aggregates fold into one entry: the last
// table's, reduced with the first, then the second, ... An argument entry
// without a column keeps its table and has no column, and the fold passes
// over it.
template <typename Visit>
auto evaluate_aggregation_operator(const unary_operation<expression, aggregation_op> & node, Visit && visit,
                                   bool reduce_tables)
{
    auto argument = visit(node.operand);
    using list_type = decltype(argument);
    list_type result;
    result.reserve(argument.size());
    for (const auto & source : argument) {
        auto & entry = result.emplace_back();
        entry.table = source.table;
        if (source.column)
            entry.column = apply_aggregation_of_computed(source.column, node.op.type,
                                                         node.op.print(node.operand.print()));
    }
    if (!reduce_tables || result.size() < 2) return result;

    auto folded = result.back();
    for (std::size_t i = 0; i + 1 < result.size(); ++i) {
        folded.table = fold_table_names(folded.table, result[i].table);
        folded.column = detail::reduce_present(folded.column, result[i].column);
    }
    list_type one;
    one.push_back(std::move(folded));
    return one;
}

} // namespace yvo::query
