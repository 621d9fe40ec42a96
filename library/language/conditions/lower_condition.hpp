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
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

std::optional<conditional_expression> to_conditional_expression(const ast::node & node);

std::optional<conditional_expression> lower_ast_conditional_node(const ast::node & node);
std::optional<conditional_expression> lower_ast_conditional_binary_chain(const ast::node & node);
std::optional<conditional_expression> lower_ast_conditional_list(const ast::list & list);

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
