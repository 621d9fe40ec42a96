#pragma once

// Transformations of result columns: moving averages, sums, minima and
// maxima over a number of rows or a span of time, cumulative sums and
// products, the exponential moving average, MACD and the relative strength
// index. Each row depends on the rows before it; the result keeps the
// column's length, timestamps and kind (an int64 column stays int64, its
// averages truncated). Rows before the first non-null one are never written.

#include "language/parse/aggregation_type.hpp"
#include "language/parse/transformation_parameter.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <memory>
#include <span>

namespace yvo::query {

// A transformed copy of the column. A non-zero code of the transformation is
// thrown as the bare yvo_error_t; the input is never changed.
std::shared_ptr<timestamped_column>
apply_transformation(const std::shared_ptr<timestamped_column> & column, transformation_type type,
                     std::span<const transformation_parameter> parameters);

// Transforms the column in place: yvo_e_incompatible_type for a column that
// is neither int64 nor double; otherwise the code of `transform`.
yvo_error_t select_column_transform(timestamped_column & column, transformation_type type,
                                    std::span<const transformation_parameter> parameters);

// The parameter checks and the transformation of one storage; nothing is
// written when the code is not 0.
yvo_error_t transform(yvo::detail::result_column_storage<double> & storage, transformation_type type,
                      std::span<const transformation_parameter> parameters);
yvo_error_t transform(yvo::detail::result_column_storage<std::int64_t> & storage, transformation_type type,
                      std::span<const transformation_parameter> parameters);

// The moving average, sum, minimum and maximum over the rows whose times lie
// in (t - span, t]; a zero or negative duration is yvo_e_invalid_argument,
// any other type yvo_e_internal_local (on a column with rows).
yvo_error_t do_transform_per_duration(yvo::detail::result_column_storage<double> & storage,
                                      transformation_type type, const time::duration & duration);
yvo_error_t do_transform_per_duration(yvo::detail::result_column_storage<std::int64_t> & storage,
                                      transformation_type type, const time::duration & duration);

// Wilder's relative strength index over `period` changes. The int64 form
// computes in integers: it never divides by zero, never overflows, and a
// period of 0 leaves null rows.
void do_rsi(yvo::detail::result_column_storage<double> & storage, std::uint64_t period);
void do_rsi(yvo::detail::result_column_storage<std::int64_t> & storage, std::uint64_t period);

} // namespace yvo::query
