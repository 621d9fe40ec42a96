#include "records/aggregation/qdigest.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace yvo {
namespace {

// 2^127 as a double: truncated keys at or beyond it have no 128-bit value.
constexpr double key_limit = 170141183460469231731687303715884105728.0;

int bit_length(absl::uint128 value) noexcept
{
    const std::uint64_t high = absl::Uint128High64(value);
    return high != 0 ? 64 + std::bit_width(high) : std::bit_width(absl::Uint128Low64(value));
}

} // namespace

absl::uint128 qdigest_universe(absl::int128 range) noexcept
{
    if (range <= 0) return 0;
    const int bits = bit_length(static_cast<absl::uint128>(range - 1));
    return bits >= 128 ? absl::uint128{0} : absl::uint128{1} << bits;
}

template <typename T> absl::int128 qdigest<T>::to_key(T value) const noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t>) {
        return value;
    } else {
        // Keys beyond the 128-bit range saturate instead of converting out of
        // range, so that a too-wide digest still orders its values.
        const double steps = std::trunc((value - min) / key_resolution);
        if (std::isnan(steps)) return 0;
        if (steps >= key_limit) return std::numeric_limits<absl::int128>::max();
        if (steps <= -key_limit) return std::numeric_limits<absl::int128>::min();
        return static_cast<absl::int128>(steps);
    }
}

template <typename T> void qdigest<T>::set_bounds(T smallest, T largest) noexcept
{
    min = smallest;
    max = largest;
    base = to_key(min);
    const absl::int128 top = to_key(max);
    // A saturated double range stops one below the largest 128-bit value.
    range = top - base >= std::numeric_limits<absl::int128>::max() ? std::numeric_limits<absl::int128>::max()
                                                                   : top - base + 1;
    universe = qdigest_universe(range);
}

template <typename T> std::vector<typename qdigest<T>::frame> qdigest<T>::get_sorted_nodes() const
{
    std::vector<frame> frames;
    frames.reserve(nodes.size());
    for (const auto & [id, count] : nodes) {
        const int depth = bit_length(id) - 1;
        const absl::uint128 first_of_depth = absl::uint128{1} << depth;
        const absl::uint128 width = universe >> depth;
        const absl::int128 lower = base + static_cast<absl::int128>((id - first_of_depth) * width);
        frames.push_back(frame{lower, lower + static_cast<absl::int128>(width) - 1, count});
    }
    std::sort(frames.begin(), frames.end(),
              [](const frame & a, const frame & b) { return a.lower < b.lower; });
    return frames;
}

template <typename T> void qdigest<T>::compress()
{
    const double scaled = std::ceil(compression * static_cast<double>(total));
    const absl::uint128 threshold =
        scaled > 0.0 && std::isfinite(scaled) ? static_cast<absl::uint128>(scaled) : absl::uint128{0};
    if (range <= 256 || nodes.size() < 3 || threshold >= static_cast<absl::uint128>(range)) return;

    bool all_above = true;
    std::size_t pairs = 0;
    for (const auto & [id, count] : nodes) {
        if (absl::uint128{count} <= threshold) all_above = false;
        if ((id & 1) != 0 && nodes.contains(id - 1)) ++pairs;
    }
    if (all_above || pairs < nodes.size() / 20) return;

    std::vector<absl::uint128> ids;
    for (bool folded = true; folded;) {
        folded = false;
        ids.clear();
        for (const auto & entry : nodes)
            ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end(), std::greater<>{});
        for (const absl::uint128 id : ids) {
            if (id == 1) continue;
            const auto self = nodes.find(id);
            if (self == nodes.end()) continue;
            const auto sibling = nodes.find(id ^ 1);
            if (sibling == nodes.end()) continue;
            const std::uint64_t sum = self->second + sibling->second;
            if (absl::uint128{sum} > threshold) continue;
            nodes[id >> 1] += sum;
            nodes.erase(id);
            nodes.erase(id ^ 1);
            folded = true;
        }
    }
}

namespace {

// Where the nodes of one source digest land in the merged tree, whose
// bounds are `merged`'s min and max, base and range, and `universe`.
template <typename T> class node_mover
{
  public:
    node_mover(const qdigest<T> & merged, absl::uint128 universe) noexcept : _merged{merged}, _universe{universe} {}

    // The new id of node `id` of `source`: a leaf goes to the leaf of its
    // value, an inner node to the deepest node over its run of keys.
    absl::uint128 operator()(const qdigest<T> & source, absl::uint128 id) const noexcept
    {
        const int depth = bit_length(id) - 1;
        const absl::uint128 width = source.universe >> depth;
        const absl::uint128 first_of_depth = absl::uint128{1} << depth;
        const absl::int128 lower = static_cast<absl::int128>((id - first_of_depth) * width);
        const absl::int128 upper = lower + static_cast<absl::int128>(width) - 1;
        const absl::uint128 low_leaf = _universe + new_key(source, lower);
        const absl::uint128 high_leaf = _universe + new_key(source, upper);
        return low_leaf >> bit_length(low_leaf ^ high_leaf);
    }

  private:
    // A key of the source (counted from its base) as a key of the merged
    // tree (counted from the merged base), both kept to the keys spanned.
    absl::uint128 new_key(const qdigest<T> & source, absl::int128 key) const noexcept
    {
        key = std::clamp(key, absl::int128{0}, std::max(source.range - 1, absl::int128{0}));
        absl::int128 merged_key;
        if constexpr (std::is_same_v<T, std::int64_t>) {
            merged_key = source.base + key - _merged.base;
        } else {
            const double value = source.min + static_cast<double>(key) * qdigest<T>::key_resolution;
            merged_key = _merged.to_key(value) - _merged.base;
        }
        return static_cast<absl::uint128>(std::clamp(merged_key, absl::int128{0}, _merged.range - 1));
    }

    const qdigest<T> & _merged;
    absl::uint128 _universe;
};

} // namespace

template <typename T> void qdigest<T>::unconditional_merge(const qdigest & other)
{
    if (&other == this) {
        const qdigest copy{other};
        unconditional_merge(copy);
        return;
    }
    const qdigest & self = *this;
    // The merged bounds, in a scratch digest so that keys of the merged
    // tree come from the one key function.
    qdigest merged;
    merged.set_bounds(std::min(min, other.min), std::max(max, other.max));
    const node_mover<T> move_node{merged, merged.universe};

    if (merged.universe != universe || merged.min != min) {
        node_map moved;
        moved.reserve(nodes.size());
        for (const auto & [id, count] : nodes)
            moved[move_node(self, id)] += count;
        nodes = std::move(moved);
    }
    // A digest already on the merged tree keeps its ids: placing its double
    // leaves anew through their cell edges could move them down a cell.
    const bool same_tree = other.universe == merged.universe && other.min == merged.min;
    nodes.reserve(nodes.size() + other.nodes.size());
    for (const auto & [id, count] : other.nodes)
        nodes[same_tree ? id : move_node(other, id)] += count;

    max = merged.max;
    range = merged.range;
    min = merged.min;
    total += other.total;
    universe = merged.universe;
    base = merged.base;
    compress();
}

template class qdigest<std::int64_t>;
template class qdigest<double>;

} // namespace yvo
