#pragma once

// Aggregations of whole result columns on the client: folding every row of a
// column into one aggregated point, and reducing two columns of partial
// aggregates into one. Both reuse the aggregators that merge the nodes'
// partial aggregates, so a column folds exactly as the same rows would on a
// node.

#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"

#include <memory>
#include <string_view>

namespace yvo::query {

// The value kind of the column that aggregating a column of `input` kind
// with `type` makes.
yvo_query_result_value_type_t aggregation_output_kind(aggregation_type type,
                                                      yvo_query_result_value_type_t input) noexcept;

// Every row of the column folded into one partial aggregate of the
// aggregator of `type`: null rows are skipped, an empty or all-null column
// gives the empty result, and a storage kind that the aggregator does not
// take gives the invalid result as soon as the column has a row. Only
// std::bad_alloc is thrown.
aggregation::partial_result fold_column(const timestamped_column & column, aggregation_type type);

// A new one-point column of the aggregation of the whole column (a missing
// column is an empty one of kind none). The point's value is the final value
// of the fold; a fold that cannot finish as `type` throws
// api_error_exception with its code.
std::shared_ptr<timestamped_column> apply_aggregation(const std::shared_ptr<timestamped_column> & column,
                                                      aggregation_type type);

// The same, for a computed column whose kind the aggregation may not take:
// such a column (one with rows) is refused with yvo_e_incompatible_type and
// "Unsupported aggregation: <printed>.", the message preparation gives for a
// table's column, instead of failing later as a result that cannot finish.
std::shared_ptr<timestamped_column>
apply_aggregation_of_computed(const std::shared_ptr<timestamped_column> & column, aggregation_type type,
                              std::string_view printed);

// The partial aggregates of both columns, those at one timestamp merged by
// the aggregation of the left column, in a new column of the left column's
// kind and aggregation, sorted by timestamp. Mixed aggregates become the
// invalid result; api_error_exception is thrown when an aggregate cannot
// finish as the column's aggregation. A missing column has no aggregates.
std::shared_ptr<timestamped_column> apply_reduce(const std::shared_ptr<timestamped_column> & left,
                                                 const std::shared_ptr<timestamped_column> & right);

} // namespace yvo::query
