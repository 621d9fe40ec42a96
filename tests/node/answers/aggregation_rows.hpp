#pragma once

// Aggregations over the rows pushes stored on a node, as a node answers an
// aggregation request that groups (by time bucket from an origin, by key
// columns) or reads other columns than "$timestamp": one ungrouped request
// gets one partial entry per shard (keyed by the shard's start), a bucketed
// one an entry per bucket, and key columns give each entry its group value
// of the key kind their types make (one byte string, double, int64 or
// timestamp column; several columns: a values tuple).
//
// Partial results: count of any column; first, last, min and max as data
// points of the column's kind (min and max not of byte strings); sum of
// doubles and int64s; anything else the empty result.

#include "node/answers/answer_table.hpp"
#include "node/answers/pushed_columns.hpp"

#include "language/parse/expression.hpp"
#include "records/tables/column_info.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node {

// The kind of a column's values in partial results.
enum class aggregate_kind : std::uint8_t
{
    bytes,
    doubles,
    integers,
    timestamps,
};

// One partial result (variant index first) of `rows`, all of one group.
std::string column_partial_result(aggregate_kind kind, aggregation_type type, column_cells & cells,
                                  const std::vector<picked_row> & rows);

struct aggregated_function
{
    query::native_function function;
    kernel::column_info column;
};

struct row_aggregation
{
    std::string table;
    time::interval_list intervals;
    // Milliseconds, from the request's table description.
    std::int64_t shard_size = 0;
    std::vector<aggregated_function> functions;
    time::duration bucket{};
    // Nanoseconds since the epoch: the point the bucket grid runs through.
    std::int64_t origin = 0;
    // By column index, ascending.
    std::vector<std::pair<std::uint64_t, kernel::column_type>> key_columns;
};

// The reply's content: the scanned count, then per function its entries.
std::string aggregate_stored_rows(answer_context & context, const row_aggregation & request);

} // namespace yvo::test_node
