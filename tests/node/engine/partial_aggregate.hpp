#pragma once

// One aggregation over the rows of one group, computed as the plainest loop
// over the values, in the partial-result form the client merges: counts of
// the non-NULL values, sums and power sums (raw: the wire carries no shift),
// products, frequency maps for distinct counts, medians and histograms, data
// points for first, last, min, max and their absolute and timestamp forms,
// min and max for spreads, runs for adjacent counts and absolute changes,
// q-digests for approximate medians and t-digests.
// NULL values never count. A group without a non-NULL value gets the empty
// result (a count gets 0), never a zero; a value kind an aggregation cannot
// take gets the invalid result, as a cluster node answers. Aggregations a
// node is not asked for, or whose partial form the node does not model
// (arrays, whose values the wire does not carry; two-column statistics),
// throw `unmodelled_request`.

#include "node/engine/cell_value.hpp"

#include "records/aggregation/aggregation_type.hpp"
#include "records/aggregation/partial_result.hpp"
#include "records/tables/column_type.hpp"

#include <span>

namespace yvo::test_node {

// The kind of the values an aggregation reads, from the column's type.
enum class value_kind : std::uint8_t
{
    doubles,
    integers,
    timestamps,
    bytes,
};

value_kind kind_of_column(kernel::column_type type) noexcept;

struct timed_cell
{
    yvo::timespec time;
    cell_value value;
};

// `rows` in time order (rows of one time in the order they arrived). A cell
// of another kind than `kind` converts where it stands for the same value
// (an int64 for a double) and is NULL otherwise.
aggregation::partial_result partial_aggregate(aggregation_type type, value_kind kind,
                                              std::span<const timed_cell> rows);

} // namespace yvo::test_node
