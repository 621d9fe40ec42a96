#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

namespace yvo::algorithm {

// Removes from `v` the elements at the positions (index - offset) of the
// ascending `indices` (repeats allowed, each within the vector), in one
// compacting pass that moves every kept element at most once.
template <typename Vector>
void erase_at_indices(Vector & v, std::span<const std::uint64_t> indices, std::uint64_t offset)
{
    if (indices.empty()) return;
    auto write = v.begin() + static_cast<std::ptrdiff_t>(indices.front() - offset);
    std::size_t k = 0;
    while (k < indices.size()) {
        // One run: successive members differ by 0 or 1.
        std::uint64_t last = indices[k];
        while (k + 1 < indices.size() && indices[k + 1] - last <= 1)
            last = indices[++k];
        ++k;
        const auto keep_from = v.begin() + static_cast<std::ptrdiff_t>(last - offset + 1);
        const auto keep_to =
            k < indices.size() ? v.begin() + static_cast<std::ptrdiff_t>(indices[k] - offset) : v.end();
        write = std::move(keep_from, keep_to, write);
    }
    v.erase(write, v.end());
}

} // namespace yvo::algorithm
