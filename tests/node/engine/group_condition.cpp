#include "node/engine/group_condition.hpp"

#include "node/engine/cell_order.hpp"
#include "node/engine/row_condition.hpp"
#include "node/engine/unmodelled_request.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace yvo::test_node {

namespace {

using query::conditional_expression;

conditional_expression literal_of(const cell_value & value)
{
    return std::visit(
        [](const auto & v) -> conditional_expression {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return conditional_expression{query::null_value{}};
            else if constexpr (std::is_same_v<T, std::string_view>)
                return conditional_expression{std::string{v}};
            else
                return conditional_expression{v};
        },
        value);
}

// Whether `candidate` replaces `best` for a minimum (`below`) or a maximum.
bool replaces(const cell_value & candidate, const cell_value & best, bool below)
{
    if (is_null(best)) return true;
    const auto order = order_cells(candidate, best);
    if (!order) return false;
    return below ? *order < 0 : *order > 0;
}

cell_value sum_of(const std::vector<timed_cell> & cells)
{
    bool any = false;
    bool reals = false;
    std::uint64_t whole = 0;
    double real = 0;
    for (const auto & [time, value] : cells) {
        if (const auto * integer = std::get_if<std::int64_t>(&value)) {
            whole += static_cast<std::uint64_t>(*integer);
            real += static_cast<double>(*integer);
            any = true;
        } else if (const auto * number = std::get_if<double>(&value)) {
            real += *number;
            reals = any = true;
        }
    }
    if (!any) return std::monostate{};
    if (reals) return real;
    return static_cast<std::int64_t>(whole);
}

cell_value aggregate_cells(aggregation_type type, const std::vector<timed_cell> & cells)
{
    switch (type) {
    case aggregation_type::count: {
        std::int64_t count = 0;
        for (const auto & cell : cells)
            count += is_null(cell.value) ? 0 : 1;
        return count;
    }
    case aggregation_type::sum:
        return sum_of(cells);
    case aggregation_type::min:
    case aggregation_type::max: {
        cell_value best;
        for (const auto & cell : cells)
            if (!is_null(cell.value) && replaces(cell.value, best, type == aggregation_type::min))
                best = cell.value;
        return best;
    }
    case aggregation_type::first:
        for (const auto & cell : cells)
            if (!is_null(cell.value)) return cell.value;
        return std::monostate{};
    case aggregation_type::last:
        for (auto at = cells.rbegin(); at != cells.rend(); ++at)
            if (!is_null(at->value)) return at->value;
        return std::monostate{};
    case aggregation_type::arithmetic_mean: {
        std::int64_t count = 0;
        for (const auto & cell : cells)
            count += is_null(cell.value) ? 0 : 1;
        const cell_value total = sum_of(cells);
        if (count == 0) return std::monostate{};
        if (const auto * whole = std::get_if<std::int64_t>(&total)) return *whole / count;
        return std::get<double>(total) / static_cast<double>(count);
    }
    default:
        throw unmodelled_request{
            fmt::format("a HAVING over the aggregation of type {}", static_cast<int>(type))};
    }
}

// The HAVING with every aggregation and bare column replaced by its value
// over the group.
conditional_expression with_group_values(const conditional_expression & having, const group_cells & cells)
{
    return std::visit(
        [&](const auto & node) -> conditional_expression {
            using node_type = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, query::condition_unary<query::aggregation_op>>) {
                const auto * column = std::get_if<query::identifier>(&node.get().operand.base());
                if (column == nullptr || !column->json_path.empty())
                    throw unmodelled_request{"a HAVING over an aggregation of a computed value"};
                return literal_of(aggregate_cells(node.get().op.type, cells(column->name)));
            } else if constexpr (std::is_same_v<node_type, query::identifier>) {
                const auto values = cells(node.name);
                return values.empty() ? conditional_expression{query::null_value{}}
                                      : literal_of(values.front().value);
            } else if constexpr (std::is_same_v<node_type, query::condition_unary<query::agg_timestamp>>) {
                throw unmodelled_request{"a HAVING over the time of an aggregate"};
            } else if constexpr (requires { node.get().lhs; }) {
                return query::make_condition(node.get().op, with_group_values(node.get().lhs, cells),
                                             with_group_values(node.get().rhs, cells));
            } else if constexpr (requires { node.get().operand; }) {
                return query::make_condition(node.get().op, with_group_values(node.get().operand, cells));
            } else {
                return conditional_expression{node};
            }
        },
        having.base());
}

} // namespace

bool group_satisfies(const conditional_expression & having, const group_cells & cells)
{
    row_condition decided;
    decided.require(with_group_values(having, cells));
    // Only literals are left: no row is read.
    static const stored_shard no_rows;
    return decided.matches(no_rows, 0);
}

} // namespace yvo::test_node
