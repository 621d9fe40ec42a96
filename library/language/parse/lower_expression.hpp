#pragma once

// Lowering of parsed expression nodes into expression trees: operator chains
// regrouped by priority, built-in functions recognised, OVER texts parsed.
// Every shape without an expression meaning gives nothing; nothing is
// reported, except that a window whose OVER text breaks the OVER grammar
// raises an expectation failure at that place in the statement text.

#include "language/parse/ast_node.hpp"
#include "language/parse/expression.hpp"
#include "language/parse/recursive_wrapper.hpp"

#include <boost/container/small_vector.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

std::optional<expression> to_expression(const ast::node & node);

std::optional<expression> lower_ast_node(const ast::node & node);
// The same, but a bare * is the star column (aggregation arguments).
std::optional<expression> lower_ast_node_or_star(const ast::node & node);
std::optional<expression> lower_ast_call(const ast::call & call);
std::optional<expression> lower_ast_window(const ast::window & window);

// An operator chain along the left spine: operators[i] stands between
// operands[i] and operands[i + 1].
// Chains are short in the statements people write: they are held inline.
struct ast_binary_chain
{
    // A long chain's lists grow from the record blocks (see
    // take_record_block): a chain is collected and dropped at once.
    boost::container::small_vector<const ast::node *, 8, variant::detail::record_allocator<const ast::node *>>
        operands;
    boost::container::small_vector<ast::chain_operator, 8,
                                   variant::detail::record_allocator<ast::chain_operator>>
        operators;
};

// The operators that chain: comparisons, arithmetic, &, ||, AT TIME ZONE, AS.
bool is_chain_operator(ast::chain_operator op) noexcept;
void collect_ast_binary_chain(const ast::node & node, ast_binary_chain & chain);
// The chain of the operators `links` accepts, along the left spine of `node`.
void collect_binary_chain(const ast::node & node, ast_binary_chain & chain,
                          bool (*links)(ast::chain_operator) noexcept);
std::optional<expression> make_ast_binary_expression(ast::chain_operator op, expression && lhs,
                                                     expression && rhs);

namespace ast {

// An unsigned literal up to 2^63 - 1, or "-" over one up to 2^63.
std::optional<std::int64_t> get_ast_int_literal(const node & value);
// The name of an unqualified identifier without JSON path.
std::optional<std::string> get_ast_identifier_name(const node & value);
std::optional<kernel::column_type> get_ast_column_type(const node & value);

} // namespace ast

std::optional<cast_type> to_cast_type(std::string_view text);
std::optional<rounding_type> to_rounding_type(std::string_view text);
std::optional<aggregation_type> to_quantile_method(std::string_view text);

// The builders of calls and windows.
expression make_aggregation(aggregation_type type, expression e,
                            std::optional<over_clause> over = std::nullopt);
expression make_has_value(expression e, bool negated);
expression make_has_null(expression e, bool negated);
expression make_lookup(std::string table, kernel::column_type type, expression key);
expression make_transformation(transformation_type type, expression e,
                               std::vector<transformation_parameter> parameters);
// Empty when the number of parameters suits the transformation, else the
// phrase naming the accepted number of arguments.
std::string_view validate_transformation_op(const transformation_op & op) noexcept;

} // namespace yvo::query
