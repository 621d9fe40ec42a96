#pragma once

// Fills a large open-addressing hash table (boost's flat maps and sets) in
// the order of its slots instead of the order the values come in. A table
// is the same whatever the order its values entered, but one filled at
// random misses the cache on every value once it outgrows the caches.

#include <boost/unordered/detail/xmx.hpp>
#include <boost/unordered/hash_traits.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace yvo::util {

// Below this many values a table of them fits the caches in any order.
inline constexpr std::size_t slot_ordered_from = std::size_t{1} << 15;

// The hash whose high bits pick a key's slot in a boost flat table with the
// hash `hash`: the table mixes a hash that is not marked avalanching.
template <typename Hash, typename Key> std::size_t flat_table_slot_hash(const Hash & hash, const Key & key) noexcept
{
    if constexpr (boost::unordered::hash_is_avalanching<Hash>::value)
        return hash(key);
    else
        return boost::unordered::detail::xmx(hash(key));
}

// Hands the `n` values that `for_each(visit)` passes to `visit` (the same
// values in the same order on each call; it is called twice) to `insert`, in
// the order of their slots: `slot_hash(value)` is the hash whose high bits
// pick the slot. They go in 256 runs of the table, each small enough for
// the second-level cache, so that the inserts walk the table once. Fewer runs
// than that keep the placing of the values into their runs (one stream of
// writes per run) within the TLB: with 4096 runs it took longer than the
// inserts saved. Below `slot_ordered_from` values they go in as they come.
template <typename Value, typename ForEach, typename SlotHash, typename Insert>
void insert_in_slot_order(std::size_t n, const ForEach & for_each, const SlotHash & slot_hash, const Insert & insert)
{
    if (n < slot_ordered_from) {
        for_each([&insert](const Value & value) { insert(Value(value)); });
        return;
    }
    constexpr unsigned run_bits = 8;
    std::vector<std::uint8_t> run_of;
    run_of.reserve(n);
    std::array<std::size_t, (std::size_t{1} << run_bits) + 1> starts{};
    for_each([&](const Value & value) {
        const auto run = static_cast<std::uint8_t>(slot_hash(value) >> (64 - run_bits));
        run_of.push_back(run);
        ++starts[run + 1u];
    });
    if (run_of.size() != n) {
        // A sequence of another length than promised goes in as it comes.
        for_each([&insert](const Value & value) { insert(Value(value)); });
        return;
    }
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    const auto ordered = std::make_unique_for_overwrite<Value[]>(n);
    std::size_t i = 0;
    for_each([&](const Value & value) { ordered[starts[run_of[i++]]++] = value; });
    for (std::size_t k = 0; k < n; ++k)
        insert(std::move(ordered[k]));
}

} // namespace yvo::util
