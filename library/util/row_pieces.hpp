#pragma once

// The rows of a large array cut into pieces handled side by side: a pass
// over a million rows (checking, measuring, writing) then takes several
// threads instead of one.

#include "util/side_by_side.hpp"

#include <cstddef>
#include <vector>

namespace yvo::util {

// Below this many rows a pass runs on the caller's thread alone: the
// hand-off would cost more than it saves.
inline constexpr std::size_t parallel_block_rows = 65'536;

// The rows of one piece; a multiple of 8, so that pieces never share a byte
// of a validity bitmap.
inline constexpr std::size_t column_piece_rows = 65'536;

// Runs task(k) for every k in [0, count), on several threads when the tasks
// hold `rows` rows between them, at least `parallel_block_rows`; the tasks
// must touch disjoint outputs. An exception thrown by a task reaches the
// caller once the others ended.
template <typename Task> void for_each_task(std::size_t count, std::size_t rows, const Task & task)
{
    if (rows < parallel_block_rows || count < 2) {
        for (std::size_t k = 0; k < count; ++k)
            task(k);
        return;
    }
    run_side_by_side(count, task);
}

// The number of pieces `for_each_row_piece` cuts `rows` rows into.
constexpr std::size_t row_piece_count(std::size_t rows) noexcept
{
    return rows < parallel_block_rows ? 1 : (rows + column_piece_rows - 1) / column_piece_rows;
}

// Runs piece(k, begin, end) for the k-th piece [begin, end) of `rows` rows
// (`row_piece_count(rows)` of them, each begin a multiple of
// `column_piece_rows`), side by side when there are several; the pieces must
// touch disjoint outputs. An exception thrown by a piece reaches the caller
// once the others ended.
template <typename Piece> void for_each_row_piece(std::size_t rows, const Piece & piece)
{
    const std::size_t count = row_piece_count(rows);
    if (count == 1) {
        piece(std::size_t{0}, std::size_t{0}, rows);
        return;
    }
    run_side_by_side(count, [&](std::size_t k) {
        const std::size_t begin = k * column_piece_rows;
        piece(k, begin, begin + column_piece_rows < rows ? begin + column_piece_rows : rows);
    });
}

// What read(begin, end) returns for each piece of `rows` rows, in piece order.
template <typename Reading, typename Read>
std::vector<Reading> read_row_pieces(std::size_t rows, const Read & read)
{
    std::vector<Reading> readings(row_piece_count(rows));
    for_each_row_piece(
        rows, [&](std::size_t k, std::size_t begin, std::size_t end) { readings[k] = read(begin, end); });
    return readings;
}

} // namespace yvo::util
