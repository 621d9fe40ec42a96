#include "records/aggregation/qdigest.hpp"

#include <boost/unordered/detail/xmx.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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

namespace {

// The nodes of a digest depth by depth, each depth's ids ascending: the
// compression reads and folds them in passes over these lists instead of
// sorting and looking up the map's ids pass after pass.
struct level_node
{
    absl::uint128 id;
    std::uint64_t count;
    // Whether the node was there when the pass began.
    bool settled;
};

using node_level = std::vector<level_node>;

// Below this many nodes a map of them fits the caches in any order.
constexpr std::size_t slot_ordered_from = 1 << 15;

class node_levels
{
  public:
    // The depths of a tree of `universe` leaves, the leaves' the deepest.
    explicit node_levels(absl::uint128 universe)
        : levels_(static_cast<std::size_t>(std::max(bit_length(universe), 1)))
    {
    }

    node_level & at(int depth) { return levels_[static_cast<std::size_t>(depth)]; }

    template <typename Map> static node_levels of_map(const Map & nodes, absl::uint128 universe)
    {
        node_levels made{universe};
        for (const auto & [id, count] : nodes) {
            // Ids start at 1, the root; a 0 would stand at the root's depth.
            const auto depth = static_cast<std::size_t>(std::max(bit_length(id) - 1, 0));
            if (depth >= made.levels_.size()) made.levels_.resize(depth + 1);
            made.levels_[depth].push_back(level_node{id, count, true});
        }
        for (node_level & level : made.levels_)
            std::sort(level.begin(), level.end(),
                      [](const level_node & a, const level_node & b) { return a.id < b.id; });
        return made;
    }

    std::size_t size() const noexcept
    {
        std::size_t n = 0;
        for (const node_level & level : levels_)
            n += level.size();
        return n;
    }

    // The early outs of the compression: whether every node counts more than
    // the threshold, and the number of right children whose left sibling is
    // there.
    bool all_above(absl::uint128 threshold) const noexcept
    {
        for (const node_level & level : levels_)
            for (const level_node & node : level)
                if (absl::uint128{node.count} <= threshold) return false;
        return true;
    }

    std::size_t sibling_pairs() const noexcept
    {
        std::size_t pairs = 0;
        for (const node_level & level : levels_)
            for (std::size_t i = 1; i < level.size(); ++i)
                if ((level[i].id & 1) != 0 && level[i - 1].id == level[i].id - 1) ++pairs;
        return pairs;
    }

    // One pass of the map's compression, which visits the ids that were
    // there when it began in descending order, so depth by depth from the
    // deepest up: each sibling pair of which one node was there, both
    // there when their depth is reached and summing at most the threshold,
    // folds into its parent, which a shallower depth then reads with its
    // new count. Returns whether anything folded.
    bool fold_pass(absl::uint128 threshold)
    {
        bool folded = false;
        node_level parents;
        node_level merged;
        for (std::size_t depth = levels_.size(); depth-- > 0;) {
            node_level & level = levels_[depth];
            if (!parents.empty()) {
                merge_parents(level, parents, merged);
                level.swap(merged);
            }
            parents.clear();
            if (depth == 0 || level.size() < 2) continue;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < level.size(); ++i) {
                const level_node & node = level[i];
                if ((node.id & 1) == 0 && i + 1 < level.size()) {
                    const level_node & right = level[i + 1];
                    const std::uint64_t sum = node.count + right.count;
                    if (right.id == node.id + 1 && (node.settled || right.settled) &&
                        absl::uint128{sum} <= threshold) {
                        parents.push_back(level_node{node.id >> 1, sum, false});
                        ++i;
                        folded = true;
                        continue;
                    }
                }
                level[kept++] = node;
            }
            level.resize(kept);
        }
        for (node_level & level : levels_)
            for (level_node & node : level)
                node.settled = true;
        return folded;
    }

    // Calls visit(id, count) for every node.
    template <typename Visit> void for_each_node(Visit && visit) const
    {
        for (const node_level & level : levels_)
            for (const level_node & node : level)
                visit(node.id, node.count);
    }

  private:
    // The level's nodes with the folded pairs' parents (ascending, one per
    // id) counted in: a parent that is there takes the sum, a new one
    // enters unsettled.
    static void merge_parents(const node_level & level, const node_level & parents, node_level & out)
    {
        out.clear();
        out.reserve(level.size() + parents.size());
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < level.size() || j < parents.size()) {
            if (j == parents.size() || (i < level.size() && level[i].id < parents[j].id)) {
                out.push_back(level[i++]);
            } else if (i == level.size() || parents[j].id < level[i].id) {
                out.push_back(parents[j++]);
            } else {
                level_node node = level[i++];
                node.count += parents[j++].count;
                out.push_back(node);
            }
        }
    }

    std::vector<node_level> levels_;
};

// Fills the empty map with the n nodes that for_each_node(visit) visits as
// visit(id, count), twice. Many nodes enter in the order of the map's slots
// for them (the high bits of their mixed hash), 256 runs of the table each
// small enough for the second-level cache, so that the inserts walk the
// table once instead of missing the cache on every node; the map is the same
// whatever the order. Fewer runs than that keep the placing of the nodes
// into their runs (one stream of writes per run) within the TLB: with 4096
// runs it took longer than the inserts saved.
template <typename Map, typename ForEach>
void emplace_in_slot_order(Map & nodes, std::size_t n, ForEach for_each_node)
{
    nodes.reserve(n);
    if (n < slot_ordered_from) {
        for_each_node([&nodes](absl::uint128 id, std::uint64_t count) { nodes.emplace(id, count); });
        return;
    }
    constexpr unsigned run_bits = 8;
    struct placed_node
    {
        std::uint64_t high;
        std::uint64_t low;
        std::uint64_t count;
    };
    const auto hash = nodes.hash_function();
    std::vector<std::uint16_t> run_of;
    run_of.reserve(n);
    std::vector<std::size_t> starts((std::size_t{1} << run_bits) + 1, 0);
    for_each_node([&](absl::uint128 id, std::uint64_t) {
        const auto run =
            static_cast<std::uint16_t>(boost::unordered::detail::xmx(hash(id)) >> (64 - run_bits));
        run_of.push_back(run);
        ++starts[run + 1u];
    });
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    const auto ordered = std::make_unique_for_overwrite<placed_node[]>(n);
    std::size_t i = 0;
    for_each_node([&](absl::uint128 id, std::uint64_t count) {
        ordered[starts[run_of[i++]]++] = placed_node{absl::Uint128High64(id), absl::Uint128Low64(id), count};
    });
    for (std::size_t k = 0; k < n; ++k)
        nodes.emplace(absl::MakeUint128(ordered[k].high, ordered[k].low), ordered[k].count);
}

absl::uint128 compression_threshold(double compression, std::uint64_t total) noexcept
{
    const double scaled = std::ceil(compression * static_cast<double>(total));
    return scaled > 0.0 && std::isfinite(scaled) ? static_cast<absl::uint128>(scaled) : absl::uint128{0};
}

// Folds pass after pass while anything folds, unless every node counts more
// than the threshold or fewer than one node in 20 has its sibling. Returns
// whether it ran.
bool compress_levels(node_levels & levels, absl::uint128 threshold)
{
    if (levels.all_above(threshold) || levels.sibling_pairs() < levels.size() / 20) return false;
    while (levels.fold_pass(threshold)) {
    }
    return true;
}

} // namespace

template <typename T> void qdigest<T>::compress()
{
    const absl::uint128 threshold = compression_threshold(compression, total);
    if (range <= 256 || nodes.size() < 3 || threshold >= static_cast<absl::uint128>(range)) return;
    node_levels levels = node_levels::of_map(nodes, universe);
    if (!compress_levels(levels, threshold)) return;
    nodes = node_map{};
    emplace_in_slot_order(nodes, levels.size(), [&levels](auto visit) { levels.for_each_node(visit); });
}

template <typename T> void qdigest<T>::assign_sorted_offsets(const std::uint64_t * offsets, std::size_t count)
{
    total = count;
    // The leaves as runs of equal offsets, and what the compression's early
    // outs read of them: light leaves, and right leaves beside their left
    // sibling (the universe is even, so an offset's parity is its id's).
    const absl::uint128 threshold = compression_threshold(compression, total);
    std::size_t leaves = 0;
    std::size_t pairs = 0;
    bool all_above = true;
    const auto for_each_leaf = [offsets, count, this](auto visit) {
        for (std::size_t i = 0; i < count;) {
            std::size_t j = i + 1;
            while (j < count && offsets[j] == offsets[i])
                ++j;
            visit(universe + absl::uint128{offsets[i]}, static_cast<std::uint64_t>(j - i));
            i = j;
        }
    };
    absl::uint128 previous = 0;
    for_each_leaf([&](absl::uint128 id, std::uint64_t n) {
        if (absl::uint128{n} <= threshold) all_above = false;
        if ((id & 1) != 0 && leaves > 0 && previous == id - 1) ++pairs;
        previous = id;
        ++leaves;
    });
    nodes = node_map{};
    const bool folds = !(range <= 256 || leaves < 3 || threshold >= static_cast<absl::uint128>(range)) &&
                       !all_above && pairs >= leaves / 20;
    if (!folds) {
        emplace_in_slot_order(nodes, leaves, for_each_leaf);
        return;
    }
    node_levels levels{universe};
    node_level & level = levels.at(bit_length(universe) - 1);
    level.reserve(leaves);
    for_each_leaf([&level](absl::uint128 id, std::uint64_t n) { level.push_back(level_node{id, n, true}); });
    compress_levels(levels, threshold);
    emplace_in_slot_order(nodes, levels.size(), [&levels](auto visit) { levels.for_each_node(visit); });
}

namespace {

// Where the nodes of one source digest land in the merged tree, whose
// bounds are `merged`'s min and max, base and range, and `universe`.
template <typename T> class node_mover
{
  public:
    node_mover(const qdigest<T> & merged, absl::uint128 universe) noexcept
        : merged_{merged}, universe_{universe}
    {
    }

    // The new id of node `id` of `source`: a leaf goes to the leaf of its
    // value, an inner node to the deepest node over its run of keys.
    absl::uint128 operator()(const qdigest<T> & source, absl::uint128 id) const noexcept
    {
        const int depth = bit_length(id) - 1;
        const absl::uint128 width = source.universe >> depth;
        const absl::uint128 first_of_depth = absl::uint128{1} << depth;
        const absl::int128 lower = static_cast<absl::int128>((id - first_of_depth) * width);
        const absl::int128 upper = lower + static_cast<absl::int128>(width) - 1;
        const absl::uint128 low_leaf = universe_ + new_key(source, lower);
        const absl::uint128 high_leaf = universe_ + new_key(source, upper);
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
            merged_key = source.base + key - merged_.base;
        } else {
            const double value = source.min + static_cast<double>(key) * qdigest<T>::key_resolution;
            merged_key = merged_.to_key(value) - merged_.base;
        }
        return static_cast<absl::uint128>(std::clamp(merged_key, absl::int128{0}, merged_.range - 1));
    }

    const qdigest<T> & merged_;
    absl::uint128 universe_;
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
