#pragma once

// The groups of every table of a grouped statement, where the partial
// results of the tables meet: per group, one accumulated result for each
// function (the select-list position, the aggregation and the column name).

#include "language/parse/expression.hpp"
#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/memory_arena.hpp"

#include <yvo/query_result.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace yvo::query {

namespace detail {

struct grouped_key
{
    raw_group group;
    // The select-list position, shifted past earlier tables when each table
    // keeps its own groups.
    std::uint64_t position = 0;
    aggregation_type aggregation = aggregation_type::none;
    // The table is no part of the key: the same column of several tables
    // meets in one entry.
    std::string column;

    friend bool operator==(const grouped_key &, const grouped_key &) = default;

    // Not noexcept: the standard map then keeps each entry's hash beside it,
    // where it would hash every entry it passes in a bucket again (a string
    // and the group's bytes each time).
    struct hash
    {
        std::size_t operator()(const grouped_key & key) const;
    };
};

struct raw_function_result
{
    aggregation::partial_result partial;
    aggregation_type aggregation = aggregation_type::none;
    query::identifier identifier;
    // The value kind of the column the result becomes.
    yvo_query_result_value_type_t kind = yvo_query_result_none;

    // Merges `incoming` into the accumulated result by the aggregation's
    // merge rule (the accumulated one first). Results of two tables meeting
    // make the result belong to "$multitables". A plain column (the none
    // aggregation) keeps the value it was made with.
    void merge_results(const alias<std::string> & table, aggregation_type type,
                       const aggregation::partial_result & incoming);
};

} // namespace detail

// The entries, and the arena that holds the group bytes written for them
// (one-value keys of aggregation replies); other groups point into the
// arenas of whoever made them, which must outlive the entries.
struct grouped_raw_results
    : std::unordered_map<detail::grouped_key, detail::raw_function_result, detail::grouped_key::hash>
{
    using entry_map = std::unordered_map<detail::grouped_key, detail::raw_function_result, detail::grouped_key::hash>;
    using entry_map::entry_map;

    memory_arena arena;

    // Folds every entry of `other` in (a shared key merges by the other
    // entry's table, aggregation and result) and takes over `other`'s arena,
    // so that the group bytes the copied entries point at live on here.
    void merge(grouped_raw_results && other);
};

namespace detail {

// The value kind of a grouped function's column: a string column's points
// are string results, and array_accum gathers an array of the column's
// kind.
yvo_query_result_value_type_t grouped_kind(yvo_query_result_value_type_t column_kind, aggregation_type type) noexcept;

// Files every slot of every group of one table into `out` under its group
// and function: slot i is value column i's partial result. The slots are
// moved out of `groups`, which serves only to be destroyed afterwards.
// `merge_tables` files every column under "$multitables"; `position_offset`
// shifts the table's positions. The raw groups in `out` point into the
// grouping's arena, which must outlive `out`.
void merge_results(const column_iterators & values, std::uint64_t position_offset, bool merge_tables,
                   group_table & groups, grouped_raw_results & out);

} // namespace detail

} // namespace yvo::query
