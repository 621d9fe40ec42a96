#pragma once

// The ASOF stage for one result column: decides from the join type and the
// table the column belongs to whether the column is left alone, aligned in
// strict mode (it keeps exactly the rows of the target timeline) or in full
// mode (it keeps its own rows and gains the timeline's), and onto which
// timeline. A column belongs to a side when its table qualifier is the name of
// the side's first table, byte for byte.

#include "language/parse/identifier.hpp"
#include "query_results/asof/asof_timestamps.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <yvo/error.h>

namespace yvo::query {

// timeline: the target of a FULL join's columns that belong to neither side.
// Always returns yvo_e_ok; failures of the alignment are exceptions.
yvo_error_t asof_join(const asof_timestamps & record, const identifier & column_id,
                      const asof_timeline & timeline, timestamped_column & column);

} // namespace yvo::query
