#pragma once

#include "serialization/chord/node_info.hpp"

#include <tbb/scalable_allocator.h>

#include <vector>

namespace yvo::chord {

// The handle's cache of the ring: the arcs it has learnt, sorted by their
// center's id, at most one per node. A node owns the ids after its
// predecessor's id up to and including its own, wrapping through zero. A plain
// value: tokens keep copies of it.
struct map
{
    using arc_list = std::vector<arc, tbb::scalable_allocator<arc>>;

    arc_list arcs;

    // The arc that owns `key`, or arcs.end() when the cache cannot answer: it
    // is empty, or the candidate arc is invalid or does not cover the key.
    arc_list::const_iterator find_successor(const yvo::id & key) const noexcept;

    // Replaces `node` by the owner of its id plus one (wrapping through zero);
    // false, with `node` unchanged, when the cache cannot answer.
    bool next_node(node_info & node) const noexcept;

    // The center of every arc, in map order.
    std::vector<node_info> list_nodes() const;

    // True when the arcs chain into a closed ring (ids only are compared).
    bool complete() const noexcept;

    // Inserts a valid arc in order, replacing the arc of the same center id;
    // ignores an invalid one.
    void insert_or_replace(const arc & added);

    // Forgets the arc whose center has this id, if any.
    void erase_node(const yvo::id & center) noexcept;
};

// The ownership rule of one arc.
bool covers(const arc & candidate, const yvo::id & key) noexcept;

// key + 1 as a 256-bit number, wrapping from all ones to zero.
yvo::id successor_id(const yvo::id & key) noexcept;

} // namespace yvo::chord
