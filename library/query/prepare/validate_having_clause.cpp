#include "query/prepare/validate_having_clause.hpp"

#include "errors/result_code.hpp"
#include "language/conditions/condition_builder.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/having_takes.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

template <typename Node, typename Tag>
constexpr bool is_condition_unary_v = std::is_same_v<Node, condition_unary<Tag>>;

// Whether the value expression, or any part of it, has the needle for
// condition form.
bool contains(const expression & node, const conditional_expression & needle)
{
    if (const auto converted = to_conditional_expression(node); converted && *converted == needle)
        return true;
    bool found = false;
    for_each_operand(node, [&](const expression & operand) { found = found || contains(operand, needle); });
    return found;
}

bool references_identifier(const conditional_expression & node, const identifier & column)
{
    if (const auto * held = std::get_if<identifier>(&node.base())) return *held == column;
    bool found = false;
    for_each_operand(node, [&](const conditional_expression & operand) {
        found = found || references_identifier(operand, column);
    });
    return found;
}

bool contains_window_function(const expression & node)
{
    if (get_unary<window_op>(node) != nullptr) return true;
    bool found = false;
    for_each_operand(node,
                     [&](const expression & operand) { found = found || contains_window_function(operand); });
    return found;
}

// The pivoted output column a qualified column of HAVING stands for.
void name_pivoted_column(identifier & column)
{
    column = identifier{fmt::format("{}.{}", column.qualifier, column.name)};
}

class having_verifier
{
  public:
    having_verifier(prerequest & prepared, bool pivoting) : p_{prepared}, pivoting_{pivoting} {}

    yvo_error_t verify(conditional_expression & node)
    {
        return std::visit(
            [&]<typename Node>(Node & held) -> yvo_error_t {
                constexpr int arity = detail::operation_arity<Node>::value;
                if constexpr (std::is_same_v<Node, identifier>) {
                    return verify_column(held);
                } else if constexpr (is_condition_unary_v<Node, aggregation_op>) {
                    return verify_aggregation(node, held.get());
                } else if constexpr (is_condition_unary_v<Node, agg_timestamp>) {
                    p_.errors.append_error("Got unsupported function '{}' in the HAVING clause.",
                                           held.get().op.print(held.get().operand.print()));
                    p_.errors.append_error(having_takes);
                    return yvo_e_not_implemented;
                } else if constexpr (arity == 1) {
                    return verify(held.get().operand);
                } else if constexpr (arity == 2) {
                    const yvo_error_t left = verify(held.get().lhs);
                    return left != yvo_e_ok ? left : verify(held.get().rhs);
                } else {
                    return yvo_e_ok;
                }
            },
            node.base());
    }

  private:
    bool selected(const conditional_expression & needle) const
    {
        return std::ranges::any_of(p_.client_functions, [&](const client_function & item) {
            return contains(item.expression, needle);
        });
    }

    yvo_error_t verify_column(identifier & column)
    {
        if (!column.name.empty() && column.name.front() == '$') return yvo_e_ok;
        if (selected(conditional_expression{column})) return yvo_e_ok;
        if (!column.qualifier.empty() && pivoting_) {
            name_pivoted_column(column);
            return yvo_e_ok;
        }
        p_.errors.append_error("Got unselected column '{}' in the HAVING clause.", column.str());
        return yvo_e_invalid_query;
    }

    yvo_error_t verify_aggregation(const conditional_expression & node,
                                   unary_operation<conditional_expression, aggregation_op> & aggregation)
    {
        if (selected(node)) return yvo_e_ok;
        auto * column = std::get_if<identifier>(&aggregation.operand.base());
        if (column != nullptr && !column->qualifier.empty() && pivoting_) {
            name_pivoted_column(*column);
            return yvo_e_ok;
        }
        p_.errors.append_error("Got unselected function '{}' in the HAVING clause.",
                               aggregation.op.print(aggregation.operand.print()));
        return yvo_e_invalid_query;
    }

    prerequest & p_;
    bool pivoting_;
};

} // namespace

yvo_error_t validate_having_clause::execute() const
{
    if (prepared_.having_evaluation == evaluation_type::always_true) return yvo_e_ok;
    auto & having = prepared_.having;
    for (const client_function & item : prepared_.client_functions) {
        if (item.alias.empty()) continue;
        const identifier alias{item.alias};
        if (const auto converted = to_conditional_expression(item.expression)) {
            having = search_and_replace(having, conditional_expression{alias}, *converted);
            continue;
        }
        if (!references_identifier(having, alias)) continue;
        if (contains_window_function(item.expression)) {
            prepared_.errors.append_error("Got invalid function '{}' in the HAVING clause.",
                                          item.expression.print());
            return yvo_e_invalid_query;
        }
        prepared_.errors.append_error("Got unsupported function '{}' in the HAVING clause.",
                                      item.expression.print());
        // The next line of the trace says what HAVING takes instead.
        prepared_.errors.append_error(having_takes);
        return yvo_e_not_implemented;
    }
    // The PIVOT renaming rewrites columns in place: on a tree of its own.
    const bool pivoting = statement_.pivot.has_value();
    if (pivoting) having = clone(having);
    return having_verifier{prepared_, pivoting}.verify(having);
}

} // namespace yvo::query
