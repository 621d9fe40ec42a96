#pragma once

// The lean path of int64 and double columns: a pass folds the column's rows
// into one plain accumulator per group, and only when the column is done are
// the accumulators merged into the groups' partial results, one merge per
// group instead of one variant update per row.

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/group_by/column_cursor.hpp"
#include "query_results/group_by/row_walk.hpp"
#include "query_results/group_by/slot_updates.hpp"

namespace yvo::query::detail {

// One group's accumulator of a pass, and whether the pass has seen no value
// of the group that was not NULL.
template <typename R> struct lean_accumulator
{
    R value{};
    bool no_value = true;
};

// Merges one group's accumulator of a pass into the column's slot. A group
// new to the table enters with every slot empty, and with its accumulator in
// the column's slot when a value reached it; a known group that no value
// reached keeps its slot.
template <typename X, typename R>
void merge_accumulator(const X & aggregator, group_slots & slots, bool inserted, std::size_t column,
                       std::size_t width, const lean_accumulator<R> & accumulator)
{
    if (inserted) {
        slots.resize(width);
        if (!accumulator.no_value) slots[column] = accumulator.value;
        return;
    }
    if (accumulator.no_value) return;
    fold_slot(aggregator, slots[column], accumulator.value);
}

// `begin` and `end` must be int64 or double cursors of one kind; aggregators
// that fold no such value (none, array_accum) take the general path.
void aggregate_lean(const aggregation::aggregator_variant & aggregator, const column_cursor & begin,
                    const column_cursor & end, const column_walk & walk);

} // namespace yvo::query::detail
