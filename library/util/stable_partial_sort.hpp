#pragma once

// The first rows of a stable sort without sorting the others: what ORDER BY
// ... LIMIT needs of many rows.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace yvo::util {

// Puts into values[0, count) the count elements that a stable sort by
// `compare` (a three-way order: negative, zero or positive, as a < b, a ~ b,
// a > b) would put there, in that order, equal elements in the order they
// came; the others follow in an unspecified order. A small count costs a
// comparison with the worst kept element for most elements (time linear in
// the values), where a full sort would cost log2(n) comparisons of each; a
// count near the values' size sorts them all. `T` is cheap to copy (a
// pointer, an index).
template <typename T, typename Compare>
void stable_partial_sort(std::span<T> values, std::size_t count, Compare compare)
{
    const std::size_t n = values.size();
    if (count == 0 || n < 2) return;
    // A selection keeps a heap of `count`: beyond a quarter of the values,
    // sorting them all costs no more.
    if (count >= n / 4) {
        std::ranges::stable_sort(values, [&](const T & a, const T & b) { return compare(a, b) < 0; });
        return;
    }
    // Equal elements order by the place they came from, which makes the
    // heap's selection the stable sort's.
    std::vector<std::pair<T, std::size_t>> ranked;
    ranked.reserve(n);
    for (std::size_t at = 0; at < n; ++at)
        ranked.emplace_back(values[at], at);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count), ranked.end(),
                      [&](const std::pair<T, std::size_t> & a, const std::pair<T, std::size_t> & b) {
                          const int order = compare(a.first, b.first);
                          return order != 0 ? order < 0 : a.second < b.second;
                      });
    for (std::size_t at = 0; at < n; ++at)
        values[at] = ranked[at].first;
}

} // namespace yvo::util
