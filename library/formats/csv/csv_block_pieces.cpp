#include "formats/csv/csv_block_pieces.hpp"

#include "formats/csv/csv_records.hpp"
#include "util/side_by_side.hpp"
#include "util/utf8.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace yvo::query::csv {

namespace {

void read_block_piece(block_piece & piece, std::span<const std::uint8_t> blob_columns, char delimiter,
                      char quote)
{
    const std::size_t columns = blob_columns.size();
    std::array<bool, 256> ends_cell{};
    for (const char c : {delimiter, '\n', '\r'})
        ends_cell[static_cast<unsigned char>(c)] = true;
    piece.values.resize(columns);
    piece.ends.resize(columns);
    std::vector<cell_range> cells;
    std::string scratch;
    const char * p = piece.begin;
    while (p < piece.end) {
        if (read_record(p, piece.end, false, delimiter, quote, ends_cell, cells, scratch) !=
            record_status::complete)
            return;
        ++piece.records;
        // An empty line is no row.
        if (cells.size() == 1 && cells[0].size == 0 && !cells[0].in_scratch) continue;
        if (cells.size() != columns) {
            piece.left_out.emplace_back(piece.records, cells.size() <= columns);
            continue;
        }
        for (std::size_t i = 0; i < columns; ++i) {
            const std::string_view text = cell_text(cells[i], scratch);
            formats::arrow::byte_buffer & values = piece.values[i];
            if (blob_columns[i]) {
                const std::size_t at = values.size();
                values.shrink(at + decode_blob_text(values.extend(text.size()), text.data(), text.size()));
            } else {
                copy_cell_bytes(values.extend(text.size()), text.data(), text.size());
            }
            // A piece holds far less than 2 GiB: its ends fit.
            piece.ends[i].push_back(static_cast<std::int32_t>(values.size()));
        }
        ++piece.rows;
    }
    piece.whole = p == piece.end;
    piece.valid_text =
        piece.whole &&
        util::is_valid_utf8(std::string_view{piece.begin, static_cast<std::size_t>(piece.end - piece.begin)});
}

} // namespace

std::vector<block_piece> read_block_pieces(const char * begin, const char * end, std::size_t piece_size,
                                           std::span<const std::uint8_t> blob_columns, char delimiter,
                                           char quote)
{
    std::vector<block_piece> pieces;
    if (piece_size == 0) piece_size = 1;
    const char * at = begin;
    while (end - at > static_cast<std::ptrdiff_t>(piece_size)) {
        const auto * line_end = static_cast<const char *>(
            std::memchr(at + piece_size - 1, '\n', static_cast<std::size_t>(end - (at + piece_size - 1))));
        if (line_end == nullptr || line_end + 1 > end) break;
        pieces.emplace_back().begin = at;
        pieces.back().end = line_end + 1;
        at = line_end + 1;
    }
    if (pieces.size() < 2) return {};
    util::run_side_by_side(
        pieces.size(), [&](std::size_t i) { read_block_piece(pieces[i], blob_columns, delimiter, quote); });
    return pieces;
}

bool append_block_pieces(std::span<const block_piece> pieces, std::vector<text_column> & columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::size_t bytes = 0;
        for (const block_piece & piece : pieces)
            bytes += piece.values[i].size();
        if (columns[i].data->values.size() + bytes >
            static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
    }
    // Where each piece's bytes and cell ends go in each column.
    struct placed
    {
        const formats::arrow::byte_buffer * values;
        const std::vector<std::int32_t> * ends;
        std::byte * values_at;
        std::int32_t * ends_at;
        std::int32_t base;
    };
    std::vector<placed> places;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::size_t bytes = 0;
        std::size_t rows = 0;
        for (const block_piece & piece : pieces) {
            bytes += piece.values[i].size();
            rows += static_cast<std::size_t>(piece.rows);
        }
        formats::arrow::array_data & data = *columns[i].data;
        auto base = static_cast<std::int32_t>(data.values.size());
        std::byte * values_at = data.values.extend(bytes);
        columns[i].make_room(rows);
        std::int32_t * ends_at = columns[i].offsets_end();
        for (const block_piece & piece : pieces) {
            places.push_back({&piece.values[i], &piece.ends[i], values_at, ends_at, base});
            values_at += piece.values[i].size();
            ends_at += piece.rows;
            base += static_cast<std::int32_t>(piece.values[i].size());
        }
        data.length += static_cast<std::int64_t>(rows);
    }
    util::run_side_by_side(places.size(), [&](std::size_t p) {
        const placed & place = places[p];
        if (!place.values->empty()) std::memcpy(place.values_at, place.values->data(), place.values->size());
        const std::vector<std::int32_t> & ends = *place.ends;
        for (std::size_t r = 0; r < ends.size(); ++r)
            place.ends_at[r] = place.base + ends[r];
    });
    return true;
}

} // namespace yvo::query::csv
