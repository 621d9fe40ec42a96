#pragma once

// What a table holds at a time stamp is the cells of its last row at or
// before it, NULL included: a row without a value in a column ends the value
// before it, so neither the row itself nor the time after it may show that
// value again. The interpolation kernels value rows from the known points
// alone (FILL needs exactly that); this pass, run on the aligned rows after
// them, puts back the NULL of every row whose governing row holds none, and
// keeps a computing method from drawing towards a value past such a row.

#include "language/parse/join_keywords.hpp"
#include "query_results/fill/interpolation_points.hpp"
#include "query_results/fill/interpolation_walk.hpp"
#include "records/tables/result_column_storage.hpp"

#include <cstddef>

namespace yvo::query {

// target: the rows aligned from source and valued by the kernels, both in
// time order. Rows of source at one time govern the targets at that time in
// turn, the last of them any further ones.
template <typename V>
void apply_last_row_cells(const yvo::detail::result_column_storage<V> & source,
                          yvo::detail::result_column_storage<V> & target, interpolation_spec how,
                          const V & null_cell)
{
    const std::size_t rows = source.size();
    if (rows == 0) return;
    const bool computes = how.method != interpolation_type::constant;
    std::size_t governing = no_point;
    std::size_t next = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const yvo::timespec & t = target.timestamps[i];
        while (next < rows && source.timestamps[next] < t)
            governing = next++;
        if (next < rows && source.timestamps[next] == t) governing = next++;

        // Before the first row only BACKWARD reaches it, and then the first
        // row governs.
        const std::size_t row = governing == no_point && fills_leading(how.limit_direction) ? 0 : governing;
        if (row == no_point) continue;
        auto & cell = target.values[i];
        if (!is_known_value(source.values[row])) {
            cell = null_cell;
        } else if (computes && is_known_value(cell) && source.timestamps[row] < t && row + 1 < rows &&
                   !is_known_value(source.values[row + 1])) {
            // The next row has no value to draw towards: the row's own stays.
            cell = source.values[row];
        }
    }
}

} // namespace yvo::query
