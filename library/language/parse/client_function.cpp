#include "language/parse/client_function.hpp"

#include "language/parse/lower_expression.hpp"

namespace yvo::query {

namespace ast {

bool ast_contains_star(const node & value)
{
    switch (value.kind()) {
    case kind::identifier: {
        const auto & column = *get_if<identifier>(value);
        return column.json_path.empty() && column.name == "*";
    }
    case kind::parenthesized:
        return ast_contains_star(get_if<parenthesized>(value)->expression.get());
    case kind::window:
        return ast_contains_star(get_if<window>(value)->expression.get());
    case kind::subquery:
        return ast_contains_star(get_if<subquery>(value)->expression.get());
    case kind::call:
        for (const auto & argument : get_if<call>(value)->arguments)
            if (ast_contains_star(argument)) return true;
        return false;
    case kind::list:
        for (const auto & item : get_if<list>(value)->items)
            if (ast_contains_star(item)) return true;
        return false;
    case kind::unary:
        return ast_contains_star(get_if<unary>(value)->operand.get());
    case kind::binary: {
        const auto & b = *get_if<binary>(value);
        return ast_contains_star(b.lhs.get()) || ast_contains_star(b.rhs.get());
    }
    case kind::ternary: {
        const auto & t = *get_if<ternary>(value);
        return ast_contains_star(t.first.get()) || ast_contains_star(t.second.get()) ||
               ast_contains_star(t.third.get());
    }
    default:
        return false;
    }
}

} // namespace ast

namespace {

const identifier * plain_name(const ast::node & node)
{
    const auto * column = ast::get_if<identifier>(node);
    if (column == nullptr || !column->qualifier.empty() || !column->json_path.empty()) return nullptr;
    return column;
}

} // namespace

bool make_client_function_from_ast(std::string_view text, const ast::node & node, client_function & item)
{
    const ast::node * n = &node;
    const identifier * alias = nullptr;
    if (const auto * as = ast::get_if<ast::binary>(*n); as != nullptr && as->op == ast::chain_operator::as) {
        alias = plain_name(as->rhs.get());
        if (alias == nullptr || ast::ast_contains_star(as->lhs.get())) return false;
        n = &as->lhs.get();
    }
    const auto fill = [&] {
        item.text.assign(text);
        if (alias != nullptr) item.alias = alias->name;
        return true;
    };
    if (const auto * column = plain_name(*n); column != nullptr && column->name == "*") {
        item.expression = identifier{"*"};
        return fill();
    }
    if (const auto * member = ast::get_if<ast::binary>(*n);
        member != nullptr && member->op == ast::chain_operator::member) {
        const auto * a = plain_name(member->lhs.get());
        const auto * b = plain_name(member->rhs.get());
        if (a != nullptr && b != nullptr && (a->name == "*" || b->name == "*")) {
            item.expression = identifier{a->name, b->name};
            return fill();
        }
    }
    auto value = to_expression(*n);
    if (!value) return false;
    item.expression = std::move(*value);
    return fill();
}

expression lower_ast_node(const ast::node & node, bool & ok)
{
    auto lowered = to_expression(node);
    ok = lowered.has_value();
    return lowered ? std::move(*lowered) : expression{};
}

expression make_agg_timestamp(expression e, bool & ok)
{
    const auto * aggregation = get_unary<aggregation_op>(e);
    if (aggregation != nullptr) {
        const auto type = timestamp_aggregation(aggregation->op.type);
        if (type) return make_aggregation(*type, aggregation->operand);
    }
    ok = false;
    return expression{};
}

} // namespace yvo::query
