#pragma once

// A map of distinct keys in ascending order whose mapped values never move
// once placed. The keys and the place of each value are one flat sorted
// vector; the values sit in pools beside it. Merging two maps walks both
// key vectors once and takes the other map's pools over whole, so that a
// large value (a partial result is ten times its key) is never copied or
// moved by a merge, a fold or a rewrite of the keys: what moves per key is
// the key and two 32-bit numbers.

#include "util/allocation_policy.hpp"
#include "util/huge_pages.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::protocol::ts {

template <typename Key, typename Mapped> class pooled_ordered_map
{
  public:
    using key_type = Key;
    using mapped_type = Mapped;
    using pool = std::vector<Mapped, tbb::scalable_allocator<Mapped>>;

  private:
    struct entry
    {
        Key key;
        std::uint32_t pool;
        std::uint32_t index;
    };
    using entry_vector = std::vector<entry, tbb::scalable_allocator<entry>>;
    using pool_vector = std::vector<pool, tbb::scalable_allocator<pool>>;

    // What an iterator reads: the key and its value, as a pair would name
    // them.
    template <bool Const> struct reference_pair
    {
        const Key & first;
        std::conditional_t<Const, const Mapped &, Mapped &> second;
    };

    template <bool Const> class basic_iterator
    {
        using pools_type = std::conditional_t<Const, const pool_vector, pool_vector>;

      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = reference_pair<Const>;
        using difference_type = std::ptrdiff_t;
        using reference = reference_pair<Const>;

        struct pointer
        {
            reference pair;
            const reference * operator->() const noexcept { return &pair; }
        };

        basic_iterator() noexcept = default;
        basic_iterator(const entry * at, pools_type * pools) noexcept : at_{at}, pools_{pools} {}
        // A mutable iterator reads as a const one.
        operator basic_iterator<true>() const noexcept { return {at_, pools_}; }

        reference operator*() const noexcept { return {at_->key, (*pools_)[at_->pool][at_->index]}; }
        pointer operator->() const noexcept { return {**this}; }
        basic_iterator & operator++() noexcept
        {
            ++at_;
            return *this;
        }
        basic_iterator operator++(int) noexcept
        {
            basic_iterator before = *this;
            ++at_;
            return before;
        }
        basic_iterator & operator--() noexcept
        {
            --at_;
            return *this;
        }
        basic_iterator operator--(int) noexcept
        {
            basic_iterator before = *this;
            --at_;
            return before;
        }
        friend bool operator==(const basic_iterator & a, const basic_iterator & b) noexcept
        {
            return a.at_ == b.at_;
        }

      private:
        const entry * at_ = nullptr;
        pools_type * pools_ = nullptr;
    };

  public:
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    iterator begin() noexcept { return {entries_.data(), &pools_}; }
    iterator end() noexcept { return {entries_.data() + entries_.size(), &pools_}; }
    const_iterator begin() const noexcept { return {entries_.data(), &pools_}; }
    const_iterator end() const noexcept { return {entries_.data() + entries_.size(), &pools_}; }

    void clear() noexcept
    {
        entries_.clear();
        pools_.clear();
    }

    // The key in its place, its value replaced when it is there already.
    // Ascending keys append; any other key shifts the keys after it.
    void insert_or_assign(const Key & key, Mapped value)
    {
        const auto at = entries_.empty() || entries_.back().key < key
                            ? entries_.end()
                            : std::lower_bound(entries_.begin(), entries_.end(), key, key_below);
        if (at != entries_.end() && at->key == key) {
            pools_[at->pool][at->index] = std::move(value);
            return;
        }
        const std::uint32_t index = place(std::move(value));
        entries_.insert(at, entry{key, static_cast<std::uint32_t>(pools_.size() - 1), index});
    }

    // Where a value sits: its pool and its index there.
    struct place_type
    {
        std::uint32_t pool = 0;
        std::uint32_t index = 0;
    };
    using pool_list = pool_vector;

    // Becomes the map of distinct keys, in any order, to the values at
    // their places: `for_each(visit)` calls visit(key, place) for each of
    // `count` keys, then `make_pools()` gives the pools the places are in
    // (what the keys came from may be given back by then).
    template <typename ForEach, typename MakePools>
    void assign_placed(std::size_t count, ForEach for_each, MakePools make_pools)
    {
        clear();
        entries_.reserve(count);
        for_each([this](const Key & key, place_type at) {
            entries_.push_back(entry{key, at.pool, at.index});
        });
        pools_ = make_pools();
        std::sort(entries_.begin(), entries_.end(),
                  [](const entry & a, const entry & b) { return a.key < b.key; });
    }

    // Becomes the map of keys[i] to values[i]: of equal keys the first one
    // given stays, the values of the others are dropped with the pool.
    // Keys in ascending order cost no sort.
    void assign_unordered(const std::vector<Key> & keys, pool values)
    {
        clear();
        const std::size_t count = std::min(keys.size(), values.size());
        entries_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entries_.push_back(entry{keys[i], 0, static_cast<std::uint32_t>(i)});
        if (count != 0) pools_.push_back(std::move(values));
        stable_sort_runs(entries_);
        drop_later_duplicates();
    }

    // Every key of `source` ends here once: a key both hold keeps this
    // map's value after combine(this map's value, source's value) changed
    // it, a key only `source` holds comes over with its value. `source` is
    // left empty. Should combine throw, the keys of both maps stay as they
    // were (values combined before stay combined).
    template <typename Combine> void merge(pooled_ordered_map && source, Combine combine)
    {
        if (source.entries_.empty()) return source.clear();
        if (entries_.empty()) {
            entries_ = std::move(source.entries_);
            pools_ = std::move(source.pools_);
            return source.clear();
        }
        const auto offset = static_cast<std::uint32_t>(pools_.size());
        entry_vector merged;
        reserve_entries(merged, entries_.size() + source.entries_.size());
        auto held = entries_.cbegin();
        auto next = source.entries_.cbegin();
        while (held != entries_.cend() && next != source.entries_.cend()) {
            if (held->key < next->key) {
                merged.push_back(*held++);
            } else if (next->key < held->key) {
                merged.push_back(entry{next->key, next->pool + offset, next->index});
                ++next;
            } else {
                combine(value_of(*held), source.value_of(*next));
                merged.push_back(*held++);
                ++next;
            }
        }
        merged.insert(merged.end(), held, entries_.cend());
        for (; next != source.entries_.cend(); ++next)
            merged.push_back(entry{next->key, next->pool + offset, next->index});
        pools_.reserve(pools_.size() + source.pools_.size());
        for (auto & taken : source.pools_)
            pools_.push_back(std::move(taken));
        entries_ = std::move(merged);
        source.clear();
    }

    // Every key becomes key_of(key); the keys that then compare equal fold
    // into the first of them in the former order, combine(held, next) for
    // each next one in that order.
    template <typename KeyOf, typename Combine> void fold_keys(KeyOf key_of, Combine combine)
    {
        for (auto & kept : entries_)
            kept.key = key_of(kept.key);
        stable_sort_runs(entries_);
        std::size_t written = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (written != 0 && entries_[written - 1].key == entries_[i].key)
                combine(value_of(entries_[written - 1]), value_of(entries_[i]));
            else
                entries_[written++] = entries_[i];
        }
        entries_.resize(written);
    }

    // Each key replaced by rewrite(key), which must compare to every other
    // key as the key it replaces did.
    template <typename Rewrite> void rewrite_keys(Rewrite rewrite)
    {
        for (auto & kept : entries_)
            kept.key = rewrite(kept.key);
    }

  private:
    static bool key_below(const entry & held, const Key & key) noexcept { return held.key < key; }

    Mapped & value_of(const entry & at) noexcept { return pools_[at.pool][at.index]; }

    // The value's place at the end of the last pool, a new pool when there
    // is none or the last one's indices ran out.
    std::uint32_t place(Mapped && value)
    {
        if (pools_.empty() || pools_.back().size() == std::numeric_limits<std::uint32_t>::max())
            pools_.emplace_back();
        pools_.back().push_back(std::move(value));
        return static_cast<std::uint32_t>(pools_.back().size() - 1);
    }

    // A large merge result goes onto huge pages, in a block the allocator
    // keeps for the next merge of that size.
    static void reserve_entries(entry_vector & entries, std::size_t count)
    {
        if (util::is_advised_size(count * sizeof(entry))) keep_large_blocks();
        util::reserve_large(entries, count);
    }

    // A stable sort by key that merges the ascending runs already there:
    // keys that come as a few sorted runs (one per bucket, per shard) cost
    // a pass per doubling of the run length.
    static void stable_sort_runs(entry_vector & entries)
    {
        const auto below = [](const entry & a, const entry & b) { return a.key < b.key; };
        std::vector<std::size_t> starts{0};
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].key < entries[i - 1].key) starts.push_back(i);
        while (starts.size() > 1) {
            std::vector<std::size_t> merged_starts;
            for (std::size_t r = 0; r < starts.size(); r += 2) {
                merged_starts.push_back(starts[r]);
                if (r + 1 == starts.size()) break;
                const std::size_t last = r + 2 < starts.size() ? starts[r + 2] : entries.size();
                std::inplace_merge(entries.begin() + static_cast<std::ptrdiff_t>(starts[r]),
                                   entries.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]),
                                   entries.begin() + static_cast<std::ptrdiff_t>(last), below);
            }
            starts = std::move(merged_starts);
        }
    }

    void drop_later_duplicates()
    {
        const auto last = std::unique(entries_.begin(), entries_.end(),
                                      [](const entry & a, const entry & b) { return a.key == b.key; });
        entries_.erase(last, entries_.end());
    }

    entry_vector entries_;
    pool_vector pools_;
};

} // namespace yvo::protocol::ts
