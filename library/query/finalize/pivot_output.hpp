#pragma once

// The second half of PIVOT: the collected columns of every pivot value are
// aligned on one timeline and stored under "$multitables" as
// "<value>.<column>", every pivoted select item is repeated per value with
// its columns renamed, and the ORDER BY items of the pivoted items are put
// back where they stood, one per value.
//
// The columns are not laid out: each keeps its value's own rows and stands
// for its layout on the timeline (query_results/columns/timeline_layout.hpp),
// so that a pivot of many values at times of their own takes memory for its
// rows and for its output, not for values times rows besides. Read next by
// the client GROUP BY, they are folded as they are (pivot_layout.hpp);
// selected as they are, each is laid out only while row building writes its
// cells (client_function_column.hpp). Grouped by key columns, each value's
// columns are its own rows and nothing more, grouped value by value
// (pivot_keys.hpp).

#include "query/finalize/expression_sources.hpp"
#include "query/finalize/pivot_collection.hpp"
#include "query/finalize/pivot_keys.hpp"
#include "query_results/columns/timeline_layout.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <map>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace yvo::query::pivoting {

using query::timeline;
// Per ORDER BY rank, the items that take the place of the one erased there.
using pivoted_order_groups = std::map<std::uint64_t, std::vector<order_stmt>>;

// The most cells the output of a PIVOT may hold (2.4 GB of cells): laid
// out, its columns times the rows of the common timeline; grouped next, its
// pivoted select items times the groups the timeline's times fall into. A
// pivot of many values over times of their own grows with the square of its
// rows when laid out: past this it is refused before anything is laid out.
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
yvo_error_t check_pivot_cells(error_trace & errors, std::size_t columns, std::size_t rows, std::size_t limit);

// The groups a GROUP BY without key columns makes of the sorted times: one
// per time bucket of the clause, one for all of them without a duration;
// grouped by key columns too, at least as many.
std::size_t count_time_groups(std::span<const yvo::timespec> times, const group_clause & clause);

// What the stored columns of a value hold: their layout on the timeline;
// their own rows, standing for that layout (results.sparse_pivoted); or
// their own rows, which a GROUP BY of key columns groups value by value.
enum class value_rows
{
    laid_out,
    standing_for_layout,
    own,
};

// Stores every column of the set as "<text>.<name>", its rows as `rows`
// says, the set keeping its names. A name already stored fails the
// statement with yvo_e_invalid_query and a trace line naming it: two
// pivoted columns never share a name silently.
yvo_error_t store_value_columns(intermediate_results & results, const std::string & text, column_set & set,
                                const std::shared_ptr<const timeline> & times, value_rows rows);

// One past the largest output position of the select list, 0 for none.
std::uint64_t next_output_position(const intermediate_results & results);

// The pivoted select items of one value, appended to the select list at
// `position` onwards (which moves past them), and their ORDER BY items filed
// by the rank of the item they replace.
void add_value_items(intermediate_results & results, const std::string & text, const column_set & set,
                     pivoted_order_groups & groups, std::uint64_t & position);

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
    const auto times = std::make_shared<const timeline>(merge_timelines(std::move(lists)));
    const bool grouped_next = results.client_grouping;
    if (!grouped_next) {
        if (const yvo_error_t code =
                check_pivot_cells(results.errors, column_count, times->size(), cell_limit);
            code != yvo_e_ok)
            return code;
    }
    results.sparse_pivot_cell_limit = cell_limit;
    const std::size_t kept_items = results.client_functions->size();
    std::uint64_t position = next_output_position(results);
    pivoted_order_groups groups;
    const bool keyed = pivot_groups_by_keys(results);
    // Joined AS OF, the tables' special columns read the first column's
    // times: those columns are laid out.
    const bool stands_for_layout = grouped_next || !is_asof_join(results.join);
    const value_rows rows =
        keyed ? value_rows::own
              : (stands_for_layout ? value_rows::standing_for_layout : value_rows::laid_out);
    for (auto & entry : pivots) {
        const std::string text = Kind::text(entry.value);
        const std::uint64_t first = position;
        add_value_items(results, text, entry.columns, groups, position);
        if (keyed) {
            std::vector<std::uint64_t> own(position - first);
            std::iota(own.begin(), own.end(), first);
            results.pivoted_groupings.push_back(describe_value_grouping(results, text, entry.columns, own));
        }
        if (const yvo_error_t code = store_value_columns(results, text, entry.columns, times, rows);
            code != yvo_e_ok)
            return code;
    }
    place_pivoted_order_by(results, groups);
    if (!grouped_next) return yvo_e_ok;
    return check_pivot_cells(results.errors, results.client_functions->size() - kept_items,
                             count_time_groups(*times, results.group_by), cell_limit);
}

} // namespace yvo::query::pivoting
