#include "language/parse/expression_walk.hpp"

#include "language/conditions/conditional_expression.hpp"

namespace yvo::query {

namespace {

template <typename Tree, typename Visit> void visit_operands(Tree & node, Visit && visit)
{
    std::visit(
        [&]<typename Node>(Node & held) {
            constexpr int arity = detail::operation_arity<std::remove_const_t<Node>>::value;
            if constexpr (arity == 1) {
                visit(held.get().operand);
            } else if constexpr (arity == 2) {
                visit(held.get().lhs);
                visit(held.get().rhs);
            } else if constexpr (arity == 3) {
                visit(held.get().first);
                visit(held.get().second);
                visit(held.get().third);
            }
        },
        node.base());
}

} // namespace

void for_each_operand(expression & node, function_ref<void(expression &)> visit)
{
    visit_operands(node, visit);
}

void for_each_operand(const expression & node, function_ref<void(const expression &)> visit)
{
    visit_operands(node, visit);
}

void for_each_operand(conditional_expression & node, function_ref<void(conditional_expression &)> visit)
{
    visit_operands(node, visit);
}

void for_each_operand(const conditional_expression & node,
                      function_ref<void(const conditional_expression &)> visit)
{
    visit_operands(node, visit);
}

} // namespace yvo::query
