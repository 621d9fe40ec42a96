#pragma once

// A keyed priority set: the resting orders of one book side, ordered by the
// side's priority, with a hash index from order id to the order.
//
// The priority set is a B-tree, so that walking a whole side in priority
// order (a state blob, a copy of the book) reads memory in order instead of
// chasing one node per order; the index keeps a copy of each order, which is
// the key that finds it in the set. The set's nodes come from an arena of its
// own and the index from large blocks, so that a large book restored again
// reuses warm memory.

#include "util/large_block_allocator.hpp"
#include "util/node_arena.hpp"

#include <absl/container/btree_set.h>
#include <boost/unordered/hash_traits.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::finance {

namespace detail {

// Passes a hash's avalanching mark on to a hash built over it.
template <typename Hash, bool = boost::unordered::hash_is_avalanching<Hash>::value> struct avalanching_as
{
};
template <typename Hash> struct avalanching_as<Hash, true>
{
    using is_avalanching = std::true_type;
};

} // namespace detail

template <typename Order, typename Less, typename Hash, typename KeyEqual, typename Key = decltype(Order::id)>
class order_map
{
  public:
    using set_type = absl::btree_set<Order, Less, util::arena_allocator<Order>>;
    using const_iterator = typename set_type::const_iterator;
    // An index entry is the order itself, found by the id it holds: nothing
    // else is kept twice. The fields other than the id change in place (the
    // index neither hashes nor compares them).
    struct indexed
    {
        mutable Order order;
    };
    struct indexed_hash : detail::avalanching_as<Hash>
    {
        using is_transparent = void;
        std::size_t operator()(const indexed & entry) const noexcept { return Hash{}(entry.order.id); }
        std::size_t operator()(const Key & id) const noexcept { return Hash{}(id); }
    };
    struct indexed_equal
    {
        using is_transparent = void;
        bool operator()(const indexed & a, const indexed & b) const noexcept { return KeyEqual{}(a.order.id, b.order.id); }
        bool operator()(const Key & id, const indexed & entry) const noexcept { return KeyEqual{}(id, entry.order.id); }
        bool operator()(const indexed & entry, const Key & id) const noexcept { return KeyEqual{}(entry.order.id, id); }
    };
    using index_type =
        boost::unordered_flat_set<indexed, indexed_hash, indexed_equal, util::large_block_allocator<indexed>>;

    order_map() = default;
    order_map(const order_map &) = default;
    order_map(order_map &&) noexcept = default;
    order_map & operator=(const order_map &) = default;
    // Takes the other set's nodes with its arena: a B-tree moved onto one of
    // another allocator would move its orders one by one instead.
    order_map & operator=(order_map && other) noexcept
    {
        _index = std::move(other._index);
        _orders.swap(other._orders);
        other._orders.clear();
        return *this;
    }

    std::size_t size() const noexcept { return _index.size(); }
    bool empty() const noexcept { return _index.empty(); }
    const set_type & orders() const noexcept { return _orders; }
    const index_type & index() const noexcept { return _index; }

    void reserve(std::size_t count) { _index.reserve(count); }
    void clear() noexcept
    {
        _index.clear();
        _orders.clear();
    }

    std::optional<std::reference_wrapper<const Order>> find(const Key & id) const
    {
        const auto at = _index.find(id);
        if (at == _index.end()) return std::nullopt;
        return std::cref(at->order);
    }

    // Adds the order made of `fields`, whose id is `id`, unless that id rests
    // already; true when added. The priorities end on the id, so two ids
    // never share an element.
    template <typename... Args> bool emplace([[maybe_unused]] const Key & id, Args &&... fields)
    {
        const auto [at, added] = _index.insert(indexed{Order(std::forward<Args>(fields)...)});
        if (!added) return false;
        assert(KeyEqual{}(at->order.id, id));
        try {
            _orders.insert(at->order);
        } catch (...) {
            _index.erase(at);
            throw;
        }
        return true;
    }

    void erase(const Key & id)
    {
        const auto at = _index.find(id);
        if (at == _index.end()) return;
        _orders.erase(at->order);
        _index.erase(at);
    }

    // Changes the order of `id` through `change` and moves it to its new
    // place. Nothing happens for an id not held.
    template <typename Change> void update(const Key & id, Change && change)
    {
        const auto at = _index.find(id);
        if (at == _index.end()) return;
        _orders.erase(at->order);
        change(at->order);
        _orders.insert(at->order);
    }

    // Replaces the content by the `count` orders that `for_each(visit)`
    // hands to `visit` in turn (the same orders, in the same order, on every
    // call); the set is built in linear time when they come in priority
    // order. An id given twice keeps its first order only, so that every
    // element stays reachable by its id.
    //
    // `side_by_side(index, orders)` runs the two callables that fill the
    // index and the set (on two threads, if it will: they touch disjoint
    // members). The set cannot see an id given twice, which is rare: the map
    // is then filled again one order at a time.
    template <typename ForEach, typename SideBySide>
    void adopt_sequence(std::size_t count, const ForEach & for_each, const SideBySide & side_by_side)
    {
        clear();
        _index.reserve(count);
        bool ids_unique = true;
        side_by_side([&] { ids_unique = fill_index(count, for_each); },
                     [&] { for_each([&](const Order & o) { _orders.insert(_orders.end(), o); }); });
        if (ids_unique) return;
        clear();
        for_each([&](const Order & o) {
            if (_index.insert(indexed{o}).second) _orders.insert(_orders.end(), o);
        });
    }

  private:
    // Puts the orders into the reserved index; false when an id came twice
    // (the first order of it is kept).
    template <typename ForEach> bool fill_index(std::size_t count, const ForEach & for_each)
    {
        if constexpr (boost::unordered::hash_is_avalanching<Hash>::value &&
                      std::is_trivially_copyable_v<Order>) {
            if (count >= hash_order_count && count <= std::numeric_limits<std::uint32_t>::max())
                return fill_index_in_hash_order(count, for_each);
        }
        bool ids_unique = true;
        for_each([&](const Order & o) { ids_unique &= _index.insert(indexed{o}).second; });
        return ids_unique;
    }

    // The index picks a slot from the high bits of an avalanching hash: put
    // in in the order of those bits (a counting sort, stable, so that the
    // first of two equal ids still wins), a table larger than the caches
    // fills front to back instead of at a random place per order. The orders
    // wait in a copy, fetched a few ahead of their insertion.
    template <typename ForEach> bool fill_index_in_hash_order(std::size_t count, const ForEach & for_each)
    {
        using u32_array = std::vector<std::uint32_t, util::large_block_allocator<std::uint32_t>>;
        const int bits = std::bit_width(count / 8);
        const int shift = std::numeric_limits<std::size_t>::digits - bits;
        std::vector<Order, util::large_block_allocator<Order>> staged;
        staged.reserve(count);
        u32_array buckets;
        buckets.reserve(count);
        std::vector<std::uint32_t> starts((std::size_t{1} << bits) + 1);
        for_each([&](const Order & o) {
            staged.push_back(o);
            buckets.push_back(static_cast<std::uint32_t>(Hash{}(o.id) >> shift));
            ++starts[buckets.back() + 1];
        });
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        u32_array in_hash_order(staged.size());
        for (std::size_t k = 0; k < staged.size(); ++k)
            in_hash_order[starts[buckets[k]]++] = static_cast<std::uint32_t>(k);

        constexpr std::size_t ahead = 16;
        bool ids_unique = true;
        for (std::size_t k = 0; k < in_hash_order.size(); ++k) {
            if (k + ahead < in_hash_order.size()) {
                const Order * next = &staged[in_hash_order[k + ahead]];
                __builtin_prefetch(next);
                __builtin_prefetch(reinterpret_cast<const char *>(next + 1) - 1);
            }
            ids_unique &= _index.insert(indexed{staged[in_hash_order[k]]}).second;
        }
        return ids_unique;
    }

    // Below this, the index of a sequence fits in the caches anyway.
    static constexpr std::size_t hash_order_count = 1 << 16;

    index_type _index;
    set_type _orders;
};

} // namespace yvo::finance
