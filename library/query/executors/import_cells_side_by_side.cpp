// The cells of a batch's columns converted side by side: each column is cut
// into pieces of rows, every piece writes its own stretch of the column's
// buffer and keeps its own bad cells, and the bad cells then reach the sink
// column after column, piece after piece, as one conversion after another
// would have handed them over.

#include "query/executors/import_cells.hpp"

#include "query/executors/import_cells_range.hpp"
#include "util/side_by_side.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace yvo::query {

namespace {

// Rows a piece converts: enough that a piece outweighs its task, few enough
// that a batch's columns spread over the workers.
constexpr std::int64_t import_piece_rows = 32'768;

struct import_cell_piece
{
    std::size_t conversion = 0;
    std::int64_t first = 0;
    std::int64_t count = 0;
    // Where the piece's first value goes in the buffer.
    std::size_t at = 0;
    yvo_error_t code = yvo_e_ok;
    bad_cell_list bad;
};

std::size_t grow_send_buffer(send_buffer & buffer, std::size_t rows)
{
    return std::visit(
        [&](auto & values) {
            const std::size_t at = values.size();
            values.resize(at + rows);
            return at;
        },
        buffer);
}

} // namespace

yvo_error_t convert_batch_cells(std::span<const column_conversion> columns, std::int64_t rows,
                                std::uint64_t row_offset, error_sink & sink, std::vector<std::string> & trace)
{
    if (rows < 0) return yvo_e_internal_local;
    // The columns before the first one that cannot convert are converted,
    // and that one's failure comes after their errors.
    std::vector<cell_conversion_plan> plans;
    plans.reserve(columns.size());
    std::size_t convertible = columns.size();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const column_conversion & conversion = columns[c];
        plans.push_back(conversion.array->length != rows
                            ? cell_conversion_plan{yvo_e_internal_local, false, import_cell_kind::other}
                            : plan_cell_conversion(*conversion.array, conversion.buffer->index()));
        if (plans.back().code != yvo_e_ok) {
            convertible = c;
            break;
        }
    }

    const std::uint64_t budget = sink.remaining();
    std::vector<import_cell_piece> pieces;
    for (std::size_t c = 0; c < convertible; ++c) {
        const std::size_t at = grow_send_buffer(*columns[c].buffer, static_cast<std::size_t>(rows));
        for (std::int64_t first = 0; first < rows; first += import_piece_rows) {
            import_cell_piece & piece = pieces.emplace_back();
            piece.conversion = c;
            piece.first = first;
            piece.count = std::min(import_piece_rows, rows - first);
            piece.at = at + static_cast<std::size_t>(first);
            piece.bad.limit = budget;
        }
    }
    const auto convert = [&](import_cell_piece & piece) {
        const column_conversion & conversion = columns[piece.conversion];
        piece.code = convert_cell_range(*conversion.array, plans[piece.conversion], *conversion.buffer,
                                        piece.at, piece.first, piece.count, row_offset, piece.bad);
    };
    if (pieces.size() == 1) {
        convert(pieces.front());
    } else if (!pieces.empty()) {
        util::run_side_by_side(pieces.size(), [&](std::size_t p) { convert(pieces[p]); });
    }

    for (const import_cell_piece & piece : pieces) {
        const std::uint64_t position = columns[piece.conversion].column.position;
        for (const bad_cell & cell : piece.bad.cells)
            if (sink.add_cell_error(position, cell.row, cell.text)) return yvo_e_invalid_argument;
        if (piece.bad.not_utf8_row)
            trace.push_back(
                fmt::format("[column {}, row {}] Invalid UTF-8 text.", position, *piece.bad.not_utf8_row));
        if (piece.code != yvo_e_ok) return piece.code;
    }
    if (convertible == columns.size()) return yvo_e_ok;
    const cell_conversion_plan & failed = plans[convertible];
    if (failed.unsupported) {
        const column_conversion & refused = columns[convertible];
        check_conversion(refused.array->format, refused.column, trace);
    }
    return failed.code;
}

yvo_error_t convert_cells(const formats::arrow::array_data & array, const cell_column & column,
                          send_buffer & buffer, std::uint64_t row_offset, error_sink & sink,
                          std::vector<std::string> & trace)
{
    const column_conversion conversion{&array, column, &buffer};
    return convert_batch_cells({&conversion, 1}, array.length, row_offset, sink, trace);
}

} // namespace yvo::query
