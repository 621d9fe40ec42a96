#pragma once

// Visits the rows of states given as runs of rows (`shard_versions::row_run`)
// as `stored_shard::visit_split` visits an entry's: through each source's
// time blocks, once a source, so that a read of an older state costs what a
// read of the entry as it is costs, not a copy of its rows.

#include "node/stores/push_store.hpp"
#include "node/stores/shard_versions.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace yvo::test_node {

// Calls `visit(shard, first, count)` for runs of rows that hold every row of
// `runs` inside `ranges` (merged), and maybe others of `runs` outside them;
// `inside(shard, first, count, least, greatest)` for a time block of a
// source wholly inside one range and wholly in one of `runs`. The runs of a
// source must not overlap (a state holds each row of its sources once).
template <typename Range, typename Visit, typename Inside>
void visit_runs_split(std::span<const shard_versions::row_run> runs,
                      const std::vector<std::pair<Range, Range>> & ranges, Visit && visit, Inside && inside)
{
    std::vector<shard_versions::row_run> sorted{runs.begin(), runs.end()};
    std::ranges::sort(sorted, [](const auto & a, const auto & b) {
        if (a.from != b.from) return std::less<>{}(a.from, b.from);
        return a.first < b.first;
    });
    for (auto group = sorted.begin(); group != sorted.end();) {
        const stored_shard & shard = *group->from;
        const auto end = std::find_if(group, sorted.end(), [&](const auto & r) { return r.from != &shard; });
        // The runs that a visited stretch of rows meets, in row order as the
        // blocks are visited.
        auto window = group;
        const auto clip = [&](std::size_t first, std::size_t count, auto && whole) {
            while (window != end && window->first + window->count <= first)
                ++window;
            for (auto w = window; w != end && w->first < first + count; ++w) {
                const auto from = std::max(first, w->first);
                const auto to = std::min(first + count, w->first + w->count);
                if (from == first && to == first + count)
                    whole();
                else if (from < to)
                    visit(shard, from, to - from);
            }
        };
        shard.visit_split(
            ranges,
            [&](std::size_t first, std::size_t count) {
                clip(first, count, [&] { visit(shard, first, count); });
            },
            [&](std::size_t first, std::size_t count, std::int64_t least, std::int64_t greatest) {
                clip(first, count, [&] { inside(shard, first, count, least, greatest); });
            });
        group = end;
    }
}

} // namespace yvo::test_node
