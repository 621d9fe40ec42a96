#pragma once

// Which value kinds two operand columns of a column operator may have, and
// the kind that a combination yields. Each rule takes the left kind first and
// refuses a pair with api_error_exception(yvo_e_incompatible_type).

#include "records/tables/column_type.hpp"

#include <yvo/query_result.h>

#include <string_view>

namespace yvo::query {

// The comparisons' rule: acceptance only (their result is always int64).
struct result_comparison_base
{
    static void result_data_type(yvo_query_result_value_type_t left, yvo_query_result_value_type_t right);
};

// The combining rule of addition, subtraction, multiplication, division,
// modulus and bitwise and.
struct result_base
{
    static yvo_query_result_value_type_t result_data_type(yvo_query_result_value_type_t left,
                                                          yvo_query_result_value_type_t right);
};

// The numeric rule of logarithm and power.
yvo_query_result_value_type_t arithmetic_result_data_type(yvo_query_result_value_type_t left,
                                                          yvo_query_result_value_type_t right);

// The value kind of a table column's values: string for string and symbol
// columns, none for a type beyond symbol.
yvo_query_result_value_type_t kind_of_column_type(kernel::column_type column) noexcept;

// The name of a value kind, as a result's column types and the refusals
// of its operators write it ("int64", "count", "array_double"); "unknown"
// for a value no kind has.
std::string_view result_kind_name(yvo_query_result_value_type_t kind) noexcept;

// Raises yvo_e_incompatible_type.
[[noreturn]] void throw_incompatible_type();

} // namespace yvo::query
