#pragma once

// covariance, correlation, slope and the time-weighted average of two value
// expressions: per table, both operand columns become series of doubles and
// a pair statistic reduces them, to one value per table, or, when both sides
// hold arrays, to one value per row.

#include "language/parse/expression.hpp"
#include "query_results/expressions/table_column_result.hpp"
#include "records/aggregation/aggregation_type.hpp"

#include <span>
#include <type_traits>
#include <vector>

namespace yvo::query {

using pair_kernel = double (*)(std::span<const double>, std::span<const double>);

// Entry j of the result pairs entry j of both lists (the caller makes sure
// they have the same length); its table is the fold of both tables' names
// and its column a new double column of aggregation `type`.
std::vector<table_column_result> compute_binary_aggregation(aggregation_type type, pair_kernel kernel,
                                                            const std::vector<table_column_result> & left,
                                                            const std::vector<table_column_result> & right);

// The values of a column as doubles: numbers as they are, int64 and
// timestamp nulls as NaN, timestamps as seconds with a fraction, strings and
// blobs as the XXH3 hash of their bytes, array rows as 0.
std::vector<double> values_as_doubles(const result_column_storage_variant & storage);

class extract_native_members_visitor;

// The executor's case of covariance, correlation, slope and the
// time-weighted average: both operands evaluated, their table counts
// checked (yvo_e_invalid_query, logged, when they differ), and for the
// time-weighted average copies of both operands prepared over the query's
// ranges first, so that shared columns stay as they were.
table_column_results evaluate_pair_statistic(const extract_native_members_visitor & visitor,
                                             const expression & node);

// Whether the binary operation is one of the four.
template <typename Tag>
inline constexpr bool is_pair_statistic_v =
    std::is_same_v<Tag, covariance> || std::is_same_v<Tag, correlation> || std::is_same_v<Tag, slope> ||
    std::is_same_v<Tag, time_weighted_avg>;

} // namespace yvo::query
