#pragma once

// Valuing the points of a result column from known points, by the method and
// the limit direction of an INTERPOLATE clause. int64 and double values are
// computed between known points; timestamps, buffers and arrays always take
// the earlier known point's value (buffers and arrays shared, never copied),
// whatever the method.
//
// CUBIC and BARYCENTRIC build their curve before anything is written, and
// throw api_error_exception(yvo_e_invalid_argument) when it cannot be built
// (CUBIC with fewer than two distinct known times, for one). A computed int64
// value that is NaN, infinite or out of range stays the null.

#include "language/parse/join_keywords.hpp"
#include "records/tables/result_column_storage.hpp"

namespace yvo::query {

class timestamped_column;

// Values every row of target, laid out on a timeline with null values and in
// time order, from the known points of source (in time order).
template <typename V>
void interpolate_aligned(const yvo::detail::result_column_storage<V> & source,
                         yvo::detail::result_column_storage<V> & target, interpolation_spec how);

// Values the null points of a column in time order from its own known points;
// a column without a known point or without a null point is left alone.
template <typename V>
void interpolate_empty_results(yvo::detail::result_column_storage<V> & storage, interpolation_spec how);

// The same for a column of any storage kind.
void interpolate_empty_results(timestamped_column & column, interpolation_spec how);

} // namespace yvo::query
