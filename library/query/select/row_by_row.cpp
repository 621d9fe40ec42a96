#include "query/select/row_by_row.hpp"

#include "language/parse/expression_walk.hpp"
#include "query_results/group_by/has_aggregations.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

// The nodes whose value at a row depends on other rows.
template <typename Node>
constexpr bool reads_other_rows_v =
    std::is_same_v<Node, unary_node<transformation_op>> || std::is_same_v<Node, unary_node<window_op>> ||
    std::is_same_v<Node, binary_node<lead_op>> || std::is_same_v<Node, binary_node<lag_op>>;

} // namespace

bool reads_other_rows(const expression & e)
{
    const bool here =
        std::visit([]<typename Node>(const Node &) { return reads_other_rows_v<Node>; }, e.base());
    if (here) return true;
    bool below = false;
    for_each_operand(e, [&below](const expression & operand) { below = below || reads_other_rows(operand); });
    return below;
}

bool computed_row_by_row(const expression & e)
{
    return !has_aggregations(e) && !reads_other_rows(e);
}

} // namespace yvo::query
