#pragma once

// A block of delimited text read in pieces side by side. Pieces begin after
// line feeds, so each is read as if a record began there; a piece read whole
// (its last record ending where the piece ends) that follows a whole piece
// began at a record start indeed, and its rows are the rows of the block
// there. The first piece not read whole and all after it are given up: the
// reader's own loop reads from its start.

#include "formats/arrow/array_data.hpp"
#include "formats/csv/csv_records.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace yvo::query::csv {

struct block_piece
{
    const char * begin = nullptr;
    const char * end = nullptr;
    // Every record complete, the last one ending at `end`.
    bool whole = false;
    bool valid_text = false;
    // Records met: rows, empty lines and rows of the wrong width.
    std::int64_t records = 0;
    std::int64_t rows = 0;
    // Per column: the cells' bytes, and where each cell ends in them.
    std::vector<formats::arrow::byte_buffer> values;
    std::vector<std::vector<std::int32_t>> ends;
    // The records of the wrong width: their place among the piece's records
    // (1 for the first), and whether they had too few cells.
    std::vector<std::pair<std::int64_t, bool>> left_out;
};

// The pieces of [begin, end): about `piece_size` bytes each, each ending
// after a line feed, the last one before `end` (the bytes after it belong
// to no piece), with as many columns as `blob_columns` has. Read side by side on the oneTBB workers; empty
// when fewer than two pieces fit. `blob_columns` marks the columns whose cells hold blobs in their text form:
// they keep the bytes it stands for.
std::vector<block_piece> read_block_pieces(const char * begin, const char * end, std::size_t piece_size,
                                           std::span<const std::uint8_t> blob_columns, char delimiter,
                                           char quote);

// Appends the rows of the pieces, in order, to the columns (one per column
// of the pieces), copying side by side; false, with nothing appended, when
// a column would then hold 2 GiB of bytes or more.
bool append_block_pieces(std::span<const block_piece> pieces, std::vector<text_column> & columns);

} // namespace yvo::query::csv
