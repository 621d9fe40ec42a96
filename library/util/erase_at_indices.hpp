#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace yvo::algorithm {

namespace detail {

// Moves [first, last) down to `out`; a stretch already in place is left
// alone (a self-move would leave its elements unspecified).
template <typename Iterator> Iterator move_down(Iterator first, Iterator last, Iterator out)
{
    if (out == first) return last;
    return std::move(first, last, out);
}

} // namespace detail

// Removes from `container` the element at position i - offset for every i of
// `indices`, which is ascending (a value may repeat): a vector or a span of
// unsigned positions. The kept elements keep their order; each moves at most
// once: runs of equal or consecutive indices are removed as one range, and
// every stretch between two ranges moves down in one step. Indices below the
// offset or past the end are ignored.
template <typename Container, typename Indices>
void erase_at_indices(Container & container, const Indices & indices, std::size_t offset = 0)
{
    const std::size_t size = container.size();
    const std::size_t count = std::size(indices);
    auto out = std::begin(container);
    std::size_t kept_from = 0;
    std::size_t i = 0;
    while (i < count) {
        const auto index = static_cast<std::size_t>(indices[i]);
        const std::size_t first = index - offset;
        if (index < offset || first >= size) {
            ++i;
            continue;
        }
        std::size_t last = first + 1;
        ++i;
        while (i < count && static_cast<std::size_t>(indices[i]) >= offset &&
               static_cast<std::size_t>(indices[i]) - offset <= last) {
            last = std::max(last, std::min(static_cast<std::size_t>(indices[i]) - offset + 1, size));
            ++i;
        }
        if (first < kept_from) {
            kept_from = std::max(kept_from, last);
            continue;
        }
        out = detail::move_down(std::begin(container) + static_cast<std::ptrdiff_t>(kept_from),
                        std::begin(container) + static_cast<std::ptrdiff_t>(first), out);
        kept_from = last;
    }
    if (kept_from == 0) return;
    out = detail::move_down(std::begin(container) + static_cast<std::ptrdiff_t>(kept_from), std::end(container), out);
    container.erase(out, std::end(container));
}

} // namespace yvo::algorithm
