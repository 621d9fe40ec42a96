#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace yvo::algorithm {

// Removes from `container` the element at position i - offset for every i of
// `indices`, which is ascending (a value may repeat): a vector or a span of
// unsigned positions. Indices below the offset or past the end are ignored.
// The kept elements keep their order; each moves at most once: runs of equal
// or consecutive indices are removed as one range, and every stretch between
// two ranges moves down in one step. The positions outside the container are
// cut off first, once, so that the pass over the runs tests nothing else
// (it is the duplicate eraser's, on every insertion that removes rows).
template <typename Container, typename Indices>
void erase_at_indices(Container & container, const Indices & indices, std::size_t offset = 0)
{
    const std::size_t size = container.size();
    const auto from = std::lower_bound(std::begin(indices), std::end(indices), offset);
    const auto to =
        offset + size < offset ? std::end(indices) : std::lower_bound(from, std::end(indices), offset + size);
    if (from == to) return;
    const auto at = [&](auto index) {
        return std::begin(container) + static_cast<std::ptrdiff_t>(index - offset);
    };
    auto write = at(*from);
    for (auto run = from; run != to;) {
        // One run: successive members differ by 0 or 1.
        auto last = *run;
        while (++run != to && *run - last <= 1)
            last = *run;
        write = std::move(at(last) + 1, run != to ? at(*run) : std::end(container), write);
    }
    container.erase(write, std::end(container));
}

} // namespace yvo::algorithm
