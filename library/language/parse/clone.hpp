#pragma once

#include "language/parse/expression.hpp"

namespace yvo::query {

// An independent copy of a value tree: every operation node is rebuilt
// (with an empty dependency list) and leaves are copied, bottom-up without
// recursion, so a tree of any depth is copied on a small stack.
expression clone(const expression & e);

} // namespace yvo::query
