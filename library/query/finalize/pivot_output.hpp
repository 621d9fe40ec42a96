#pragma once

// The second half of PIVOT: the collected columns of every pivot value are
// aligned on one timeline and stored under "$multitables" as
// "<value>.<column>", every pivoted select item is repeated per value with
// its columns renamed, and the ORDER BY items of the pivoted items are put
// back where they stood, one per value.

#include "query/finalize/pivot_collection.hpp"

#include <yvo/error.h>

#include <map>
#include <span>
#include <string>
#include <vector>

namespace yvo::query::pivoting {

using timeline = std::vector<yvo::timespec>;
// Per ORDER BY rank, the items that take the place of the one erased there.
using pivoted_order_groups = std::map<std::uint64_t, std::vector<order_stmt>>;

// Merges a sorted list of times into a sorted timeline: afterwards every time
// occurs as often as in whichever list holds it most.
void merge_into_timeline(timeline & times, std::span<const yvo::timespec> column);

// Aligns every column of the set on the timeline and stores a copy of it as
// "<text>.<name>". A name already stored fails the statement with
// yvo_e_invalid_query and a trace line naming it: two pivoted columns never
// share a name silently.
yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const timeline & times);

// The pivoted select items of one value, appended to the select list, and
// their ORDER BY items filed by the rank of the item they replace.
void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups);

// Inserts the filed ORDER BY items and records how many each rank got.
void place_pivoted_order_by(intermediate_results & results, const pivoted_order_groups & groups);

template <typename Kind> yvo_error_t store_pivoted_columns(intermediate_results & results, ordered_pivots<Kind> && pivots)
{
    timeline times;
    for (const auto & [value, set] : pivots)
        for (const auto & [name, column] : set)
            std::visit([&](const auto & storage) { merge_into_timeline(times, storage.timestamps); }, column.storage);
    pivoted_order_groups groups;
    for (auto & [value, set] : pivots) {
        const std::string text = Kind::text(value);
        if (const yvo_error_t code = store_value_columns(results, text, set, times); code != yvo_e_ok) return code;
        add_value_items(results, text, set, groups);
    }
    place_pivoted_order_by(results, groups);
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting
