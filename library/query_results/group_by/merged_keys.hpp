#pragma once

// The keys of several tables' groups in one form, so that the groups of
// equal keys meet whatever table they come from, as the groups of one table
// holding all their rows would: every key column of the statement, in one
// order, each table's value in its place and NULL where the table lacks the
// column. A NULL of any kind (the int64 NULL, a NaN, an empty text, the null
// time, a symbol code without a text) is the one value of no kind, and -0.0
// is 0.0, as they are one key within a table; a symbol column's codes are
// the texts its own table gives them.

#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"
#include "util/integer_hasher.hpp"
#include "util/shared_buffer.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

// The texts of one symbol column's codes, by code.
using symbol_code_texts = boost::unordered_flat_map<std::int64_t, shared_buffer, tools::integer_hasher>;

// The statement's key columns: every table's, tables in the clause's order
// and each table's by column index, each name once.
class merged_key_layout
{
  public:
    explicit merged_key_layout(const group_clause & clause);

    const std::vector<std::string> & names() const noexcept { return names_; }
    bool empty() const noexcept { return names_.empty(); }
    std::optional<std::size_t> place_of(std::string_view name) const noexcept;

  private:
    std::vector<std::string> names_;
};

// One table's keys written in the merged form.
class table_key_merger
{
  public:
    // `names` names the values of the table's key tuples, in their order;
    // `texts`, when not empty, holds for each of them the texts of a
    // symbol column's codes, or null for another column.
    table_key_merger(const merged_key_layout & layout, std::span<const std::string_view> names,
                     std::span<const symbol_code_texts * const> texts = {});

    // The merged tuple of `key` (the empty tuple, or a tuple of the
    // table's values): `key` itself where it is in that form already,
    // else a tuple written into `arena`.
    aggregation::values_tuple merge(memory_arena & arena, aggregation::values_tuple key) const;

  private:
    std::size_t width_ = 0;
    // The merged place of each of the table's values.
    std::vector<std::size_t> places_;
    std::vector<const symbol_code_texts *> texts_;
    // The table's values already stand in the merged order, none missing.
    bool in_place_ = false;
};

namespace detail {

// Gives every group of one table its merged key. Groups whose keys become
// one (two NaNs of other bits, 0.0 and -0.0) fold into one, slot by slot:
// slot i by the aggregation `aggregations[i]`, a plain column keeping the
// value it holds.
void merge_table_keys(group_table & groups, const table_key_merger & merger, memory_arena & arena,
                      std::span<const aggregation_type> aggregations);

// The same within one table whose keys keep their form: the groups of -0.0
// fold into those of 0.0, as the nodes group them.
void fold_negative_zero_keys(group_table & groups, memory_arena & arena,
                             std::span<const aggregation_type> aggregations);

// A key column shown beside its groups (slot i where `key_slots[i]`) shows
// the group's key: 0 for the group of both zeros, whichever row it kept.
void show_zero_keys_unsigned(group_table & groups, std::span<const std::uint8_t> key_slots);

} // namespace detail

} // namespace yvo::query
