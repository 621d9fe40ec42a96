#pragma once

// The as-of step of a time-weighted average over per-table operand lists:
// the value and time columns of each table are made to cover the query's
// ranges before the average pairs them. The step rewrites storages, and an
// operand's column may be shared with the statement's result columns (a
// plain column reference resolves to the stored column itself), so both
// columns of a pair are copied first and the copies take their place in the
// lists: the shared columns never change.

#include "query_results/columns/time_weighted_preparation.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "time/duration.hpp"
#include "time/interval.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace yvo::query {

// Position i of both lists, when both columns exist. Lists of different
// lengths are the caller's refusal; only the common positions are visited.
template <typename List>
void prepare_time_weighted_operands(List & values, List & times,
                                    const std::vector<yvo::time::interval> & ranges,
                                    const yvo::time::duration & width)
{
    const std::size_t n = std::min(values.size(), times.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto & value_column = values[i].column;
        auto & time_column = times[i].column;
        if (!value_column || !time_column) continue;
        // Each side its own copy, also when both name one column: the step
        // rewrites the two storages differently.
        value_column = std::make_shared<timestamped_column>(*value_column);
        time_column = std::make_shared<timestamped_column>(*time_column);
        aggregation::asof_time_weighted_results(value_column->storage, time_column->storage, ranges, width);
    }
}

} // namespace yvo::query
