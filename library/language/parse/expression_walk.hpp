#pragma once

// Visiting the direct operands of an expression or condition node, whatever
// its kind:
// the passes that look for one kind of node (sub-selects, aggregations, time
// zones) recurse with it instead of each listing the 44 alternatives.

#include "language/parse/expression.hpp"
#include "util/function_ref.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query {

namespace detail {

template <typename Node> struct operation_arity : std::integral_constant<int, 0>
{
};
template <typename Tree, typename Tag>
struct operation_arity<variant::recursive_wrapper<unary_operation<Tree, Tag>>>
    : std::integral_constant<int, 1>
{
};
template <typename Tree, typename Tag>
struct operation_arity<variant::recursive_wrapper<binary_operation<Tree, Tag>>>
    : std::integral_constant<int, 2>
{
};
template <typename Tree, typename Tag>
struct operation_arity<variant::recursive_wrapper<ternary_operation<Tree, Tag>>>
    : std::integral_constant<int, 3>
{
};

} // namespace detail

struct conditional_expression;

// Calls `visit` on each operand of the node, in order: the operand of a
// unary operation, left then right of a binary one, the three of the
// conditional. Leaves, value sets and sub-selects have none. Serves the
// value expressions and the condition trees alike. Out of line: the visit
// of 40-odd alternatives is compiled once per tree, not once per caller.
void for_each_operand(expression & node, function_ref<void(expression &)> visit);
void for_each_operand(const expression & node, function_ref<void(const expression &)> visit);
void for_each_operand(conditional_expression & node, function_ref<void(conditional_expression &)> visit);
void for_each_operand(const conditional_expression & node,
                      function_ref<void(const conditional_expression &)> visit);

} // namespace yvo::query
