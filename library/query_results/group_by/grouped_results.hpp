#pragma once

// The groups of every table of a grouped statement, where the partial
// results of the tables meet: per group, one accumulated result for each
// function (the select-list position, the aggregation and the column name).

#include "language/parse/expression.hpp"
#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/memory_arena.hpp"

#include <tbb/scalable_allocator.h>
#include <yvo/query_result.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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
//
// The entries lie in one vector in the order they came; the extraction
// orders them by group. Keys are found through an open-addressing index of
// the entries, which entries appended as known to be new (a table's groups
// filed into empty results) join only at the next look-up, so that a single
// table is filed without hashing. A look-up, also through a const
// reference, may bring the index up to date: the results are not for
// concurrent readers. Appending invalidates iterators and references.
class grouped_raw_results
{
  public:
    using key_type = detail::grouped_key;
    using mapped_type = detail::raw_function_result;
    using value_type = std::pair<key_type, mapped_type>;
    using entry_vector = std::vector<value_type, tbb::scalable_allocator<value_type>>;
    using iterator = entry_vector::iterator;
    using const_iterator = entry_vector::const_iterator;

    memory_arena arena;

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    // Room for `count` entries without moving them.
    void reserve(std::size_t count) { entries_.reserve(count); }

    iterator find(const key_type & key);
    const_iterator find(const key_type & key) const;
    // Throws std::out_of_range when the key is not held.
    mapped_type & at(const key_type & key);
    const mapped_type & at(const key_type & key) const;

    // The entry of `key`, made from `args` only when the key is new.
    template <typename... Args> std::pair<iterator, bool> try_emplace(const key_type & key, Args &&... args)
    {
        const std::size_t hash = hash_of(key);
        const std::size_t slot = slot_of(key, hash);
        if (slots_[slot] != 0)
            return {entries_.begin() + static_cast<std::ptrdiff_t>(slots_[slot] - 1), false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        add_to_index(slot, hash);
        return {std::prev(entries_.end()), true};
    }

    // Appends an entry of a key the results do not hold, unlooked-for: the
    // caller knows it new.
    template <typename... Args> void emplace_new(key_type && key, Args &&... args)
    {
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
    }

    // Folds every entry of `other` in (a shared key merges by the other
    // entry's table, aggregation and result) and takes over `other`'s arena,
    // so that the group bytes the copied entries point at live on here.
    void merge(grouped_raw_results && other);

  private:
    static std::size_t hash_of(const key_type & key);
    // The slot that holds `key`, or the empty slot where it would go; brings
    // the index up to every entry first, with room for one more.
    std::size_t slot_of(const key_type & key, std::size_t hash) const;
    void add_to_index(std::size_t slot, std::size_t hash);
    void index_entries(std::size_t room) const;

    entry_vector entries_;
    // Each indexed entry's hash, so that the index grows without hashing.
    mutable std::vector<std::size_t, tbb::scalable_allocator<std::size_t>> hashes_;
    // Entry number + 1 in each slot, 0 for an empty slot; a power of two
    // slots, at most half of them taken.
    mutable std::vector<std::size_t, tbb::scalable_allocator<std::size_t>> slots_;
};

namespace detail {

// The value kind of a grouped function's column: a string column's points
// are string results, and array_accum gathers an array of the column's
// kind.
yvo_query_result_value_type_t grouped_kind(yvo_query_result_value_type_t column_kind,
                                           aggregation_type type) noexcept;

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
