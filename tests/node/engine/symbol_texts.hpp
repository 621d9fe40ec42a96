#pragma once

// The symbol tables a request sends along with its condition, as the node's
// evaluator reads them to turn a symbol column's codes into their texts.

#include <cstdint>
#include <map>
#include <string>

namespace yvo::test_node {

// Per symbol table, its symbols by code.
using symbol_texts = std::map<std::string, std::map<std::int64_t, std::string>>;

} // namespace yvo::test_node
