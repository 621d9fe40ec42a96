#pragma once

// A node's entries by name, with how many of the names end in each four
// bytes, so that a removal by suffix passes over the entries where no name
// can end with it rather than testing every name the node holds: a DROP
// TABLE sends one for the table's tag links, and beside an hourly table of
// 100 000 shards each DROP tested all of them. Every change to the set of
// names goes through here, so the counts cannot miss one.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::test_node {

template <typename Value> class named_entries
{
  public:
    using map_type = std::map<std::string, Value>;
    using iterator = typename map_type::iterator;
    using const_iterator = typename map_type::const_iterator;

    iterator begin() noexcept { return map_.begin(); }
    iterator end() noexcept { return map_.end(); }
    const_iterator begin() const noexcept { return map_.begin(); }
    const_iterator end() const noexcept { return map_.end(); }
    iterator find(const std::string & name) { return map_.find(name); }
    const_iterator find(const std::string & name) const { return map_.find(name); }
    iterator lower_bound(const std::string & name) { return map_.lower_bound(name); }
    const_iterator lower_bound(const std::string & name) const { return map_.lower_bound(name); }
    bool contains(const std::string & name) const { return map_.contains(name); }
    Value & at(const std::string & name) { return map_.at(name); }
    const Value & at(const std::string & name) const { return map_.at(name); }
    std::size_t size() const noexcept { return map_.size(); }

    Value & operator[](const std::string & name) { return try_emplace(name).first->second; }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const std::string & name, Args &&... args)
    {
        auto made = map_.try_emplace(name, std::forward<Args>(args)...);
        if (made.second) count(name, 1);
        return made;
    }
    template <typename V> std::pair<iterator, bool> insert_or_assign(const std::string & name, V && value)
    {
        auto made = map_.insert_or_assign(name, std::forward<V>(value));
        if (made.second) count(name, 1);
        return made;
    }
    iterator erase(iterator at)
    {
        count(at->first, -1);
        return map_.erase(at);
    }

    // False only where no name ends with `suffix`.
    bool may_end_with(std::string_view suffix) const
    {
        if (suffix.size() >= tail_bytes) return tails_.contains(tail_of(suffix));
        return std::ranges::any_of(tails_, [&](const auto & tail) { return tail.first.ends_with(suffix); });
    }

  private:
    static constexpr std::size_t tail_bytes = 4;

    // A name's last four bytes, or the whole of a shorter one.
    static std::string_view tail_of(std::string_view name) noexcept
    {
        return name.substr(name.size() - std::min(name.size(), tail_bytes));
    }
    void count(std::string_view name, int change)
    {
        const auto tail = tail_of(name);
        auto at = tails_.find(tail);
        if (at == tails_.end()) at = tails_.emplace(std::string{tail}, 0).first;
        at->second += static_cast<std::size_t>(change);
        if (at->second == 0) tails_.erase(at);
    }

    map_type map_;
    std::map<std::string, std::size_t, std::less<>> tails_;
};

} // namespace yvo::test_node
