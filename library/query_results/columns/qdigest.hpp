#pragma once

// A q-digest: a sketch over a binary tree of value ranges that covers
// [minimum, maximum], for approximate quantiles in bounded memory. Nodes are
// numbered over a universe of a power of two leaves; each counts the values
// that fell in its range. The integer sketch works on the values themselves,
// the double sketch in steps of 0.01 above its minimum.

#include <absl/numeric/int128.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo {

template <typename T> class qdigest
{
  public:
    // Node numbers hash by their low half only.
    struct hash_uint128
    {
        std::size_t operator()(absl::uint128 node) const noexcept
        {
            return static_cast<std::size_t>(absl::Uint128Low64(node) + 0x9e3779b9u);
        }
    };

    using node_map = boost::unordered_flat_map<absl::uint128, std::uint64_t, hash_uint128>;

    static constexpr double default_compression_factor = 0.01;
    // The double sketch's resolution, whatever its compression.
    static constexpr double double_step = 0.01;

    node_map nodes;
    double compression_factor = default_compression_factor;
    T minimum{};
    T maximum{};
    // The image of the minimum.
    absl::int128 base = 0;
    // image(maximum) - image(minimum) + 1.
    absl::uint128 width = 1;
    // The smallest power of two not below the width.
    absl::uint128 universe = 1;
    std::uint64_t total_count = 0;
};

} // namespace yvo
