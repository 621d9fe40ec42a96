#include "query/statement/row_results.hpp"

#include "errors/api_exception.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/result_cells.hpp"
#include "query/statement/row_ordering.hpp"
#include "query/statement/shown_time_zone.hpp"
#include "util/allocation_policy.hpp"
#include "util/erase_at_indices.hpp"
#include "util/row_pieces.hpp"
#include "util/stable_partial_sort.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <numeric>
#include <type_traits>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

std::span<const std::byte> payload_bytes(std::uint64_t pointer, std::uint64_t length) noexcept
{
    if (pointer == 0 || length == 0) return {};
    return {reinterpret_cast<const std::byte *>(pointer), static_cast<std::size_t>(length)};
}

// Fills column c of rows [0, n) of a row-major block of width w, each valued
// cell's bytes and arrays stored in `blobs`.
void fill_column(yvo_point_result_t * block, std::size_t n, std::size_t w, std::size_t c,
                 const timestamped_column * column, owned_blobs_storage & blobs)
{
    std::size_t filled = 0;
    if (column != nullptr) {
        std::visit(
            [&](const auto & storage) {
                filled = std::min(n, storage.values.size());
                for (std::size_t r = 0; r < filled; ++r) {
                    yvo_point_result_t cell = result_cells::cell_of(column->value_type, storage.values[r]);
                    if (cell.type != yvo_query_result_none) blobs.add_blob(cell);
                    block[r * w + c] = cell;
                }
            },
            column->storage);
    }
    for (std::size_t r = filled; r < n; ++r)
        block[r * w + c] = result_cells::null_cell;
}

// Trims a list to its size: exactly size entries, no storage at all when
// there are none.
template <typename List> void trim_to_size(List & list)
{
    if (list.capacity() == list.size()) return;
    List exact;
    exact.reserve(list.size());
    std::move(list.begin(), list.end(), std::back_inserter(exact));
    list.swap(exact);
}

std::optional<std::uint64_t> lowered_position(const std::optional<std::uint64_t> & index,
                                              std::uint64_t by) noexcept
{
    if (!index) return index;
    return *index - by;
}

} // namespace

points_chunk::points_chunk(std::size_t count)
{
    if (count == 0) return;
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(yvo_point_result_t)) throw std::bad_alloc{};
    cells_ = static_cast<yvo_point_result_t *>(
        throwing_allocation_policy::allocate(count * sizeof(yvo_point_result_t)));
    count_ = count;
}

points_chunk::~points_chunk()
{
    if (cells_ != nullptr) throwing_allocation_policy::free(cells_);
}

bool owned_blobs_storage::blob_less::operator()(std::span<const std::byte> a,
                                                std::span<const std::byte> b) const noexcept
{
    if (a.size() != b.size()) return a.size() < b.size();
    return a.empty() ? false : std::memcmp(a.data(), b.data(), a.size()) < 0;
}

const std::byte * owned_blobs_storage::add_blob(std::span<const std::byte> bytes)
{
    if (bytes.empty()) return nullptr;
    return add_blob(hashed(bytes));
}

const std::byte * owned_blobs_storage::add_blob(const hashed_bytes & wanted, std::uint64_t uses)
{
    if (wanted.bytes.empty()) return nullptr;
    if (const auto found = uses_.find(wanted); found != uses_.end()) {
        found->second += uses;
        return reinterpret_cast<const std::byte *>(found->first.data());
    }
    // Room in the index first, so that a failed allocation leaves no copy
    // that nothing finds.
    uses_.reserve(uses_.size() + 1);
    // Aligned as a block of its own would be: a copy may hold the elements of
    // an array that callers read in place.
    std::uint8_t * copy = copies_.allocate_aligned(wanted.bytes.size(), alignof(std::max_align_t));
    std::memcpy(copy, wanted.bytes.data(), wanted.bytes.size());
    const std::string_view stored{reinterpret_cast<const char *>(copy), wanted.bytes.size()};
    uses_.emplace(stored, uses);
    return reinterpret_cast<const std::byte *>(stored.data());
}

void owned_blobs_storage::hold(std::shared_ptr<const buffer> owner)
{
    if (owner) held_.push_back(std::move(owner));
}

void owned_blobs_storage::add_blob(yvo_point_result_t & cell)
{
    const auto store = [this](std::uint64_t pointer, std::uint64_t length) {
        return result_cells::payload_address(add_blob(payload_bytes(pointer, length)));
    };
    switch (cell.type) {
    case yvo_query_result_blob:
    case yvo_query_result_string:
        cell.payload[0] = store(cell.payload[0], cell.payload[1]);
        break;
    case yvo_query_result_array_double:
    case yvo_query_result_array_int64:
        cell.payload[0] = store(cell.payload[0], cell.payload[1] * 8);
        break;
    case yvo_query_result_array_timestamp:
        cell.payload[0] = store(cell.payload[0], cell.payload[1] * 16);
        break;
    case yvo_query_result_array_blob:
    case yvo_query_result_array_string: {
        // The elements' bytes first, so that the stored array points at
        // stored elements.
        static_assert(sizeof(yvo_blob_t) == 16 && sizeof(yvo_string_t) == 16);
        const std::size_t count = static_cast<std::size_t>(cell.payload[1]);
        if (cell.payload[0] == 0 || count == 0) {
            cell.payload[0] = 0;
            break;
        }
        scalable_list<std::uint64_t> elements(count * 2);
        std::memcpy(elements.data(), reinterpret_cast<const void *>(cell.payload[0]), count * 16);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t & data = elements[2 * i];
            if (data != 0) data = store(data, elements[2 * i + 1]);
        }
        cell.payload[0] = store(result_cells::payload_address(elements.data()), count * 16);
        break;
    }
    default:
        break;
    }
}

void row_results::list_rows(points_chunk chunk, std::size_t n, std::size_t w)
{
    const std::size_t first = rows.size();
    rows.resize(first + n);
    try {
        // The pointers are written side by side: one thread listing a
        // million rows waited on memory for most of the time their cells
        // took to write.
        if (yvo_point_result_t * block = chunk.data(); block != nullptr) {
            yvo_point_result_t ** listed = rows.data() + first;
            util::for_each_row_piece(n, [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t r = begin; r < end; ++r)
                    listed[r] = block + r * w;
            });
        }
        chunks.push_back(std::move(chunk));
    } catch (...) {
        rows.resize(first);
        throw;
    }
}

std::size_t row_results::rows_per_block(std::size_t w) noexcept
{
    constexpr std::size_t block_bytes = std::size_t{32} << 20;
    return std::max<std::size_t>(block_bytes / (std::max<std::size_t>(w, 1) * sizeof(yvo_point_result_t)), 1);
}

void row_results::merge_columns(std::span<const client_function_column> columns)
{
    if (columns.empty()) return;
    const std::size_t n = columns.front().rows();
    const std::vector<const client_function_column *> placed =
        placed_by_position(columns, column_names.size());
    for (std::size_t c = 0; c < placed.size(); ++c)
        if (placed[c] != nullptr && placed[c]->column) record_kind(c, placed[c]->column->value_type);
    append_rows(n, [&](yvo_point_result_t * block, std::size_t w) {
        for (std::size_t c = 0; c < w; ++c) {
            const client_function_column * item = placed[c];
            if (item == nullptr || !item->layout || !item->column) {
                fill_column(block, n, w, c, item == nullptr ? nullptr : item->column.get(), blobs);
                continue;
            }
            // Laid out for its own cells alone: a PIVOT of many values then
            // holds one column's layout at a time beside the cells.
            const timestamped_column laid_out = laid_out_copy(*item->column, *item->layout);
            fill_column(block, n, w, c, &laid_out, blobs);
        }
    });
}

void row_results::record_kind(std::size_t column, yvo_query_result_value_type_t kind)
{
    if (column_kinds.size() != column_names.size())
        column_kinds.assign(column_names.size(), yvo_query_result_none);
    if (column < column_kinds.size() && column_kinds[column] == yvo_query_result_none)
        column_kinds[column] = kind;
}

std::vector<const client_function_column *>
row_results::placed_by_position(std::span<const client_function_column> columns, std::size_t width)
{
    // One pass over the items: a PIVOT gives thousands of positions.
    std::vector<const client_function_column *> placed(width, nullptr);
    for (const client_function_column & item : columns) {
        const auto & index = item.function.column_index;
        if (index && *index < width && placed[*index] == nullptr) placed[*index] = &item;
    }
    return placed;
}

row_results row_results::columns_to_rows(prerequest & prepared, client_function_columns & columns)
{
    row_results result = with_visible_names(prepared);
    for (auto & [table, table_columns] : columns) {
        place_visible_columns(table_columns);
        result.merge_columns(table_columns);
    }
    return result;
}

row_results row_results::with_visible_names(prerequest & prepared)
{
    row_results result;
    result.column_names.assign(prepared.names.begin(), prepared.names.end());

    std::vector<std::size_t> hidden_positions;
    std::uint64_t removed = 0;
    for (auto it = prepared.client_functions.begin(); it != prepared.client_functions.end();) {
        if (it->hidden) {
            if (it->column_index) hidden_positions.push_back(static_cast<std::size_t>(*it->column_index));
            ++removed;
            it = prepared.client_functions.erase(it);
        } else {
            it->column_index = lowered_position(it->column_index, removed);
            ++it;
        }
    }
    std::ranges::sort(hidden_positions);
    algorithm::erase_at_indices(result.column_names, hidden_positions, 0);
    return result;
}

void row_results::place_visible_columns(std::vector<client_function_column> & table_columns)
{
    std::ranges::stable_sort(table_columns, {}, [](const client_function_column & item) {
        return item.function.column_index.value_or(std::numeric_limits<std::uint64_t>::max());
    });
    std::uint64_t dropped = 0;
    for (auto it = table_columns.begin(); it != table_columns.end();) {
        if (it->function.hidden) {
            ++dropped;
            it = table_columns.erase(it);
        } else {
            it->function.column_index = lowered_position(it->function.column_index, dropped);
            ++it;
        }
    }
}

void row_results::limit(std::size_t offset, std::size_t count)
{
    const std::size_t n = rows.size();
    if (offset == 0 && (count == 0 || count >= n)) return;
    const std::size_t kept = offset > n ? 0 : (count == 0 ? n - offset : std::min(n - offset, count));
    const std::size_t w = column_names.size();

    points_chunk block{kept * w};
    scalable_list<yvo_point_result_t *> kept_rows;
    kept_rows.reserve(kept);
    owned_blobs_storage kept_blobs;
    for (std::size_t r = 0; r < kept; ++r) {
        yvo_point_result_t * row = block.data() == nullptr ? nullptr : block.data() + r * w;
        if (w != 0) std::memcpy(row, rows[offset + r], w * sizeof(yvo_point_result_t));
        for (std::size_t c = 0; c < w; ++c)
            kept_blobs.add_blob(row[c]);
        kept_rows.push_back(row);
    }
    chunks.clear();
    chunks.push_back(std::move(block));
    rows = std::move(kept_rows);
    blobs = std::move(kept_blobs);
}

row_results row_results::clone() const
{
    row_results copy;
    copy.is_empty = is_empty;
    copy.message = message;
    copy.scanned_point_count = scanned_point_count;
    copy.column_names = column_names;
    copy.column_kinds = column_kinds;
    copy.rows = rows;

    // The chunks by address, to find the one that holds each row.
    std::vector<std::pair<const yvo_point_result_t *, std::size_t>> by_address;
    by_address.reserve(chunks.size());
    for (const points_chunk & chunk : chunks) {
        points_chunk same{chunk.size()};
        if (chunk.size() != 0)
            std::memcpy(same.data(), chunk.data(), chunk.size() * sizeof(yvo_point_result_t));
        if (chunk.size() != 0) by_address.emplace_back(chunk.data(), copy.chunks.size());
        copy.chunks.push_back(std::move(same));
    }
    std::ranges::sort(by_address);

    const std::size_t w = column_names.size();
    for (yvo_point_result_t *& row : copy.rows) {
        if (row == nullptr) continue;
        auto after = std::ranges::upper_bound(by_address, row, std::less<>{},
                                              [](const auto & entry) { return entry.first; });
        if (after == by_address.begin()) continue;
        const std::size_t index = std::prev(after)->second;
        const points_chunk & source = chunks[index];
        if (!source.holds(row)) continue;
        row = copy.chunks[index].data() + (row - source.data());
        for (std::size_t c = 0; c < w; ++c)
            copy.blobs.add_blob(row[c]);
    }
    return copy;
}

void row_results::sort(std::span<const order_stmt> order, std::span<const std::size_t> ties,
                       std::size_t leading)
{
    if (order.empty()) return;
    const std::size_t w = column_names.size();
    for (const order_stmt & item : order)
        if (item.column >= w)
            throw api_exception(yvo_e_internal_local, log::level::error,
                                "ORDER BY column {} is outside the result's {} columns", item.column, w);
    if (!ties.empty() && (std::ranges::find(ties, std::size_t{0}) != ties.end() ||
                          std::accumulate(ties.begin(), ties.end(), std::size_t{0}) != order.size()))
        throw api_exception(yvo_e_internal_local, log::level::error,
                            "ORDER BY tie groups do not cover its {} items", order.size());
    const auto view = [w](const yvo_point_result_t * row) {
        return std::span<const yvo_point_result_t>{row, w};
    };
    const std::span<yvo_point_result_t *> all{rows.data(), rows.size()};
    const std::size_t sorted = leading == 0 ? rows.size() : leading;
    if (ties.empty())
        util::stable_partial_sort(all, sorted,
                                  [&](const yvo_point_result_t * a, const yvo_point_result_t * b) {
                                      return compare_rows(view(a), view(b), order);
                                  });
    else
        util::stable_partial_sort(all, sorted,
                                  [&](const yvo_point_result_t * a, const yvo_point_result_t * b) {
                                      return compare_rows_with_ties(view(a), view(b), order, ties);
                                  });
}

row_results make_empty_result(std::string text)
{
    row_results result;
    result.is_empty = true;
    result.message = std::move(text);
    result.message.shrink_to_fit();
    return result;
}

row_results make_row_results(prerequest & prepared, const intermediate_results & results,
                             client_function_columns & columns, const date::time_zone * zone)
{
    if (prepared.names.empty() && !prepared.pivot) return make_empty_result(results.errors.concat_errors());
    row_results rows = row_results::columns_to_rows(prepared, columns);
    finish_row_results(rows, results);
    if (zone != nullptr)
        show_in_time_zone(rows, positions_shown_in_zone(columns, rows.column_names.size()), *zone);
    return rows;
}

void finish_row_results(row_results & rows, const intermediate_results & results)
{
    const std::span<const order_stmt> order = results.order_by == nullptr
                                                  ? std::span<const order_stmt>{}
                                                  : std::span<const order_stmt>{*results.order_by};
    const auto offset = static_cast<std::size_t>(results.row_offset);
    const auto limit = static_cast<std::size_t>(results.row_limit);
    // A LIMIT keeps the rows up to its last in order, and the sort orders
    // no more of them.
    const std::size_t n = rows.rows.size();
    const std::size_t leading = limit != 0 && offset < n && limit < n - offset ? offset + limit : 0;
    rows.sort(order, results.order_columns, leading);
    rows.limit(offset, limit);
    if (results.statement_kind == statement_kind::show_tables && !rows.column_names.empty())
        rows.column_names.front() = "$table";
    rows.message = results.errors.concat_errors();
    rows.scanned_point_count = results.scanned_point_count;
}

std::unique_ptr<row_results_api> make_api_result(row_results && results)
{
    if (results.is_empty && results.message.empty()) return nullptr;
    auto published = std::make_unique<row_results_api>();
    row_results & rows = published->results;
    rows = std::move(results);
    trim_to_size(rows.column_names);
    trim_to_size(rows.rows);

    published->column_name_views.reserve(rows.column_names.size());
    for (const std::string & name : rows.column_names)
        published->column_name_views.push_back({name.c_str(), name.size()});

    yvo_query_result_t & table = *published->table;
    table.column_names = published->column_name_views.empty() ? nullptr : published->column_name_views.data();
    table.column_count = published->column_name_views.size();
    table.rows = rows.rows.empty() ? nullptr : rows.rows.data();
    table.row_count = rows.rows.size();
    table.scanned_point_count = rows.scanned_point_count;
    table.error_message = {rows.message.c_str(), rows.message.size()};
    return published;
}

} // namespace yvo::query
