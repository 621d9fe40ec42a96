#pragma once

// Which pairs of operand kinds each operator of the row evaluator accepts:
// one table, built once from the kind groups below, that every operator
// consults before it computes and that the tests walk pair by pair.

#include "query_results/expressions/evaluator_value.hpp"

#include <cstdint>
#include <string_view>

namespace yvo::query {

enum class operation : std::uint8_t
{
    equal,
    not_equal,
    less,
    less_equal,
    greater,
    greater_equal,
    plus,
    minus,
    times,
    divide,
    modulus,
    bitwise_and,
    match,
    no_match,
    insensitive_match,
    no_insensitive_match,
    in,
    concat,
    logical_and,
    logical_or,
};
inline constexpr std::size_t operation_count = 20;

enum class unary_operation_kind : std::uint8_t
{
    logical_not,
    is_null,
    negation,
    cast,
    at_time_zone,
    agg_timestamp,
};
inline constexpr std::size_t unary_operation_count = 6;

std::string_view operation_name(operation op) noexcept;
std::string_view operation_name(unary_operation_kind op) noexcept;

// Whether `op` combines a left operand of kind `left` with a right one of
// kind `right`.
bool accepts(operation op, value_kind left, value_kind right) noexcept;
bool accepts(unary_operation_kind op, value_kind operand) noexcept;

// The one failure of a pair (or operand) that does not combine:
// std::invalid_argument "Invalid types for operation".
[[noreturn]] void throw_invalid_types();
// The failure of two runs whose right one has fewer elements than the left.
[[noreturn]] void throw_short_operand();

inline void require(operation op, const evaluator_value & left, const evaluator_value & right)
{
    if (!accepts(op, kind_of(left), kind_of(right))) throw_invalid_types();
}

// Kinds by what they hold.
bool is_collection(value_kind kind) noexcept;
bool is_scalar(value_kind kind) noexcept;
// Booleans, integers and doubles, alone, listed or in a column.
bool is_numeric(value_kind kind) noexcept;
// Timestamps alone, listed or in a column.
bool is_timestamp_like(value_kind kind) noexcept;

} // namespace yvo::query
