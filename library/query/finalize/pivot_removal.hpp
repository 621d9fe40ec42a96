#pragma once

// Before PIVOT stores its columns, the statement stops showing the tables'
// own columns: the select items that read them go, with the ORDER BY items
// that sorted on them, and the pivot column stops being a GROUP BY key.
// The items that show the other GROUP BY keys stay (pivot_keys.hpp).

#include "query/statement/intermediate_results.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace yvo::algorithm {

// Erases the elements at the given positions (ascending, repeats allowed,
// each taken minus `offset`) in one pass of block moves.
template <typename Vector, typename Indices>
void erase_at_indices(Vector & v, const Indices & indices, std::size_t offset = 0)
{
    auto index = indices.begin();
    if (index == indices.end()) return;
    auto destination = v.begin() + static_cast<std::ptrdiff_t>(*index - offset);
    while (index != indices.end()) {
        auto last = *index;
        auto next = std::next(index);
        while (next != indices.end() && (*next == last || *next == last + 1)) last = *next++;
        const auto keep_from = v.begin() + static_cast<std::ptrdiff_t>(last - offset + 1);
        const auto keep_to =
            next == indices.end() ? v.end() : v.begin() + static_cast<std::ptrdiff_t>(*next - offset);
        destination = std::move(keep_from, keep_to, destination);
        index = next;
    }
    v.erase(destination, v.end());
}

} // namespace yvo::algorithm

namespace yvo::query::pivoting {

// The removal, the renumbering of what is left (select items from 0, the
// kept ORDER BY items to their items' new positions) and the output names
// rebuilt from the kept items.
void remove_pivoted_tables(intermediate_results & results);

} // namespace yvo::query::pivoting
