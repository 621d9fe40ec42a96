#pragma once

// Columns derived from what a result column carries beside its values: its
// timestamps, the table it belongs to and its partial aggregates. None of
// them reads the operand's values, and a missing operand is an empty column
// of kind none.

#include "query_results/columns/timestamped_column.hpp"
#include "records/entries/alias.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace yvo::query {

// The table's name at every point of the operand; all points share one buffer.
std::shared_ptr<timestamped_column> op_table(const std::shared_ptr<timestamped_column> & operand,
                                             const yvo::alias<std::string> & table);

// Every point's timestamp as its value.
std::shared_ptr<timestamped_column> op_timestamp(const std::shared_ptr<timestamped_column> & operand);

// The quantile q of every partial aggregate (t-digest, q-digest, frequency
// map of doubles or int64 values), at its timestamp, as doubles. q is
// clamped to [0, 1]; a NaN q, an empty aggregate and any other kind of
// aggregate give NaN.
std::shared_ptr<timestamped_column> op_quantile(const std::shared_ptr<timestamped_column> & operand,
                                                double q);

// The same at each of `levels`, a column each in their order: every partial
// aggregate is read once for all of them.
std::vector<std::shared_ptr<timestamped_column>>
op_quantiles(const std::shared_ptr<timestamped_column> & operand, std::span<const double> levels);

} // namespace yvo::query
