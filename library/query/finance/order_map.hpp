#pragma once

// A keyed priority set: the resting orders of one book side, ordered by the
// side's priority, with a hash index from order id to the order.
//
// The priority set is a B-tree, so that walking a whole side in priority
// order (a state blob, a copy of the book) reads memory in order instead of
// chasing one node per order; the index keeps a copy of each order, which is
// the key that finds it in the set.

#include "util/btree_allocator.hpp"

#include <absl/container/btree_set.h>
#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace yvo::finance {

template <typename Order, typename Less, typename Hash, typename KeyEqual, typename Key = decltype(Order::id)>
class order_map
{
  public:
    using set_type = absl::btree_set<Order, Less, yvo::detail::btree_allocator<Order>>;
    using const_iterator = typename set_type::const_iterator;
    using index_type =
        boost::unordered_flat_map<Key, Order, Hash, KeyEqual, tbb::scalable_allocator<std::pair<const Key, Order>>>;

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
        return std::cref(at->second);
    }

    // Adds the order unless its id rests already; true when added. The
    // priorities end on the id, so two ids never share an element.
    template <typename... Args> bool emplace(const Key & id, Args &&... fields)
    {
        const auto [at, added] = _index.try_emplace(id, std::forward<Args>(fields)...);
        if (!added) return false;
        try {
            _orders.insert(at->second);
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
        _orders.erase(at->second);
        _index.erase(at);
    }

    // Changes the order of `id` through `change` and moves it to its new
    // place. Nothing happens for an id not held.
    template <typename Change> void update(const Key & id, Change && change)
    {
        const auto at = _index.find(id);
        if (at == _index.end()) return;
        _orders.erase(at->second);
        change(at->second);
        _orders.insert(at->second);
    }

    // Replaces the content by `entries`, built in linear time when they come
    // in priority order. An id given twice keeps its first entry only, so
    // that every element stays reachable by its id.
    template <typename Range> void adopt_sequence(const Range & entries)
    {
        _index.clear();
        _orders.clear();
        _index.reserve(std::size(entries));
        for (const auto & entry : entries) {
            if (!_index.try_emplace(entry.id, entry).second) continue;
            _orders.insert(_orders.end(), entry);
        }
    }

  private:
    index_type _index;
    set_type _orders;
};

} // namespace yvo::finance
