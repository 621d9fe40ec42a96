#include "language/parse/expression_walk.hpp"

#include "language/conditions/conditional_expression.hpp"

namespace yvo::query {

void for_each_operand(expression & node, function_ref<void(expression &)> visit)
{
    detail::visit_operands(node, visit);
}

void for_each_operand(const expression & node, function_ref<void(const expression &)> visit)
{
    detail::visit_operands(node, visit);
}

void for_each_operand(conditional_expression & node, function_ref<void(conditional_expression &)> visit)
{
    detail::visit_operands(node, visit);
}

void for_each_operand(const conditional_expression & node, function_ref<void(const conditional_expression &)> visit)
{
    detail::visit_operands(node, visit);
}

} // namespace yvo::query
