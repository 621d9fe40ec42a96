#pragma once

// A block's rows are planned as stretches of buckets; a piece of a block's
// rows, written on its own, walks the parts of those stretches that fall
// inside it.

#include "client/readers/bulk_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

namespace yvo::client {

// Runs piece(part, row, from, count) for each run of rows [begin, end) of a
// block inside one stretch: `count` rows from row `from` of the stretch's
// bucket, at row `row` of the block.
template <typename Piece>
void for_each_stretch_piece(std::span<const bulk_reader::stretch> plan, std::size_t begin, std::size_t end,
                            Piece && piece)
{
    auto part =
        std::upper_bound(plan.begin(), plan.end(), begin,
                         [](std::size_t row, const bulk_reader::stretch & s) { return row < s.at + s.rows; });
    for (; part != plan.end() && part->at < end; ++part) {
        const std::size_t first = std::max(begin, part->at);
        const std::size_t last = std::min(end, part->at + part->rows);
        piece(*part, first, part->from + (first - part->at), last - first);
    }
}

} // namespace yvo::client
