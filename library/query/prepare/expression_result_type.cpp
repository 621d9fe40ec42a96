#include "query/prepare/expression_result_type.hpp"

#include "language/parse/reserved.hpp"
#include "language/parse/tree_fold.hpp"
#include "records/aggregation/aggregation_result_type.hpp"

#include <span>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using kernel::column_type;
using derived_type = std::optional<column_type>;

template <typename Tag, typename... Tags> constexpr bool is_one_of = (std::is_same_v<Tag, Tags> || ...);

// The arithmetic and the conditional only tell double from the rest: int64
// with string, or timestamp with int64, is int64.
derived_type numeric_blend(const derived_type & left, const derived_type & right)
{
    if (!left || !right) return std::nullopt;
    if (*left == column_type::double_ || *right == column_type::double_) return column_type::double_;
    return column_type::int64;
}

derived_type column_type_of(const identifier & column, const table_info & table)
{
    if (column == reserved::identifier::timestamp) return column_type::timestamp;
    if (column == reserved::identifier::table) return column_type::string;
    const auto & columns = table.table_columns.columns;
    const auto found = columns.find(column.name);
    if (found == columns.end()) return std::nullopt;
    return found->second.type;
}

derived_type aggregated(aggregation_type type, const derived_type & argument)
{
    if (!argument) return std::nullopt;
    return aggregation::aggregation_result_type(type, *argument);
}

template <typename Tag>
derived_type unary_type(const unary_operation<expression, Tag> & node, const derived_type & operand)
{
    if constexpr (is_one_of<Tag, cast, has_value>)
        return column_type::int64;
    else if constexpr (std::is_same_v<Tag, ip>)
        return column_type::string;
    else if constexpr (std::is_same_v<Tag, agg_timestamp> || std::is_same_v<Tag, at_time_zone>)
        return column_type::timestamp;
    else if constexpr (is_one_of<Tag, aggregation_op, window_op>)
        return aggregated(node.op.type, operand);
    else
        return operand; // lookup, transformations, negation, exponential, logn, rounding, quantile
}

template <typename Tag> derived_type binary_type(const derived_type & left, const derived_type & right)
{
    if constexpr (is_one_of<Tag, equal, not_equal, less, less_equal, greater, greater_equal, bitwise_and,
                            has_null>)
        return column_type::int64;
    else if constexpr (is_one_of<Tag, covariance, correlation, slope, time_weighted_avg>)
        return column_type::double_;
    else if constexpr (std::is_same_v<Tag, concat>)
        return column_type::string;
    else if constexpr (is_one_of<Tag, lead_op, lag_op>)
        return left;
    else if constexpr (is_one_of<Tag, plus, minus, times, divide, modulus>)
        return numeric_blend(left, right);
    else
        return std::nullopt; // logarithm, power
}

derived_type conditional_type(const derived_type & then_branch, const derived_type & else_branch)
{
    if (!then_branch || !else_branch) return std::nullopt;
    if (*then_branch == *else_branch) return then_branch;
    return numeric_blend(then_branch, else_branch);
}

// The sub-select reads its own table, which may have a column of the same
// name as the statement's tables and of another type.
derived_type sub_select_type(const sub_select & query, const table_map & tables,
                             const table_map & sub_select_tables)
{
    const table_info * own = find_sub_select_table(tables, sub_select_tables, query.table);
    if (own == nullptr) return std::nullopt;
    return aggregated(query.select.aggregation, column_type_of(query.select.column, *own));
}

} // namespace

std::optional<kernel::column_type> expression_result_type(const expression & tree, const table_info & table,
                                                          const table_map & tables,
                                                          const table_map & sub_select_tables)
{
    const auto combine = [&](const expression & node, std::span<derived_type> operands) -> derived_type {
        return std::visit(
            [&]<typename Node>(const Node & held) -> derived_type {
                if constexpr (std::is_same_v<Node, null_value>)
                    return aggregation::unknown_column_type;
                else if constexpr (std::is_same_v<Node, std::int64_t>)
                    return column_type::int64;
                else if constexpr (std::is_same_v<Node, double>)
                    return column_type::double_;
                else if constexpr (std::is_same_v<Node, timespec>)
                    return column_type::timestamp;
                else if constexpr (std::is_same_v<Node, std::string>)
                    return column_type::string;
                else if constexpr (std::is_same_v<Node, identifier>)
                    return column_type_of(held, table);
                else if constexpr (std::is_same_v<Node, variant::recursive_wrapper<sub_select>>)
                    return sub_select_type(held.get(), tables, sub_select_tables);
                else if constexpr (requires { held.get().third; })
                    return conditional_type(operands[1], operands[2]);
                else if constexpr (requires { held.get().rhs; })
                    return binary_type<std::remove_cvref_t<decltype(held.get().op)>>(operands[0],
                                                                                     operands[1]);
                else
                    return unary_type(held.get(), operands[0]);
            },
            node.base());
    };
    return fold_tree<derived_type>(tree, &list_tree_operands<expression>, combine);
}

} // namespace yvo::query
