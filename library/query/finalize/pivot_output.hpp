#pragma once

// The second half of PIVOT: the collected columns of every pivot value are
// aligned on one timeline and stored under "$multitables" as
// "<value>.<column>", every pivoted select item is repeated per value with
// its columns renamed, and the ORDER BY items of the pivoted items are put
// back where they stood, one per value.

#include "query/finalize/pivot_collection.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace yvo::query::pivoting {

using timeline = std::vector<yvo::timespec>;
// Per ORDER BY rank, the items that take the place of the one erased there.
using pivoted_order_groups = std::map<std::uint64_t, std::vector<order_stmt>>;

// The most cells the pivoted columns may hold together (columns times the
// rows of the common timeline). Every pivoted column gets a row at every
// time of every value, so a pivot of many values over times of their own
// grows with the square of its rows: past this (2.4 GB of cells) the
// statement is refused before anything is laid out.
inline constexpr std::size_t pivot_cell_limit = 100'000'000;

// Merges a sorted list of times into a sorted timeline: afterwards every time
// occurs as often as in whichever list holds it most.
void merge_into_timeline(timeline & times, std::span<const yvo::timespec> column);

// The merge of sorted lists, as merge_into_timeline would leave it merging
// them one after another, built by merging pairs so that many short lists
// cost a logarithm, not a square, of their total.
timeline merge_timelines(std::vector<std::span<const yvo::timespec>> lists);

// Fails with yvo_e_query_too_complex and a trace line when `columns` columns
// of `rows` rows each would hold more than `limit` cells.
yvo_error_t check_pivot_cells(intermediate_results & results, std::size_t columns, std::size_t rows,
                              std::size_t limit);

// Aligns every column of the set on the timeline and stores it as
// "<text>.<name>", the set keeping its names. A name already stored fails the
// statement with yvo_e_invalid_query and a trace line naming it: two pivoted
// columns never share a name silently.
yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const timeline & times);

// The pivoted select items of one value, appended to the select list, and
// their ORDER BY items filed by the rank of the item they replace.
void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups);

// Inserts the filed ORDER BY items and records how many each rank got.
void place_pivoted_order_by(intermediate_results & results, const pivoted_order_groups & groups);

template <typename Kind>
yvo_error_t store_pivoted_columns(intermediate_results & results, ordered_pivots<Kind> && pivots,
                                  std::size_t cell_limit = pivot_cell_limit)
{
    std::vector<std::span<const yvo::timespec>> lists;
    for (const auto & entry : pivots)
        for (const auto & [name, column] : entry.columns)
            std::visit([&](const auto & storage) { lists.emplace_back(storage.timestamps); }, column.storage);
    const std::size_t column_count = lists.size();
    const timeline times = merge_timelines(std::move(lists));
    if (const yvo_error_t code = check_pivot_cells(results, column_count, times.size(), cell_limit);
        code != yvo_e_ok)
        return code;
    pivoted_order_groups groups;
    for (auto & entry : pivots) {
        const std::string text = Kind::text(entry.value);
        if (const yvo_error_t code = store_value_columns(results, text, entry.columns, times); code != yvo_e_ok)
            return code;
        add_value_items(results, text, entry.columns, groups);
    }
    place_pivoted_order_by(results, groups);
    return yvo_e_ok;
}

} // namespace yvo::query::pivoting
