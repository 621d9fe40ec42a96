// The IF / THEN / ELSE of result columns, by position against the condition.

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_text_ops.hpp"
#include "query_results/columns/result_kind_rules.hpp"

#include <variant>

namespace yvo::query {
namespace {

// A branch is read at every position, unless it holds a single point.
bool serves(const timestamped_column & branch, std::size_t n) noexcept
{
    return branch.size() == 1 || branch.size() >= n;
}

} // namespace

std::shared_ptr<timestamped_column> op_conditional(const std::shared_ptr<timestamped_column> & condition_operand,
                                                   const std::shared_ptr<timestamped_column> & then_operand,
                                                   const std::shared_ptr<timestamped_column> & else_operand)
{
    const auto condition = column_or_empty(condition_operand);
    const auto then_branch = column_or_empty(then_operand);
    const auto else_branch = column_or_empty(else_operand);
    if (condition->value_type != yvo_query_result_int64) throw_incompatible_type();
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
