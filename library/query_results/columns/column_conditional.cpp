// The IF / THEN / ELSE of result columns, by position against the condition.

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_text_ops.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace yvo::query {
namespace {

// A branch is read at every position, unless it holds a single point.
bool serves(const timestamped_column & branch, std::size_t n) noexcept
{
    return branch.size() == 1 || branch.size() >= n;
}

using branch_column = std::shared_ptr<timestamped_column>;
using integer_branch_points = yvo::detail::result_column_storage<std::int64_t>;
using double_branch_points = yvo::detail::result_column_storage<double>;

// A branch of kind none is a NULL (the literal, or a column no table has):
// every point without a value.
bool branch_holds_no_value(const timestamped_column & branch) noexcept
{
    if (branch.value_type != yvo_query_result_none) return false;
    const auto * points = std::get_if<double_branch_points>(&branch.storage);
    return points != nullptr &&
           std::all_of(points->values.begin(), points->values.end(), [](double v) { return std::isnan(v); });
}

bool is_integer_branch_kind(yvo_query_result_value_type_t kind) noexcept
{
    return kind == yvo_query_result_int64 || kind == yvo_query_result_count;
}

// An integer branch as doubles, NULL staying NULL.
branch_column integer_branch_as_doubles(const timestamped_column & branch)
{
    auto result = make_result_column(yvo_query_result_double);
    const auto & in = std::get<integer_branch_points>(branch.storage);
    auto & out = std::get<double_branch_points>(result->storage);
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out.push_back(in.timestamps[i],
                      in.values[i] == null_int64 ? null_double : static_cast<double>(in.values[i]));
    return result;
}

// The branches brought to one kind where the column's type tells which: a
// NULL branch takes the other's kind, and an integer branch meets a double
// one as doubles (IF x > 0 THEN x ELSE 0 over a double x is a double).
// Any other pair is left as it is.
void reconcile_branches(branch_column & then_branch, branch_column & else_branch)
{
    const auto then_kind = then_branch->value_type;
    const auto else_kind = else_branch->value_type;
    if (then_kind == else_kind) return;
    if (branch_holds_no_value(*then_branch) && else_kind != yvo_query_result_none)
        then_branch = nulls_of_kind(*then_branch, else_kind);
    else if (branch_holds_no_value(*else_branch) && then_kind != yvo_query_result_none)
        else_branch = nulls_of_kind(*else_branch, then_kind);
    else if (is_integer_branch_kind(then_kind) && else_kind == yvo_query_result_double)
        then_branch = integer_branch_as_doubles(*then_branch);
    else if (then_kind == yvo_query_result_double && is_integer_branch_kind(else_kind))
        else_branch = integer_branch_as_doubles(*else_branch);
}

} // namespace

std::shared_ptr<timestamped_column> nulls_of_kind(const timestamped_column & null_branch,
                                                  yvo_query_result_value_type_t kind)
{
    auto result = make_result_column(kind);
    std::visit(
        [&](const auto & in) {
            std::visit(
                [&](auto & out) {
                    using value_type = typename std::remove_cvref_t<decltype(out)>::value_type;
                    out.reserve(in.size());
                    for (const auto & ts : in.timestamps)
                        out.push_back(ts, aggregation::null_value<value_type>());
                },
                result->storage);
        },
        null_branch.storage);
    return result;
}

std::shared_ptr<timestamped_column>
branch_in_conditional_kind(const std::shared_ptr<timestamped_column> & selected_operand,
                           const std::shared_ptr<timestamped_column> & other_operand, bool selected_is_then)
{
    auto selected = column_or_empty(selected_operand);
    auto other = column_or_empty(other_operand);
    auto & then_branch = selected_is_then ? selected : other;
    auto & else_branch = selected_is_then ? other : selected;
    reconcile_branches(then_branch, else_branch);
    const std::size_t kept = then_branch->storage.index();
    if (kept != else_branch->storage.index() || kept != storage_index_of(then_branch->value_type))
        throw_incompatible_type();
    if (selected->value_type == then_branch->value_type) return selected;
    // The other storage kind's value kinds (count beside int64, none
    // beside double): the then-branch's, as op_conditional names its result.
    auto renamed = std::make_shared<timestamped_column>(*selected);
    renamed->value_type = then_branch->value_type;
    return renamed;
}

std::shared_ptr<timestamped_column>
op_conditional(const std::shared_ptr<timestamped_column> & condition_operand,
               const std::shared_ptr<timestamped_column> & then_operand,
               const std::shared_ptr<timestamped_column> & else_operand)
{
    const auto condition = column_or_empty(condition_operand);
    auto then_branch = column_or_empty(then_operand);
    auto else_branch = column_or_empty(else_operand);
    if (condition->value_type != yvo_query_result_int64) throw_incompatible_type();
    reconcile_branches(then_branch, else_branch);
    const std::size_t kept = then_branch->storage.index();
    if (kept != else_branch->storage.index() || kept != storage_index_of(then_branch->value_type))
        throw_incompatible_type();
    const auto & tests = std::get<yvo::detail::result_column_storage<std::int64_t>>(condition->storage);
    const std::size_t n = tests.size();
    if (n > 0 && (!serves(*then_branch, n) || !serves(*else_branch, n))) throw_incompatible_type();

    auto result = make_result_column(then_branch->value_type);
    std::visit(
        [&](auto & out) {
            using S = std::remove_cvref_t<decltype(out)>;
            const auto & yes = std::get<S>(then_branch->storage);
            const auto & no = std::get<S>(else_branch->storage);
            out.timestamps.assign(tests.timestamps.begin(), tests.timestamps.end());
            out.values.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto & branch = condition_holds(tests.values[i]) ? yes : no;
                out.values.push_back(branch.values[branch.size() == 1 ? 0 : i]);
            }
        },
        result->storage);
    return result;
}

} // namespace yvo::query
