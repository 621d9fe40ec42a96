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

#include "util/large_array.hpp"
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
#include <span>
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

    // Where the orders of a sequence go in the index, noted by whoever makes
    // them, one id after the other in the sequence's order, while they are at
    // hand: the index fill then need not read them twice. Notes nothing
    // below the size from which the order of the insertions matters.
    class index_plan
    {
      public:
        index_plan() = default;
        explicit index_plan(std::size_t count)
        {
            if constexpr (boost::unordered::hash_is_avalanching<Hash>::value) {
                if (count < hash_order_count || count > std::numeric_limits<std::uint32_t>::max()) return;
                const int bits = std::bit_width(count / 128);
                _shift = std::numeric_limits<std::size_t>::digits - bits;
                _buckets = util::make_large_array<std::uint32_t>(count);
                _starts.assign((std::size_t{1} << bits) + 1, 0);
                _room = count;
            }
        }
        void note(const Key & id) noexcept
        {
            if (_noted == _room) return;
            const auto bucket = static_cast<std::uint32_t>(Hash{}(id) >> _shift);
            _buckets[_noted++] = bucket;
            ++_starts[bucket + 1];
        }

      private:
        friend class order_map;
        int _shift = 0;
        std::size_t _room = 0, _noted = 0;
        util::large_array<std::uint32_t> _buckets;
        std::vector<std::uint32_t> _starts;
    };

    // Replaces the content by a sequence of orders, in steps, so that a
    // caller may fill the members of several maps at once: begin_adoption
    // empties the map and reserves its index; adopt_into_index and
    // adopt_into_set, given the same orders, then fill one member each and
    // touch nothing else, so that the two, and those of other maps, may run
    // on threads of their own; end_adoption, once both ended, takes what
    // adopt_into_index returned. The set is built in linear time when the
    // orders come in priority order. An id given twice keeps its first order
    // only, so that every element stays reachable by its id; the set cannot
    // see one, which is rare: the map is then filled again one order at a
    // time.
    void begin_adoption(std::size_t count)
    {
        clear();
        _index.reserve(count);
    }
    // False when an id came twice (the first order of it is kept). `plan`,
    // noted for every order of `orders` or for none, is used up.
    bool adopt_into_index(std::span<const Order> orders, index_plan & plan)
    {
        if (plan._room != 0 && plan._noted == orders.size()) return fill_index_in_plan_order(orders, plan);
        bool ids_unique = true;
        for (const Order & o : orders)
            ids_unique &= _index.insert(indexed{o}).second;
        return ids_unique;
    }
    bool adopt_into_index(std::span<const Order> orders)
    {
        index_plan plan{orders.size()};
        if (plan._room != 0)
            for (const Order & o : orders) plan.note(o.id);
        return adopt_into_index(orders, plan);
    }
    void adopt_into_set(std::span<const Order> orders)
    {
        for (const Order & o : orders)
            _orders.insert(_orders.end(), o);
    }
    void end_adoption(std::span<const Order> orders, bool ids_unique)
    {
        if (ids_unique) return;
        clear();
        for (const Order & o : orders)
            if (_index.insert(indexed{o}).second) _orders.insert(_orders.end(), o);
    }

  private:
    // The index picks a slot from the high bits of an avalanching hash: put
    // in in the order of those bits (the plan's buckets; a counting sort,
    // stable, so that the first of two equal ids still wins), a table larger
    // than the caches fills front to back instead of at a random place per
    // order. Each order is fetched a few ahead of its insertion.
    bool fill_index_in_plan_order(std::span<const Order> orders, index_plan & plan)
    {
        std::vector<std::uint32_t> & starts = plan._starts;
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        const auto in_hash_order = util::make_large_array<std::uint32_t>(orders.size());
        for (std::size_t k = 0; k < orders.size(); ++k)
            in_hash_order[starts[plan._buckets[k]]++] = static_cast<std::uint32_t>(k);
        plan = index_plan{};

        constexpr std::size_t ahead = 16;
        bool ids_unique = true;
        for (std::size_t k = 0; k < orders.size(); ++k) {
            if (k + ahead < orders.size()) {
                const Order * next = &orders[in_hash_order[k + ahead]];
                __builtin_prefetch(next);
                __builtin_prefetch(reinterpret_cast<const char *>(next + 1) - 1);
            }
            ids_unique &= _index.insert(indexed{orders[in_hash_order[k]]}).second;
        }
        return ids_unique;
    }

    // Below this, the index of a sequence fits in the caches anyway.
    static constexpr std::size_t hash_order_count = 1 << 16;

    index_type _index;
    set_type _orders;
};

} // namespace yvo::finance
