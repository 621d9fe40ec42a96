#pragma once

// A keyed priority set: the resting orders of one book side, ordered by the
// side's priority, with a hash index from order id to the set element.

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <utility>

namespace yvo::finance {

template <typename Order, typename Less, typename Hash, typename KeyEqual, typename Key = decltype(Order::id)>
class order_map
{
  public:
    using set_type = std::set<Order, Less, tbb::scalable_allocator<Order>>;
    using const_iterator = typename set_type::const_iterator;
    using index_type = boost::unordered_flat_map<Key, const_iterator, Hash, KeyEqual,
                                                 tbb::scalable_allocator<std::pair<const Key, const_iterator>>>;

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
        return std::cref(*at->second);
    }

    // Adds the order unless its id rests already; true when added. The
    // priorities end on the id, so two ids never share an element.
    template <typename... Args> bool emplace(const Key & id, Args &&... fields)
    {
        if (_index.contains(id)) return false;
        const auto placed = _orders.emplace(std::forward<Args>(fields)...).first;
        _index.emplace(id, placed);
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
    // place, reusing its node. Nothing happens for an id not held.
    template <typename Change> void update(const Key & id, Change && change)
    {
        const auto at = _index.find(id);
        if (at == _index.end()) return;
        auto node = _orders.extract(at->second);
        change(node.value());
        const auto result = _orders.insert(std::move(node));
        at->second = result.position;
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
            if (_index.contains(entry.id)) continue;
            const auto placed = _orders.insert(_orders.end(), entry);
            _index.emplace(entry.id, placed);
        }
    }

  private:
    index_type _index;
    set_type _orders;
};

} // namespace yvo::finance
