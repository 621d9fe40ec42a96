#pragma once

// A plain SELECT of one table's columns (each select item a column of it or
// `$timestamp`, nothing computed on the client) goes from the raw rows the
// nodes returned straight into the result rows: one pass writes every cell.
// Finalization would build a result column per item first (a buffer object
// per string value, the row times once per column) and then copy each into
// the cells; the rows are the same either way, down to the bytes of every
// string, which this road views where the raw rows keep them (the result
// holding those buffers) instead of copying them.

#include "client/handle/node_client_base.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/row_results.hpp"

namespace yvo::query {

// Whether finalizing `results` would do nothing but read columns of one
// table's raw rows: no client stage runs (ASOF, PIVOT, GROUP BY, FILL,
// HAVING), nothing is aggregated or already built, every select item is a
// bare column of that table (no JSON path, no row identifier) or its
// `$timestamp`, and no timestamp moves into another time zone.
bool publishes_raw_rows(const intermediate_results & results, const client::node_client_base & client);

// The final rows of such a statement, as make_row_results gives them from
// the columns finalization would build: hidden items dropped, ordered, cut
// to OFFSET and LIMIT, with the run's messages.
row_results make_raw_row_results(prerequest & prepared, const intermediate_results & results);

} // namespace yvo::query
