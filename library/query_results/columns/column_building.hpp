#pragma once

// Small operations that the column comparisons and the column arithmetic
// build their result columns with.

#include "query_results/columns/timestamped_column.hpp"

#include <memory>

namespace yvo::query {

// A new empty column of the kind, with no aggregation.
std::shared_ptr<timestamped_column> make_result_column(yvo_query_result_value_type_t kind);

// The column itself, or a new empty column of kind none in place of a
// missing one.
std::shared_ptr<timestamped_column> column_or_empty(const std::shared_ptr<timestamped_column> & column);

// A shared buffer without bytes: the value of a null text point.
shared_buffer make_empty_text();

void append_null_point(yvo::detail::result_column_storage<std::int64_t> & storage, const yvo::timespec & ts);
void append_null_point(yvo::detail::result_column_storage<double> & storage, const yvo::timespec & ts);

// The bytes a text value adds to a concatenation: all of them but a last
// zero byte; none for a null value.
slice text_contribution(const shared_buffer & text) noexcept;

// A new buffer of the left bytes followed by the right ones. A total length
// that does not fit throws std::length_error before anything is allocated.
shared_buffer join_bytes(slice left, slice right);

// The decimal digits of an integer followed by a text, without the text's
// terminating zero byte when it has one.
shared_buffer result_concat(std::int64_t value, const shared_buffer & text);

} // namespace yvo::query
