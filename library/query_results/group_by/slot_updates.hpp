#pragma once

// How a group's slot takes in a partial result of one alternative, and the
// update rules the row walks apply with it.

#include "query_results/group_by/one_row_results.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query::detail {

// An empty slot takes `incoming`; a slot of the same alternative becomes the
// aggregator's merge of the two (the slot's first); any other alternative,
// the invalid result included, becomes invalid and stays so.
template <typename X, typename R>
void fold_slot(const X & aggregator, aggregation::partial_result & slot, R && incoming)
{
    using result_type = std::remove_cvref_t<R>;
    if (slot.index() == 0) {
        slot = std::forward<R>(incoming);
        return;
    }
    if (auto * held = std::get_if<result_type>(&slot.as_variant())) {
        one_row::fold_into(aggregator, *held, incoming);
        return;
    }
    slot = aggregation::invalid_result{};
}

// The rule of a pairing the aggregator folds: NULL values leave the slot as
// it is; any other value folds its one-row result into the slot.
template <typename X, typename V> struct fold_update
{
    X aggregator;

    void operator()(aggregation::partial_result & slot, const yvo::timespec & t, const V & v) const
    {
        if (one_row::is_null_value(v)) return;
        fold_slot(aggregator, slot, one_row::row_result(aggregator, t, v));
    }
};

// The rule of a refused pairing: every row, NULL or not, makes the slot
// invalid; the value is never read.
struct invalid_update
{
    template <typename V>
    void operator()(aggregation::partial_result & slot, const yvo::timespec &, const V &) const
    {
        slot = aggregation::invalid_result{};
    }
};

} // namespace yvo::query::detail
