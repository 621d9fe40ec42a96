#include "query/select/moments_from_rows.hpp"

#include "records/aggregation/moments_digits.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace yvo::query {

bool is_moments_aggregation(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::sample_variance:
    case aggregation_type::sample_stddev:
    case aggregation_type::population_variance:
    case aggregation_type::population_stddev:
    case aggregation_type::skewness:
    case aggregation_type::kurtosis: return true;
    default: return false;
    }
}

bool moments_lose_digits(const result_column_map & columns)
{
    return std::ranges::any_of(columns, [](const auto & entry) {
        const auto & [function, column] = entry;
        if (column == nullptr || !is_moments_aggregation(function.aggregation)) return false;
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
                return is_moments_aggregation(node.get().op.type) || reads_moments(node.get().operand);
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
