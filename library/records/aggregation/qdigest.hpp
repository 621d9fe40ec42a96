#pragma once

// A q-digest: a sketch over a binary tree of integer keys that covers the
// keys of [min, max], for approximate quantiles in bounded memory. Node ids
// are heap numbers over a universe of a power of two leaves; each node counts
// the values folded into it. The integer sketch keys values by themselves,
// the double sketch by steps of 0.01 above its minimum.

#include <absl/numeric/int128.h>
#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo {

template <typename T> class qdigest
{
    static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>);

  public:
    // Node ids hash by their low half only.
    struct hash_uint128
    {
        std::size_t operator()(absl::uint128 node) const noexcept
        {
            return static_cast<std::size_t>(absl::Uint128Low64(node) + 0x9e3779b9u);
        }
    };

    using node_map =
        boost::unordered_flat_map<absl::uint128, std::uint64_t, hash_uint128, std::equal_to<>,
                                  tbb::scalable_allocator<std::pair<const absl::uint128, std::uint64_t>>>;

    // One node as the run of keys it covers.
    struct frame
    {
        absl::int128 lower;
        absl::int128 upper;
        std::uint64_t count;
    };

    static constexpr double default_compression = 0.01;
    // The double sketch's key step, whatever its compression.
    static constexpr double key_resolution = 0.01;

    node_map nodes;
    double compression = default_compression;
    T min{};
    T max{};
    // The key of min.
    absl::int128 base = 0;
    // key(max) - key(min) + 1; 0 in the empty digest.
    absl::int128 range = 0;
    // The smallest power of two not below range; 0 in the empty digest.
    absl::uint128 universe = 0;
    std::uint64_t total = 0;

    qdigest() = default;
    qdigest(const qdigest & other)
        : nodes(other.nodes), compression{other.compression}, min{other.min}, max{other.max},
          base{key_of_min(other)}, range{other.range}, universe{other.universe}, total{other.total}
    {
    }
    qdigest(qdigest && other) noexcept
        : nodes(std::move(other.nodes)), compression{other.compression}, min{other.min}, max{other.max},
          base{key_of_min(other)}, range{other.range}, universe{other.universe}, total{other.total}
    {
    }
    qdigest & operator=(const qdigest &) = default;
    qdigest & operator=(qdigest &&) noexcept = default;

    // Same nodes with the same counts, and equal compression, min, max and
    // total (doubles as doubles).
    friend bool operator==(const qdigest & a, const qdigest & b) noexcept
    {
        return a.compression == b.compression && a.min == b.min && a.max == b.max && a.total == b.total &&
               a.nodes == b.nodes;
    }

    // The key of a value: the value itself for integers; for doubles the
    // steps of 0.01 above min, truncated, saturated to the 128-bit range.
    absl::int128 to_key(T value) const noexcept;

    // Sets min and max and derives base, range and universe from them.
    void set_bounds(T smallest, T largest) noexcept;

    // One frame per node, sorted by lower key.
    std::vector<frame> get_sorted_nodes() const;

    // Folds sibling pairs whose summed count is at most ceil(compression x
    // total) into their parent, pass after pass, while anything folds.
    void compress();

    // Sets the nodes to the leaves of `count` keys, given as their distance
    // from base (each below range) in ascending order, and compresses: the
    // digest that counting each key's leaf in the map and compress() make,
    // without a map of every leaf. The bounds must be set.
    void assign_sorted_offsets(const std::uint64_t * offsets, std::size_t count);

    // Adds every value that `other` counted: widens the bounds to cover
    // both, moves both digests' nodes onto the widened tree, adds the
    // totals and compresses. Both totals must be above 0; `compression`
    // stays this digest's. A leaf moves to the leaf of its value; an inner
    // node's count moves to the deepest node of the new tree that covers
    // its run of keys (clamped to the keys the digest spans), so no count
    // leaves the tree or the values it stands for.
    void unconditional_merge(const qdigest & other);

  private:
    // The empty digest's base is 0 whatever its bounds say.
    static absl::int128 key_of_min(const qdigest & digest) noexcept
    {
        if constexpr (std::is_same_v<T, std::int64_t>)
            return digest.total == 0 ? 0 : digest.min;
        else
            return 0;
    }
};

extern template class qdigest<std::int64_t>;
extern template class qdigest<double>;

// The smallest power of two not below range (1 for 1, 0 for 0).
absl::uint128 qdigest_universe(absl::int128 range) noexcept;

} // namespace yvo
