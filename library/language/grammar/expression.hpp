#pragma once

// The expression grammar: one operand, then infix operators and postfix
// predicates folded to the left in the order of the text, without
// precedence (a + b * c is *(+(a, b), c)); the lowerings regroup chains by
// operator priority. Rules fail softly and give back what they read; only
// the sub-grammars (quoted strings, identifiers, ip(...), FIND, the range of
// a sub-select) end the parse with an expectation failure.

#include "language/grammar/parse_context.hpp"
#include "language/parse/ast_node.hpp"

#include <string_view>

namespace yvo::query::grammar {

// How deep a parsed tree may grow, counting the levels its chains of
// operators take once lowered: every operator but AND and OR a level, a run
// of ANDs or ORs the levels of its grouping (junction_chains.hpp), so that a
// flat chain of conditions of any length fits. The passes over a tree
// recurse over it, and this keeps them off the end of the stack.
inline constexpr int max_expression_depth = 2500;
inline constexpr std::string_view expression_too_deep = "an expression at most 2500 levels deep";

// The start rule: blanks are skipped first, none after the expression. On a
// mismatch nothing moves and `value` is untouched.
bool parse_expression(parse_context & context, ast::node & value);

} // namespace yvo::query::grammar
