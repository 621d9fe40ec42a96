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
#include "util/sorted_btree_build.hpp"
#include "util/split_flat_set.hpp"

#include <absl/container/btree_set.h>
#include <boost/unordered/hash_traits.hpp>

#include <algorithm>
#include <array>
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
        bool operator()(const indexed & a, const indexed & b) const noexcept
        {
            return KeyEqual{}(a.order.id, b.order.id);
        }
        bool operator()(const Key & id, const indexed & entry) const noexcept
        {
            return KeyEqual{}(id, entry.order.id);
        }
        bool operator()(const indexed & entry, const Key & id) const noexcept
        {
            return KeyEqual{}(entry.order.id, id);
        }
    };
    // In eight parts, so that a restore fills them side by side: with both
    // sides' parts and sets on threads of their own, four parts left most
    // of a many-core machine idle while each part's fill took the longest.
    using index_type =
        util::split_flat_set<indexed, indexed_hash, indexed_equal, util::large_block_allocator<indexed>, 3>;

    order_map() = default;
    order_map(const order_map &) = default;
    order_map(order_map &&) noexcept = default;
    order_map & operator=(const order_map &) = default;
    // Takes the other set's nodes with its arena: a B-tree moved onto one of
    // another allocator would move its orders one by one instead.
    order_map & operator=(order_map && other) noexcept
    {
        index_ = std::move(other.index_);
        orders_.swap(other.orders_);
        other.orders_.clear();
        return *this;
    }

    std::size_t size() const noexcept { return index_.size(); }
    bool empty() const noexcept { return index_.empty(); }
    const set_type & orders() const noexcept { return orders_; }
    bool contains(const Key & id) const { return index_.contains(id); }

    void reserve(std::size_t count) { index_.reserve(count); }
    void clear() noexcept
    {
        index_.clear();
        orders_.clear();
    }

    std::optional<std::reference_wrapper<const Order>> find(const Key & id) const
    {
        const auto at = index_.find(id);
        if (!at) return std::nullopt;
        return std::cref(at->order);
    }

    // Adds the order made of `fields`, whose id is `id`, unless that id rests
    // already; true when added. The priorities end on the id, so two ids
    // never share an element.
    template <typename... Args> bool emplace([[maybe_unused]] const Key & id, Args &&... fields)
    {
        const auto [at, added] = index_.insert(indexed{Order(std::forward<Args>(fields)...)});
        if (!added) return false;
        assert(KeyEqual{}(at->order.id, id));
        try {
            orders_.insert(at->order);
        } catch (...) {
            index_.erase(at);
            throw;
        }
        return true;
    }

    void erase(const Key & id)
    {
        const auto at = index_.find(id);
        if (!at) return;
        orders_.erase(at->order);
        index_.erase(at);
    }

    // Changes the order of `id` through `change` and moves it to its new
    // place. Nothing happens for an id not held.
    template <typename Change> void update(const Key & id, Change && change)
    {
        const auto at = index_.find(id);
        if (!at) return;
        orders_.erase(at->order);
        change(at->order);
        orders_.insert(at->order);
    }

    // The set cut into about `count` runs of near equal length, for passes
    // over it side by side: the orders that begin the runs after the first,
    // in priority order (fewer when the set holds few orders). An order
    // belongs to the run after the last of them not after it. They are picked
    // from a sample of the index, whose hash order is unrelated to priority.
    std::vector<Order> run_starts(std::size_t count) const
    {
        constexpr std::size_t sampled_per_run = 32;
        const std::size_t per_part = count * sampled_per_run / index_part_count + 1;
        std::vector<Order> sample;
        sample.reserve(per_part * index_part_count);
        for (std::size_t part = 0; part < index_part_count; ++part) {
            std::size_t taken = 0;
            for (auto at = index_.part(part).begin(); at != index_.part(part).end() && taken < per_part;
                 ++at, ++taken)
                sample.push_back(at->order);
        }
        std::sort(sample.begin(), sample.end(), Less{});
        std::vector<Order> starts;
        for (std::size_t k = 1; k < count; ++k) {
            const std::size_t at = k * sample.size() / count;
            if (at < sample.size() && (starts.empty() || Less{}(starts.back(), sample[at])))
                starts.push_back(sample[at]);
        }
        return starts;
    }
    // Where the orders of a sequence go in the index, noted by whoever makes
    // them, one id after the other in the sequence's order, while they are at
    // hand: the index fill then need not read them twice. Each part of the
    // index gets the list of its own orders (each order's number in the
    // sequence and the run of slots it goes to, its bucket), so that the
    // parts' fills read only their own. The sequence may be noted in chunks
    // of consecutive orders, each by a caller of its own, side by side: each
    // chunk keeps lists of its own, which the fills read chunk after chunk.
    // Notes nothing below the size from which the order of the insertions
    // matters.
    class index_plan
    {
      public:
        index_plan() = default;
        explicit index_plan(std::size_t count, std::size_t chunks = 1)
        {
            if (count < hash_order_count || count > std::numeric_limits<std::uint32_t>::max()) return;
            bucket_bits_ = std::bit_width(count / 128);
            // An even spread and a margin for a random one's unevenness: a
            // list that needs more grows.
            const std::size_t per_chunk = count / chunks + 1;
            lists_.resize(chunks);
            for (auto & chunk : lists_)
                for (auto & list : chunk)
                    list.reserve(per_chunk / index_part_count + per_chunk / 16 + 64);
            sorted_ = util::make_large_array<Order>(count);
            room_ = count;
        }
        // The next order of a plan noted in one chunk.
        void note(const Key & id)
        {
            if (noted_ == room_) return;
            note_in(0, noted_++, id);
        }
        // Order `number` of the sequence, which chunk `chunk` holds: a
        // chunk's numbers follow those of the chunk before, and each chunk is
        // noted in its own order. Once every chunk is, noted_all().
        void note_in(std::size_t chunk, std::size_t number, const Key & id)
        {
            if (room_ == 0) return;
            const std::uint64_t bucket = index_type::hash_of(id) >> (64 - bucket_bits_);
            lists_[chunk][bucket >> (bucket_bits_ - index_type::part_bits)].push_back(bucket << 32 | number);
        }
        void noted_all() noexcept { noted_ = room_; }

      private:
        friend class order_map;
        int bucket_bits_ = 0;
        std::size_t room_ = 0, noted_ = 0;
        // Per chunk and part: (bucket << 32) | the order's number, in the
        // sequence's order; from the scalable allocator, which keeps a large
        // book's lists for the next restore instead of faulting in fresh
        // pages.
        using list_type = std::vector<std::uint64_t, util::large_block_allocator<std::uint64_t>>;
        std::vector<std::array<list_type, index_type::part_count>> lists_;
        // The orders in the order of their buckets, the parts one after the
        // other, each part's run written by its own fill.
        util::large_array<Order> sorted_;
    };

    // The index is filled in this many parts, which may run side by side.
    static constexpr std::size_t index_part_count = index_type::part_count;

    // Replaces the content by a sequence of orders, in steps, so that a
    // caller may fill the members of several maps at once: begin_adoption
    // empties the map; the parts of adopt_into_index and adopt_into_set,
    // given the same orders, then fill one member (or one part of the
    // index) each and touch nothing else, so that they, and those of other
    // maps, may run on threads of their own; end_adoption, once all ended,
    // takes whether every part found its ids unique. The set is built in
    // linear time when the orders come in priority order, in bulk when
    // there are many (adopt_into_set). An id given twice
    // keeps its first order only, so that every element stays reachable by
    // its id; the set cannot see one, which is rare: the map is then filled
    // again one order at a time.
    void begin_adoption() noexcept { clear(); }
    // Inserts those of `orders` whose ids fall into part `part` of the
    // index, each once; false when an id came twice (the first order of it
    // is kept). `plan` is noted for every order of `orders` or for none;
    // with none, part 0 takes every order and the others nothing. Each part
    // writes only its own share of the plan.
    bool adopt_into_index(std::size_t part, std::span<const Order> orders, index_plan & plan)
    {
        if (plan.room_ != 0 && plan.noted_ == orders.size())
            return fill_index_part_in_plan_order(part, orders, plan);
        if (part != 0) return true;
        index_.reserve(orders.size());
        bool ids_unique = true;
        for (const Order & o : orders)
            ids_unique &= index_.insert(indexed{o}).second;
        return ids_unique;
    }
    // Every part, one after the other.
    bool adopt_into_index(std::span<const Order> orders)
    {
        index_plan plan{orders.size()};
        if (plan.room_ != 0)
            for (const Order & o : orders)
                plan.note(o.id);
        bool ids_unique = true;
        for (std::size_t part = 0; part < index_part_count; ++part)
            ids_unique &= adopt_into_index(part, orders, plan);
        return ids_unique;
    }
    // The set of a large sequence in priority order is built node by node,
    // its parts side by side (the set type's door opened with
    // YVO_SORTED_BTREE_BUILD); a small one, or one out of that order (a
    // neighbour equal or the wrong way round), one order at a time.
    void adopt_into_set(std::span<const Order> orders)
    {
        if (orders.size() >= built_set_count && util::build_sorted_btree(orders_, orders)) return;
        for (const Order & o : orders)
            orders_.insert(orders_.end(), o);
    }
    void end_adoption(std::span<const Order> orders, bool ids_unique)
    {
        if (ids_unique) return;
        clear();
        for (const Order & o : orders)
            if (index_.insert(indexed{o}).second) orders_.insert(orders_.end(), o);
    }

  private:
    // A part picks a slot from the hash bits below those that pick the part:
    // put in in the order of the plan's buckets (the leading hash bits), a
    // part larger than the caches fills front to back instead of at a random
    // place per order. The part's orders are first copied into that order
    // (a counting sort, stable, so that the first of two equal ids still
    // wins): the copy reads them front to back and writes as many runs as
    // the part has buckets, few enough for the caches, where fetching them
    // one by one in bucket order would wait for memory at every order. Each
    // part reserves room for exactly as many orders as it takes.
    bool fill_index_part_in_plan_order(std::size_t part, std::span<const Order> orders, index_plan & plan)
    {
        static_assert(std::is_trivially_copyable_v<Order>);
        std::size_t offset = 0;
        std::size_t size = 0;
        for (const auto & chunk : plan.lists_) {
            for (std::size_t k = 0; k < part; ++k)
                offset += chunk[k].size();
            size += chunk[part].size();
        }
        Order * const sorted = plan.sorted_.get() + offset;

        const int below = plan.bucket_bits_ - index_type::part_bits;
        const std::uint64_t first = std::uint64_t{part} << below;
        std::vector<std::uint32_t> starts(std::size_t{1} << below, 0);
        for (const auto & chunk : plan.lists_)
            for (const std::uint64_t noted : chunk[part])
                ++starts[(noted >> 32) - first];
        std::uint32_t taken = 0;
        for (std::uint32_t & start : starts)
            taken += std::exchange(start, taken);
        for (const auto & chunk : plan.lists_)
            for (const std::uint64_t noted : chunk[part])
                sorted[starts[(noted >> 32) - first]++] = orders[static_cast<std::uint32_t>(noted)];

        auto & table = index_.part(part);
        table.reserve(size);
        bool ids_unique = true;
        for (std::size_t k = 0; k < size; ++k)
            ids_unique &= table.insert(indexed{sorted[k]}).second;
        return ids_unique;
    }

    // Below this, the index of a sequence fits in the caches anyway.
    static constexpr std::size_t hash_order_count = 1 << 16;
    // Below this, inserting a sequence costs less than setting its build up.
    static constexpr std::size_t built_set_count = 1 << 12;

    index_type index_;
    set_type orders_;
};

} // namespace yvo::finance
