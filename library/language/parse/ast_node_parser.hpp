#pragma once

#include "language/parse/ast_node.hpp"

#include <string_view>

namespace yvo::query {

// The way into the expression grammar for the grammars that embed an
// expression. It reads one expression at the position, skipping the blanks
// before it and none after; what follows is the caller's to judge.
class ast_node_parser
{
  public:
    // `expected` is the slot of the owning statement parser; only a FIND
    // after IN records into it. It may be null.
    explicit ast_node_parser(std::string_view * expected) noexcept : expected_{expected} {}

    // True with `first` moved past the expression and `value` filled; false
    // with both unchanged. Expectation failures of the sub-grammars pass
    // through (grammar::expectation_failure), `value` then unusable.
    bool parse(const char *& first, const char * last, ast::node & value) const;

  private:
    std::string_view * expected_;
};

} // namespace yvo::query
