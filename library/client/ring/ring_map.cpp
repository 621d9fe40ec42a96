#include "client/ring/ring_map.hpp"

#include <algorithm>

namespace yvo::chord {
namespace {

map::arc_list::const_iterator lower_bound_of(const map::arc_list & arcs, const yvo::id & key) noexcept
{
    return std::lower_bound(arcs.begin(), arcs.end(), key,
                            [](const arc & a, const yvo::id & k) { return a.center.reference < k; });
}

// Whether `earlier` is followed on the ring by `later`.
bool chains(const arc & earlier, const arc & later) noexcept
{
    return earlier.center.reference == later.predecessor.reference &&
           earlier.successor.reference == later.center.reference;
}

} // namespace

bool covers(const arc & candidate, const yvo::id & key) noexcept
{
    const yvo::id & p = candidate.predecessor.reference;
    const yvo::id & n = candidate.center.reference;
    if (p == n) return true;
    if (p < n) return p < key && key <= n;
    return key > p || key <= n;
}

yvo::id successor_id(const yvo::id & key) noexcept
{
    yvo::id next = key;
    for (std::uint64_t * word : {&next.w0, &next.w1, &next.w2, &next.w3}) {
        if (++*word != 0) break;
    }
    return next;
}

map::arc_list::const_iterator map::find_successor(const yvo::id & key) const noexcept
{
    if (arcs.empty()) return arcs.end();
    auto candidate = lower_bound_of(arcs, key);
    if (candidate == arcs.end()) candidate = arcs.begin();
    if (!candidate->valid() || !covers(*candidate, key)) return arcs.end();
    return candidate;
}

bool map::next_node(node_info & node) const noexcept
{
    const auto owner = find_successor(successor_id(node.reference));
    if (owner == arcs.end()) return false;
    node = owner->center;
    return true;
}

std::vector<node_info> map::list_nodes() const
{
    std::vector<node_info> nodes;
    nodes.reserve(arcs.size());
    for (const auto & a : arcs)
        nodes.push_back(a.center);
    return nodes;
}

bool map::complete() const noexcept
{
    if (arcs.empty() || !chains(arcs.back(), arcs.front())) return false;
    return std::adjacent_find(arcs.begin(), arcs.end(), [](const arc & earlier, const arc & later) {
               return !chains(earlier, later);
           }) == arcs.end();
}

void map::insert_or_replace(const arc & added)
{
    if (!added.valid()) return;
    erase_node(added.center.reference);
    arcs.insert(lower_bound_of(arcs, added.center.reference), added);
}

void map::erase_node(const yvo::id & center) noexcept
{
    const auto found = lower_bound_of(arcs, center);
    if (found != arcs.end() && found->center.reference == center) arcs.erase(found);
}

} // namespace yvo::chord
