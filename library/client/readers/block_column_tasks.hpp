#pragma once

// The columns of a large block written side by side: each column is its own
// array, so a block of a million rows is written by several threads at once
// instead of one column after the other; a column's rows can be cut into
// pieces written side by side too.

#include "util/row_pieces.hpp"

#include <tbb/parallel_for.h>

#include <cstddef>

namespace yvo::client {

using util::column_piece_rows;
using util::for_each_row_piece;
using util::parallel_block_rows;
using util::row_piece_count;

// Runs task(k) for every k in [0, count), on several threads when `rows`
// reaches `parallel_block_rows`; the tasks must touch disjoint outputs. An
// exception thrown by a task reaches the caller once the others ended.
template <typename Task> void for_each_column_task(std::size_t count, std::size_t rows, const Task & task)
{
    if (rows < parallel_block_rows || count < 2) {
        for (std::size_t k = 0; k < count; ++k)
            task(k);
        return;
    }
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t k) { task(k); });
}

} // namespace yvo::client
