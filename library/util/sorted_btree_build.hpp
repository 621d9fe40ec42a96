#pragma once

// Builds an absl B-tree set from values already in its order, node by node,
// without a comparison or a split per value: what a large ordered set
// restored from a file of its own order costs once its values are at hand.
// One insertion per value, even with an end hint, keeps one thread busy for
// longer than every other part of such a restore, and cannot be split;
// here the leaves and their parents are filled side by side, each task its
// own run of the values.
//
// The B-tree keeps its nodes to itself: the build reaches them through the
// one door absl opens to a helper of its own, `btree_access`, whose member
// template is specialised for a door type of this file, once per set type
// (YVO_SORTED_BTREE_BUILD, at namespace scope, after the set type is
// complete). The shape is absl's own: every leaf at the same depth, values in
// every node, the leftmost leaf as the root's parent, the rightmost leaf and
// the size kept by the tree; the tree's own checks (verify()) hold for it.

#include "util/side_by_side.hpp"

#include <absl/container/btree_set.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace yvo::util {

// What the build needs of one tree, which only the door can reach.
template <typename Node> struct btree_internals
{
    Node *& root;
    Node *& rightmost;
    std::size_t & size;
    int node_slots;
    std::size_t leaf_bytes;
    std::size_t internal_bytes;
    void (*set_count)(Node * node, int count);
    void * (*slot)(Node * node, int at);
};

struct sorted_btree_door_key
{
};

// Hands the build to the tree of `set` through the door.
template <typename Set> struct sorted_btree_door
{
    using size_type = std::size_t;
    using value_type = typename Set::value_type;

    Set & set;
    std::span<const value_type> values;
    // Filled by the build: false when two neighbours of `values` were not in
    // the set's order, the set then left empty.
    bool in_order = true;

    template <typename Node> void build(const btree_internals<Node> & tree);
};

// Replaces the content of `set`, which must be empty, by `values`, when each
// is before the next under the set's order: true then. False, the set left
// empty, when two neighbours are not (equal or the wrong way round), which
// the build checks as it goes; the caller then inserts them as they come. A
// failed allocation leaves the set empty and throws.
template <typename Set> bool build_sorted_btree(Set & set, std::span<const typename Set::value_type> values)
{
    assert(set.empty());
    sorted_btree_door<Set> door{set, values};
    absl::container_internal::btree_access::erase_if(door, sorted_btree_door_key{});
    return door.in_order;
}

namespace detail {

// `count` things spread over `parts` as evenly as they go: the first
// count % parts get one more.
struct even_split
{
    std::size_t count;
    std::size_t parts;

    std::size_t size_of(std::size_t part) const noexcept { return count / parts + (part < count % parts); }
    std::size_t start_of(std::size_t part) const noexcept
    {
        return part * (count / parts) + std::min(part, count % parts);
    }
};

} // namespace detail

template <typename Set>
template <typename Node>
void sorted_btree_door<Set>::build(const btree_internals<Node> & tree)
{
    static_assert(std::is_trivially_copyable_v<value_type> && std::is_trivially_destructible_v<value_type>,
                  "a build that fails frees its nodes without destroying their values");
    using allocator_type = typename Set::allocator_type;
    constexpr auto alignment = Node::Alignment();
    const std::size_t slots = static_cast<std::size_t>(tree.node_slots);
    const std::size_t n = values.size();
    if (n <= slots) {
        // One leaf, the root, of the size it holds: as the tree makes it.
        try {
            for (std::size_t k = 0; k < n && in_order; ++k) {
                in_order = k == 0 || set.key_comp()(values[k - 1], values[k]);
                if (in_order) set.insert(set.end(), values[k]);
            }
        } catch (...) {
            set.clear();
            throw;
        }
        if (!in_order) set.clear();
        return;
    }

    // The leaves take every value but those between two leaves, which go to
    // the lowest node above both; each level above has as few nodes as
    // hold the one below, children spread evenly.
    const std::size_t leaf_count = (n + 1 + slots) / (slots + 1);
    const detail::even_split leaf_values{n - (leaf_count - 1), leaf_count};
    // Where leaf k's values begin among all: those of the leaves before it
    // and one between each two.
    const auto leaf_start = [&](std::size_t leaf) { return leaf_values.start_of(leaf) + leaf; };

    // The nodes of each level, leaves first, and per level above the
    // leaves, how its children are spread over it.
    std::vector<std::vector<void *>> levels;
    std::vector<detail::even_split> children;
    // Sizes as absl asks its allocator for them (in units of the alignment).
    const auto bytes_of_level = [&](std::size_t level) {
        const std::size_t bytes = level == 0 ? tree.leaf_bytes : tree.internal_bytes;
        return (bytes + alignment - 1) / alignment * alignment;
    };
    allocator_type allocator = set.get_allocator();
    const auto free_all = [&] {
        for (std::size_t level = 0; level < levels.size(); ++level)
            for (void * node : levels[level])
                absl::container_internal::Deallocate<alignment>(&allocator, node, bytes_of_level(level));
        levels.clear();
    };
    // The nodes come from the set's allocator on this thread (which need not
    // be shared safely), before any is filled: from an arena all at once.
    try {
        std::size_t count = leaf_count;
        for (;;) {
            const std::size_t bytes = bytes_of_level(levels.size());
            std::vector<void *> nodes(count);
            if constexpr (requires { allocator.allocate_nodes(bytes, count, nodes.data()); })
                allocator.allocate_nodes(bytes, count, nodes.data());
            else
                for (void *& node : nodes)
                    node = absl::container_internal::Allocate<alignment>(&allocator, bytes);
            levels.push_back(std::move(nodes));
            if (count == 1) break;
            const std::size_t parents = (count + slots) / (slots + 1);
            children.push_back({count, parents});
            count = parents;
        }
    } catch (...) {
        free_all();
        throw;
    }
    const std::size_t height = levels.size();
    assert(height >= 2);
    // The first leaf under node k of `level` (0 for the leaves).
    const auto first_leaf = [&](std::size_t level, std::size_t k) {
        for (std::size_t below = level; below > 0; --below)
            k = children[below - 1].start_of(k);
        return k;
    };
    const auto node_at = [&](std::size_t level, std::size_t k) {
        return static_cast<Node *>(levels[level][k]);
    };
    // The root's parent is the leftmost leaf; every other node's is set
    // by the node above it (init_child).
    const auto parent_of = [&](std::size_t level) -> Node * {
        return level + 1 == height ? node_at(0, 0) : nullptr;
    };
    const auto put = [&](Node * node, std::size_t at, const value_type & value) {
        void * slot = tree.slot(node, static_cast<int>(at));
        absl::container_internal::SanitizerUnpoisonMemoryRegion(slot, sizeof(value_type));
        ::new (slot) value_type(value);
    };
    const auto & less = set.key_comp();
    // Node k of `level` above the leaves, its children filled: its values
    // are those after the last leaf of each child but the last.
    const auto fill_internal = [&](std::size_t level, std::size_t k) {
        Node * node = node_at(level, k);
        node->init_internal(parent_of(level));
        const auto & spread = children[level - 1];
        const std::size_t first = spread.start_of(k);
        const std::size_t count = spread.size_of(k);
        for (std::size_t c = 0; c < count; ++c) {
            node->init_child(static_cast<int>(c), node_at(level - 1, first + c));
            if (c + 1 < count) put(node, c, values[leaf_start(first_leaf(level - 1, first + c + 1)) - 1]);
        }
        tree.set_count(node, static_cast<int>(count - 1));
    };
    // A task fills a run of the nodes just above the leaves with their
    // leaves, and checks the order of the values from its first leaf's first
    // to the one before the next run's.
    const auto & spread = children[0];
    const std::size_t runs = std::min<std::size_t>(spread.parts, 64);
    const detail::even_split run_split{spread.parts, runs};
    std::vector<char> run_in_order(runs, 1);
    const auto fill_run = [&](std::size_t run) {
        const std::size_t first_parent = run_split.start_of(run);
        const std::size_t end_parent = first_parent + run_split.size_of(run);
        const std::size_t begin_leaf = spread.start_of(first_parent);
        const std::size_t end_leaf = end_parent == spread.parts ? leaf_count : spread.start_of(end_parent);
        for (std::size_t leaf = begin_leaf; leaf < end_leaf; ++leaf) {
            Node * node = node_at(0, leaf);
            node->init_leaf(tree.node_slots, nullptr);
            const std::size_t start = leaf_start(leaf);
            const std::size_t count = leaf_values.size_of(leaf);
            for (std::size_t at = 0; at < count; ++at)
                put(node, at, values[start + at]);
            tree.set_count(node, static_cast<int>(count));
        }
        const std::size_t begin = leaf_start(begin_leaf);
        const std::size_t end = end_leaf == leaf_count ? n : leaf_start(end_leaf);
        bool ordered = true;
        for (std::size_t at = std::max<std::size_t>(begin, 1); at < end; ++at)
            ordered &= less(values[at - 1], values[at]);
        run_in_order[run] = ordered;
        for (std::size_t parent = first_parent; parent < end_parent; ++parent)
            fill_internal(1, parent);
    };
    try {
        util::run_side_by_side(runs, fill_run);
    } catch (...) {
        free_all();
        throw;
    }
    in_order =
        std::all_of(run_in_order.begin(), run_in_order.end(), [](char ordered) { return ordered != 0; });
    if (!in_order) {
        free_all();
        return;
    }
    for (std::size_t level = 2; level < height; ++level)
        for (std::size_t k = 0; k < levels[level].size(); ++k)
            fill_internal(level, k);
    tree.root = node_at(height - 1, 0);
    tree.rightmost = node_at(0, leaf_count - 1);
    tree.size = n;
}

} // namespace yvo::util

// Opens the door for the set type `...` (at namespace scope).
#define YVO_SORTED_BTREE_BUILD(...)                                                                          \
    namespace absl {                                                                                         \
    ABSL_NAMESPACE_BEGIN                                                                                     \
    namespace container_internal {                                                                           \
    template <>                                                                                              \
    inline auto                                                                                              \
    btree_access::erase_if<yvo::util::sorted_btree_door<__VA_ARGS__>, yvo::util::sorted_btree_door_key>(     \
        yvo::util::sorted_btree_door<__VA_ARGS__> & door, yvo::util::sorted_btree_door_key) -> std::size_t   \
    {                                                                                                        \
        auto & tree = door.set.tree_;                                                                        \
        using node_type = std::remove_pointer_t<std::remove_reference_t<decltype(tree.mutable_root())>>;     \
        door.build(yvo::util::btree_internals<node_type>{                                                    \
            tree.mutable_root(), tree.mutable_rightmost(), tree.size_, node_type::kNodeSlots,                \
            node_type::LeafSize(), node_type::InternalSize(),                                                \
            [](node_type * node, int count) {                                                                \
                node->set_finish(static_cast<typename node_type::field_type>(count));                        \
            },                                                                                               \
            [](node_type * node, int at) -> void * { return node->slot(at); }});                             \
        return 0;                                                                                            \
    }                                                                                                        \
    }                                                                                                        \
    ABSL_NAMESPACE_END                                                                                       \
    }
