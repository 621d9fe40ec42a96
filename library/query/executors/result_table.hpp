#pragma once

// What every statement executor shares to leave rows in a statement's
// results. An executor is a plain struct `execute_<statement>` holding
// `client`, `request` and, when it writes rows or messages, `results`, with
// one `execute()` returning a yvo_error_t; nothing here is a base class.
//
// The rows of non-time-series results carry the null timestamp, their texts
// are shared immutable buffers, and every column an executor makes is a
// plain column (aggregation none) keyed by (table alias, column name). This
// interface is kept small on purpose: the definition and maintenance
// executors build on exactly these calls.

#include "language/parse/expression.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/finalize/result_columns.hpp"
#include "records/entries/alias.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/query_result.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::query {

// The time of every row an executor adds.
inline constexpr yvo::timespec executor_row_time = yvo::timespec::null();

// A copy of the text's bytes, one zero byte at its very end left out; an
// empty text gives a present buffer of no bytes.
shared_buffer make_string_cell(std::string_view text);

// The identity of a plain column of `table`.
native_function make_column_identity(const alias<std::string> & table, std::string_view column);

// The column stored under `identity`, or a new empty one of `kind` inserted
// there; room is reserved for `expected_rows` rows beyond those it holds. A
// column found with the storage of another kind throws std::logic_error
// (the runner reports it as an internal error).
timestamped_column & get_or_add_column(result_column_map & columns, const native_function & identity,
                                       yvo_query_result_value_type_t kind, std::size_t expected_rows);
timestamped_column & get_or_add_column(result_column_map & columns, const alias<std::string> & table,
                                       std::string_view column, yvo_query_result_value_type_t kind,
                                       std::size_t expected_rows);

// One row at the executor row time. The column must be of the value's kind
// (std::bad_variant_access otherwise).
void append_string_row(timestamped_column & column, std::string_view text);
void append_string_row(timestamped_column & column, shared_buffer cell);
void append_int64_row(timestamped_column & column, std::int64_t value);
void append_timestamp_row(timestamped_column & column, yvo::timespec value);

// Filler rows (an empty present cell, one buffer shared by all of them) until
// the string column holds `length` rows; a longer column is left as it is.
void pad_with_filler_rows(timestamped_column & column, std::size_t length);

} // namespace yvo::query
