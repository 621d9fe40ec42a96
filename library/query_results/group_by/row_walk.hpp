#pragma once

// The walk of one value column's rows into their groups: each row's key
// (which moves the key cursors one row), its time bucket, its group (found
// or made) and then the update of the column's slot in that group.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "query_results/group_by/make_group.hpp"
#include "query_results/group_by/raw_group.hpp"
#include "query_results/group_by/time_bucket.hpp"
#include "records/tables/memory_arena.hpp"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace yvo::query::detail {

// Finds the entry of each row's group in a map keyed by raw groups, making
// it with `make_entry` when new. Rows of one run of a group (as in time-
// ordered data) reach it through the last entry without hashing; the others
// hash their key once, and only a new group's key is kept in the arena when
// the keys have a fixed width.
template <typename Map, typename MakeEntry> class group_finder
{
  public:
    group_finder(Map & groups, memory_arena & arena, const group_clause & clause, column_iterators & keys,
                 MakeEntry make_entry)
        : groups_{groups}, arena_{arena}, clause_{clause}, keys_{keys}, make_entry_{std::move(make_entry)},
          fixed_width_{has_fixed_width_keys(clause, keys)}
    {
    }

    typename Map::iterator find(const yvo::timespec & t)
    {
        if (!fixed_width_) return find_or_make(t, make_group(arena_, clause_, keys_), true);
        // Fixed-width keys are written on the stack and copied into the
        // arena only for a new group.
        std::uint8_t bytes[fixed_group_bytes];
        return find_or_make(t, make_fixed_group(bytes, keys_), false);
    }

  private:
    typename Map::iterator find_or_make(const yvo::timespec & t, aggregation::values_tuple key,
                                        bool key_lasts)
    {
        upgrade_group_by_duration(t, bucket_, clause_);
        if (has_last_ && last_->first.bucket.tv_sec == bucket_.start.tv_sec &&
            last_->first.bucket.tv_nsec == bucket_.start.tv_nsec && last_->first.key == key)
            return last_;
        raw_group group{bucket_.start, key};
        auto at = key_lasts ? groups_.end() : groups_.find(group);
        if (at == groups_.end()) {
            if (!key_lasts) group.key = aggregation::clone_values_tuple(arena_, key);
            bool inserted = false;
            std::tie(at, inserted) = groups_.try_emplace(group);
            if (inserted) make_entry_(at->second);
        }
        last_ = at;
        has_last_ = true;
        return at;
    }

    Map & groups_;
    memory_arena & arena_;
    const group_clause & clause_;
    column_iterators & keys_;
    MakeEntry make_entry_;
    time_bucket bucket_;
    typename Map::iterator last_{};
    bool has_last_ = false;
    const bool fixed_width_;
};

// What every walk of one value column is given.
struct column_walk
{
    memory_arena & arena;
    group_table & groups;
    // The column's slot in every group, and the number of slots.
    std::size_t column;
    std::size_t width;
    const group_clause & clause;
    // Standing on the value column's first row.
    column_iterators & keys;
};

// A new group of the table: one empty slot per value column.
struct size_group_slots
{
    std::size_t width;
    void operator()(group_slots & slots) const { slots.resize(width); }
};

// Applies update(slot, row time, row value) to the column's slot of each
// row's group. An empty column makes no key and moves no cursor. The finder
// is one type whatever the cursor and the update, so that it is compiled
// once.
template <typename Cursor, typename Update>
void aggregate_rows(Cursor begin, Cursor end, const column_walk & walk, Update update)
{
    if (begin == end) return;
    group_finder<group_table, size_group_slots> finder{walk.groups, walk.arena, walk.clause, walk.keys,
                                                       size_group_slots{walk.width}};
    for (; begin != end; ++begin) {
        const auto at = finder.find(begin.timestamp());
        update(at->second[walk.column], begin.timestamp(), *begin);
    }
}

} // namespace yvo::query::detail
