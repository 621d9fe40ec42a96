#include "query/select/moments_from_rows.hpp"

#include "records/aggregation/moments.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace yvo::query {

bool moments_lose_digits(const result_column_map & columns)
{
    return std::ranges::any_of(columns, [](const auto & entry) {
        const auto & [function, column] = entry;
        if (column == nullptr || !aggregation::finishes_from_power_sums(function.aggregation)) return false;
        return std::ranges::any_of(column->partial_results, [](const auto & group) {
            return !aggregation::power_sums_hold_digits(group.second);
        });
    });
}

bool reads_moments(const conditional_expression & condition)
{
    return std::visit(
        [](const auto & node) -> bool {
            using node_type = std::remove_cvref_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, condition_unary<aggregation_op>>)
                return aggregation::finishes_from_power_sums(node.get().op.type) ||
                       reads_moments(node.get().operand);
            else if constexpr (requires { node.get().rhs; })
                return reads_moments(node.get().lhs) || reads_moments(node.get().rhs);
            else if constexpr (requires { node.get().operand; })
                return reads_moments(node.get().operand);
            else
                return false;
        },
        condition.base());
}

} // namespace yvo::query
