#pragma once

// Lowering of parsed expression nodes into conditions: chains regrouped by
// priority (AND and OR loosest, & below the comparisons), BETWEEN and IS
// NULL expanded, IN lists made into sorted sets, LIKE patterns translated.
// A node that is no condition gives nothing; a pattern the regular
// expression engine refuses raises query error 4 (a system_error) so that
// the user learns the pattern is at fault.

#include "language/conditions/conditional_expression.hpp"
#include "language/parse/ast_node.hpp"
#include "language/parse/lower_expression.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

std::optional<conditional_expression> to_conditional_expression(const ast::node & node);

std::optional<conditional_expression> lower_ast_conditional_node(const ast::node & node);
std::optional<conditional_expression> lower_ast_conditional_binary_chain(const ast::node & node);
std::optional<conditional_expression> lower_ast_conditional_list(const ast::list & list);
// The set of an IN list's items, as lower_ast_conditional_list gives it.
std::optional<conditional_expression> lower_ast_conditional_items(std::span<const ast::node> items);

// The operands of a chain (one more than its operators, operators[i]
// between operands[i] and operands[i + 1]) combined by priority, as the
// lowering of a chain combines them; nothing where they do not combine. A
// pattern the engine refuses throws.
using conditional_chain_operands =
    std::vector<conditional_expression, variant::detail::record_allocator<conditional_expression>>;
std::optional<conditional_expression> fold_conditional_chain(conditional_chain_operands operands,
                                                             std::span<const ast::chain_operator> operators);
// A chain of one operator, `lhs` op `rhs`, combined as the fold combines
// it, into `lhs`; false where they do not combine.
bool combine_conditional_pair(ast::chain_operator op, conditional_expression & lhs,
                              conditional_expression && rhs);
// IS NULL, or IS NOT NULL, over `x`.
conditional_expression make_null_test(conditional_expression x, bool negated);

using conditional_binary_chain = ast_binary_chain;

void collect_conditional_binary_chain(const ast::node & node, conditional_binary_chain & chain);
std::optional<conditional_expression> make_ast_conditional_binary_expression(ast::chain_operator op,
                                                                             conditional_expression && lhs,
                                                                             conditional_expression && rhs);
conditional_expression make_between(conditional_expression value, conditional_expression low,
                                    conditional_expression high, bool negated);

// A LIKE pattern as a regular expression: % any run, _ one byte, a
// backslash takes the next byte literally, the engine's specials escaped.
std::string to_regex_syntax(std::string_view pattern);

// Match nodes over a compiled pattern; a pattern that does not compile
// throws query error 4.
template <typename Tag>
conditional_expression make_query_regex(conditional_expression left, std::string pattern);
template <typename Tag>
conditional_expression make_query_icase_regex(conditional_expression left, std::string pattern);

} // namespace yvo::query
