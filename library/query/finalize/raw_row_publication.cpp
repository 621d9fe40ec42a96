#include "query/finalize/raw_row_publication.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/client_function_mapping.hpp"
#include "query/finalize/expression_sources.hpp"
#include "query/finalize/raw_chunks.hpp"
#include "query/statement/result_cells.hpp"
#include "simd/stream_copy.hpp"
#include "time/row_time.hpp"
#include "util/large_array.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace yvo::query {
namespace {

// What one output position reads from every chunk: the row times, or one
// column of a value kind that a cell holds as it is.
struct raw_cell_source
{
    bool row_time = false;
    raw_rows::column_shape shape;
};

bool is_plain_cell_kind(yvo_query_result_value_type_t kind) noexcept
{
    switch (kind) {
    case yvo_query_result_double:
    case yvo_query_result_int64:
    case yvo_query_result_timestamp:
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return true;
    default:
        return false;
    }
}

// What the item reads when it is a bare column of `table` (or its
// `$timestamp`) that the raw rows hold as such; nothing otherwise.
std::optional<raw_cell_source> raw_source_of(const intermediate_results & results,
                                             const client_function & item, const std::string & table)
{
    const auto * id = std::get_if<identifier>(&item.expression.base());
    if (id == nullptr || !id->json_path.empty()) return std::nullopt;
    if (!id->qualifier.empty() && id->qualifier != table) return std::nullopt;
    if (id->name == reserved::identifier::timestamp.name)
        return raw_cell_source{true, {yvo_query_result_timestamp, 0, false}};
    // Every other reserved name is made on the client, not read.
    if (id->name.starts_with('$')) return std::nullopt;
    identifier column = *id;
    column.qualifier = table;
    const std::optional<raw_rows::column_shape> shape = raw_rows::shape_of(results, column);
    if (!shape || shape->row_identifier || !is_plain_cell_kind(shape->kind)) return std::nullopt;
    return raw_cell_source{false, *shape};
}

bool runs_client_stages(const intermediate_results & results) noexcept
{
    return results.pivot || is_asof_join(results.join) || results.client_grouping || results.aggregated ||
           results.group_by.has_duration() || !results.group_by.columns.empty() || results.group_by_table ||
           results.group_by_timestamp || results.having_evaluation == evaluation_type::evaluate;
}

// Rows [begin, end) of one chunk, the first of them row `first` of the result.
struct raw_chunk_piece
{
    const raw_rows::chunk * chunk = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first = 0;
};

// The cells of one piece's rows are written an output position at a time
// into a block of the piece's own, and then streamed into the result's: a
// piece's rows fit in the core's cache, so that each position's pass finds
// the lines the passes before it wrote there, and the result's block, far
// larger than the caches, is written without being read into them first.
constexpr std::size_t piece_cell_bytes = 128 * 1024;

std::size_t rows_per_piece(std::size_t w) noexcept
{
    return std::clamp<std::size_t>(piece_cell_bytes /
                                       (std::max<std::size_t>(w, 1) * sizeof(yvo_point_result_t)),
                                   64, util::column_piece_rows);
}

// The rows of every chunk in pieces of at most `per_piece` rows, in row
// order, none across two chunks; counted first, so that a result of many
// small chunks (one-row shards) takes one block of the exact size, from the
// library's allocator, that an idle handle gives back.
scalable_vector<raw_chunk_piece> raw_chunk_pieces(const raw_rows::table_rows & raw, std::size_t per_piece)
{
    std::size_t count = 0;
    for (const raw_rows::chunk & chunk : raw.buckets)
        count += (chunk.offsets.size() + per_piece - 1) / per_piece;
    scalable_vector<raw_chunk_piece> pieces;
    pieces.reserve(count);
    std::size_t first = 0;
    for (const raw_rows::chunk & chunk : raw.buckets) {
        const std::size_t rows = chunk.offsets.size();
        for (std::size_t begin = 0; begin < rows; begin += per_piece) {
            const std::size_t end = std::min(rows, begin + per_piece);
            pieces.push_back({&chunk, begin, end, first + begin});
        }
        first += rows;
    }
    return pieces;
}

std::size_t piece_rows(const raw_chunk_piece & piece) noexcept
{
    return piece.end - piece.begin;
}

// Pieces [from, to) of a block whose rows one task writes: consecutive
// pieces of at most `per_piece` rows together (or one larger piece), so that
// small chunks share a task and a scratch block instead of taking one each,
// and their cells still fit in the core's cache.
struct raw_piece_run
{
    std::size_t from = 0;
    std::size_t to = 0;
};

scalable_vector<raw_piece_run> raw_piece_runs(std::span<const raw_chunk_piece> pieces, std::size_t per_piece)
{
    scalable_vector<raw_piece_run> runs;
    for (std::size_t from = 0, to = 0; from < pieces.size(); from = to) {
        std::size_t rows = piece_rows(pieces[from]);
        for (to = from + 1; to < pieces.size() && rows + piece_rows(pieces[to]) <= per_piece; ++to)
            rows += piece_rows(pieces[to]);
        runs.push_back({from, to});
    }
    return runs;
}

// The cells of one output position for one piece's rows, `stride` cells
// apart: each value the kind's cell; a chunk without values of that kind for
// every row gives NULL cells, as the result column would hold its null
// values.
template <typename T>
void write_raw_value_cells(yvo_point_result_t * cell, std::size_t stride, const raw_chunk_piece & piece,
                           const raw_rows::column_shape & shape)
{
    const auto * values = raw_rows::chunk_values<raw_rows::chunk_vector<T>>(*piece.chunk, shape.index);
    for (std::size_t r = piece.begin; r < piece.end; ++r, cell += stride)
        *cell = values == nullptr ? result_cells::null_cell : result_cells::cell_of(shape.kind, (*values)[r]);
}

// The cells of one output position for one piece's rows; a blob or string
// cell views the bytes of its raw value.
void write_raw_cells(yvo_point_result_t * cell, std::size_t stride, const raw_chunk_piece & piece,
                     const std::optional<raw_cell_source> & source)
{
    if (!source) {
        for (std::size_t r = piece.begin; r < piece.end; ++r, cell += stride)
            *cell = result_cells::null_cell;
        return;
    }
    if (source->row_time) {
        const raw_rows::chunk & chunk = *piece.chunk;
        yvo::time::row_time_cursor cursor{chunk.base_time};
        for (std::size_t r = piece.begin; r < piece.end; ++r, cell += stride)
            *cell = result_cells::cell_of(yvo_query_result_timestamp, cursor.at(chunk.offsets[r]));
        return;
    }
    const raw_rows::column_shape & shape = source->shape;
    switch (shape.kind) {
    case yvo_query_result_double:
        return write_raw_value_cells<double>(cell, stride, piece, shape);
    case yvo_query_result_int64:
        return write_raw_value_cells<std::int64_t>(cell, stride, piece, shape);
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return write_raw_value_cells<slice>(cell, stride, piece, shape);
    default:
        return write_raw_value_cells<yvo::timespec>(cell, stride, piece, shape);
    }
}

// Keeps, in the result's storage, every buffer that the bytes of the raw
// rows' blob and string values lie in: the received replies they were
// decoded from, and the arena that took those copied out of them. The cells
// then view the bytes where they are, as the raw rows do, and no string is
// copied or looked up; the result holds those buffers until it is released,
// and a copy or a cut of it stores its own.
void hold_raw_bytes(owned_blobs_storage & blobs, const raw_rows::table_rows & raw)
{
    for (const shared_buffer & reply : raw.held_replies)
        blobs.hold(reply);
    if (const auto * blocks = raw.arena.blocks())
        for (const auto & block : *blocks)
            blobs.hold(block);
}

// Every row of `raw` appended to `rows`, each piece's cells written an
// output position at a time and streamed into the result's block, runs of
// pieces side by side. The rows go into blocks of at most rows_per_block
// rows, each cut at a piece's end.
void append_raw_rows(row_results & rows, const raw_rows::table_rows & raw,
                     const std::vector<std::optional<raw_cell_source>> & sources)
{
    const std::size_t w = rows.column_names.size();
    const std::size_t per_piece = rows_per_piece(w);
    const scalable_vector<raw_chunk_piece> pieces = raw_chunk_pieces(raw, per_piece);
    hold_raw_bytes(rows.blobs, raw);
    const std::size_t per_block = row_results::rows_per_block(w);
    rows.rows.reserve(rows.rows.size() + raw_rows::row_count(raw));
    for (std::size_t begin = 0, end = 0; begin < pieces.size(); begin = end) {
        std::size_t count = piece_rows(pieces[begin]);
        for (end = begin + 1; end < pieces.size() && count + piece_rows(pieces[end]) <= per_block; ++end)
            count += piece_rows(pieces[end]);
        const std::span<const raw_chunk_piece> block_pieces{pieces.data() + begin, end - begin};
        const scalable_vector<raw_piece_run> runs = raw_piece_runs(block_pieces, per_piece);
        const std::size_t first = block_pieces.front().first;
        rows.append_rows(count, [&](yvo_point_result_t * block, std::size_t) {
            util::for_each_task(runs.size(), count, [&](std::size_t k) {
                const raw_chunk_piece & front = block_pieces[runs[k].from];
                const raw_chunk_piece & back = block_pieces[runs[k].to - 1];
                const std::size_t run_cells = (back.first + piece_rows(back) - front.first) * w;
                const auto written = util::make_large_array<yvo_point_result_t>(run_cells);
                yvo_point_result_t * cells = written.get();
                for (std::size_t p = runs[k].from; p < runs[k].to; ++p) {
                    const raw_chunk_piece & piece = block_pieces[p];
                    yvo_point_result_t * piece_cells = cells + (piece.first - front.first) * w;
                    for (std::size_t c = 0; c < w; ++c)
                        write_raw_cells(piece_cells + c, w, piece, sources[c]);
                }
                simd::stream_copy(block + (front.first - first) * w, cells,
                                  run_cells * sizeof(yvo_point_result_t));
            });
        });
    }
}

} // namespace

bool publishes_raw_rows(const intermediate_results & results, const client::node_client_base & client)
{
    if (results.statement_kind != statement_kind::select) return false;
    if (results.client_functions == nullptr || results.client_functions->empty()) return false;
    if (results.column_names == nullptr || results.column_names->empty()) return false;
    if (results.prewhere_evaluation == evaluation_type::always_false ||
        results.where_evaluation == evaluation_type::always_false ||
        results.having_evaluation == evaluation_type::always_false)
        return false;
    if (runs_client_stages(results) || !results.native_columns.empty()) return false;
    if (results.tables == nullptr || results.tables->size() != 1) return false;
    const auto & [key, table] = *results.tables->begin();
    if (table.origin == table_origin::lookup || raw_rows::rows_of(results, key.name) == nullptr) return false;
    bool reads_times = false;
    for (const client_function & item : *results.client_functions) {
        const std::optional<raw_cell_source> source = raw_source_of(results, item, key.name);
        if (!source) return false;
        reads_times = reads_times || source->shape.kind == yvo_query_result_timestamp;
    }
    return !reads_times || output_time_zone(client) == nullptr;
}

row_results make_raw_row_results(prerequest & prepared, const intermediate_results & results)
{
    if (prepared.names.empty() && !prepared.pivot) return make_empty_result(results.errors.concat_errors());
    const std::string & table = results.tables->begin()->first.name;
    const raw_rows::table_rows & raw = *raw_rows::rows_of(results, table);

    // The items as finalization files them: copied before the hidden ones
    // leave the prerequest's list.
    std::vector<client_function_column> items;
    items.reserve(results.client_functions->size());
    for (const client_function & item : *results.client_functions)
        items.push_back({item, nullptr});
    row_results rows = row_results::with_visible_names(prepared);
    row_results::place_visible_columns(items);

    if (!items.empty()) {
        std::vector<std::optional<raw_cell_source>> sources(rows.column_names.size());
        const auto placed = row_results::placed_by_position(items, sources.size());
        for (std::size_t c = 0; c < sources.size(); ++c)
            if (placed[c] != nullptr) sources[c] = raw_source_of(results, placed[c]->function, table);
        for (std::size_t c = 0; c < sources.size(); ++c)
            if (sources[c]) rows.record_kind(c, sources[c]->shape.kind);
        append_raw_rows(rows, raw, sources);
    }
    finish_row_results(rows, results);
    return rows;
}

} // namespace yvo::query
