#pragma once

// The operators of the row evaluator over already evaluated operands. Each
// checks its pair of kinds against the one table of operand_kinds.hpp first
// and throws its failure for a pair the table does not accept.

#include "query_results/expressions/evaluator_value.hpp"
#include "query_results/expressions/operand_kinds.hpp"

namespace yvo::query {

// =, !=, <, <=, >, >=: a bool for two single values, else one bit per element.
evaluator_value compare(operation op, const evaluator_value & left, const evaluator_value & right);
// +, -, *, /, %, &: a single value, or a new list when a run takes part.
evaluator_value arithmetic(operation op, const evaluator_value & left, const evaluator_value & right);
// ||: a string, or a string list when a run takes part.
evaluator_value concatenate(const evaluator_value & left, const evaluator_value & right);
// IN: a bool for a single value on the left, else one bit per left element.
evaluator_value membership(const evaluator_value & left, const evaluator_value & right);
// The four pattern matches; the no_ forms negate the test.
evaluator_value pattern_match(operation op, const evaluator_value & left, const evaluator_value & right);

// Any binary operator but AND and OR.
evaluator_value combine(operation op, const evaluator_value & left, const evaluator_value & right);

// Row selections.
column_condition_type to_column_condition_type(const evaluator_value & value);
column_condition_type unwrap(std::span<const bool> column);
column_condition_type invert(column_condition_type selection);

// Unary operators.
evaluator_value is_null_of(const evaluator_value & operand);
evaluator_value negate(const evaluator_value & operand);
evaluator_value cast_to_epoch(cast_type type, const evaluator_value & operand);
evaluator_value in_time_zone(const at_time_zone & zone, const evaluator_value & operand);

} // namespace yvo::query
