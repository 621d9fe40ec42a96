#include "query_results/columns/column_comparison.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_comparison_values.hpp"
#include "query_results/columns/column_pairing.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

namespace yvo::query {
namespace {

using int64_storage = yvo::detail::result_column_storage<std::int64_t>;

// The six relations, on the three-way order of two non-null values.
struct result_equal
{
    static bool holds(int order) noexcept { return order == 0; }
};
struct result_not_equal
{
    static bool holds(int order) noexcept { return order != 0; }
};
struct result_less
{
    static bool holds(int order) noexcept { return order < 0; }
};
struct result_greater
{
    static bool holds(int order) noexcept { return order > 0; }
};
struct result_less_equal
{
    static bool holds(int order) noexcept { return order <= 0; }
};
struct result_greater_equal
{
    static bool holds(int order) noexcept { return order >= 0; }
};

template <typename Relation> struct comparison_rule
{
    template <typename L, typename R> static constexpr bool accepts = detail::comparable<L, R>::value;

    template <typename L, typename R> static std::int64_t value(const L & a, const R & b) noexcept
    {
        return Relation::holds(detail::compare_values(a, b)) ? 1 : 0;
    }
};

// The counts differ (has_null) or, negated, are equal (has_no_null).
template <typename Negation> struct result_has_null
{
    template <typename L, typename R>
    static constexpr bool accepts = std::is_same_v<L, std::int64_t> && std::is_same_v<R, std::int64_t>;

    static std::int64_t value(std::int64_t a, std::int64_t b) noexcept { return Negation{}(a != b) ? 1 : 0; }
};

template <typename Rule, typename L, typename R> std::int64_t point_value(const L & a, const R & b) noexcept
{
    if (detail::is_null_value(a) || detail::is_null_value(b)) return null_int64;
    return Rule::value(a, b);
}

// Chooses the path by the operands' sizes (exactly one point makes a single
// value) once the storages are known to pair under the rule.
template <typename Rule>
column_ptr run_paths(const timestamped_column & left, const timestamped_column & right)
{
    return std::visit(
        [](const auto & l, const auto & r) -> column_ptr {
            using L = typename std::remove_cvref_t<decltype(l)>::value_type;
            using R = typename std::remove_cvref_t<decltype(r)>::value_type;
            if constexpr (!Rule::template accepts<L, R>) {
                throw_incompatible_type();
            } else {
                auto result = make_result_column(yvo_query_result_int64);
                auto & out = std::get<int64_storage>(result->storage);
                detail::pair_points(
                    out, l, r, [](const L & a, const R & b) { return point_value<Rule>(a, b); }, null_int64);
                return result;
            }
        },
        left.storage, right.storage);
}

template <typename Relation>
column_ptr column_binary_operation(const column_ptr & left_operand, const column_ptr & right_operand)
{
    const auto left = column_or_empty(left_operand);
    const auto right = column_or_empty(right_operand);
    result_comparison_base::result_data_type(left->value_type, right->value_type);
    return run_paths<comparison_rule<Relation>>(*left, *right);
}

bool is_count_column(const timestamped_column & column) noexcept
{
    return column.value_type == yvo_query_result_count && column.storage.index() == 0;
}

template <typename Negation> column_ptr value_presence(const timestamped_column & column)
{
    const auto & in = std::get<int64_storage>(column.storage);
    auto result = make_result_column(yvo_query_result_int64);
    auto & out = std::get<int64_storage>(result->storage);
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::int64_t c = in.values[i];
        out.push_back(in.timestamps[i], detail::is_null_value(c) ? null_int64 : (Negation{}(c > 0) ? 1 : 0));
    }
    return result;
}

} // namespace

column_ptr op_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_equal>(left, right);
}

column_ptr op_not_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_not_equal>(left, right);
}

column_ptr op_less(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_less>(left, right);
}

column_ptr op_greater(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_greater>(left, right);
}

column_ptr op_less_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_less_equal>(left, right);
}

column_ptr op_greater_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_greater_equal>(left, right);
}

column_ptr op_has_null(const column_ptr & lhs_operand, const column_ptr & rhs_operand, bool negate)
{
    const auto lhs = column_or_empty(lhs_operand);
    const auto rhs = column_or_empty(rhs_operand);
    if (!is_count_column(*lhs) || !is_count_column(*rhs)) throw_incompatible_type();
    return negate ? run_paths<result_has_null<std::logical_not<bool>>>(*lhs, *rhs)
                  : run_paths<result_has_null<std::identity>>(*lhs, *rhs);
}

column_ptr op_has_value(const column_ptr & operand, bool negate)
{
    const auto column = column_or_empty(operand);
    if (!is_count_column(*column)) throw_incompatible_type();
    return negate ? value_presence<std::logical_not<bool>>(*column) : value_presence<std::identity>(*column);
}

} // namespace yvo::query
