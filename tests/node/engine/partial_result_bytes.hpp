#pragma once

// The wire form of the partial results the node's evaluator makes (the
// library only decodes them): the alternative's index byte, then its fields.
// Written by hand from the format, so that the client's decoder is checked
// rather than repeated.

#include "records/aggregation/partial_result.hpp"

#include <string>

namespace yvo::test_node {

// Throws std::logic_error for an alternative the evaluator never makes
// (texts, symbols, arrays).
std::string partial_result_bytes(const aggregation::partial_result & result);
// The same appended to `out`.
void append_partial_result_bytes(std::string & out, const aggregation::partial_result & result);

} // namespace yvo::test_node
