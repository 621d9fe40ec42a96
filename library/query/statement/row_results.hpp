#pragma once

// The client's result of one statement before it is published: named
// columns, rows of flat cells, the storage that owns every byte range and
// element array the cells point at, the run's messages and the number of
// points scanned; and the published form, one block holding the rows and the
// yvo_query_result_t view over them.

#include "query/statement/client_function_column.hpp"
#include "query/statement/order_stmt.hpp"
#include "records/tables/memory_arena.hpp"
#include "util/buffer.hpp"
#include "util/record_slots.hpp"
#include "util/string_hasher.hpp"

#include <yvo/query.h>

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace date {
class time_zone;
}

namespace yvo::query {

struct intermediate_results;
struct prerequest;

// One block of cells allocated in one piece (from the scalable allocator,
// which keeps a large block freed for the next result instead of handing
// fresh pages that fault in one by one, up to row_results::rows_per_block),
// never grown, so that pointers into it stay valid for its life.
class points_chunk
{
  public:
    points_chunk() noexcept = default;
    // `count` cells, not initialised; none for 0.
    explicit points_chunk(std::size_t count);

    points_chunk(points_chunk && other) noexcept
        : cells_{std::exchange(other.cells_, nullptr)}, count_{std::exchange(other.count_, 0)}
    {
    }
    points_chunk & operator=(points_chunk && other) noexcept
    {
        std::swap(cells_, other.cells_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~points_chunk();

    yvo_point_result_t * data() const noexcept { return cells_; }
    std::size_t size() const noexcept { return count_; }
    bool holds(const yvo_point_result_t * cell) const noexcept
    {
        return cell >= cells_ && cell < cells_ + count_;
    }

  private:
    yvo_point_result_t * cells_ = nullptr;
    std::size_t count_ = 0;
};

// Every byte range a result's cells point at: each distinct byte string
// added once, with the number of times it was added, and the received
// buffers that cells view where they lie. A stored string never moves, so
// pointers to it stay valid until the storage goes (also once it is moved).
// The copies are packed into the blocks of an arena and found again through a
// hash index of their bytes: a result of a million strings makes a handful of
// blocks, not a million keys of their own.
class owned_blobs_storage
{
  public:
    using key_type = std::vector<std::byte>;

    // Shorter first, then by unsigned bytes.
    struct blob_less
    {
        using is_transparent = void;
        bool operator()(std::span<const std::byte> a, std::span<const std::byte> b) const noexcept;
        bool operator()(const key_type & a, const key_type & b) const noexcept
        {
            return (*this)(std::span<const std::byte>{a}, std::span<const std::byte>{b});
        }
        bool operator()(const key_type & a, std::span<const std::byte> b) const noexcept
        {
            return (*this)(std::span<const std::byte>{a}, b);
        }
        bool operator()(std::span<const std::byte> a, const key_type & b) const noexcept
        {
            return (*this)(a, std::span<const std::byte>{b});
        }
    };

    // Bytes with their hash_of known, which maps of `hashed_map` find
    // without hashing them again.
    struct hashed_bytes
    {
        std::string_view bytes;
        std::size_t hash = 0;
    };
    struct stored_hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const noexcept
        {
            return tools::string_hasher{}(bytes);
        }
        std::size_t operator()(const hashed_bytes & key) const noexcept { return key.hash; }
    };
    struct stored_equal
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
        bool operator()(const hashed_bytes & a, std::string_view b) const noexcept { return a.bytes == b; }
        bool operator()(std::string_view a, const hashed_bytes & b) const noexcept { return a == b.bytes; }
    };
    template <typename Value>
    using hashed_map = boost::unordered_flat_map<std::string_view, Value, stored_hash, stored_equal>;

    static hashed_bytes hashed(std::span<const std::byte> bytes) noexcept
    {
        return {viewed(bytes), tools::string_hasher{}(viewed(bytes))};
    }

    // The address of the stored copy of `bytes`; null for no bytes.
    const std::byte * add_blob(std::span<const std::byte> bytes);
    // The same for bytes hashed already, added `uses` times at once: a caller
    // adding many byte strings can hash them, and count the repeats of each,
    // side by side first.
    const std::byte * add_blob(const hashed_bytes & bytes, std::uint64_t uses = 1);

    // Points the cell's payload at stored copies of what it points at, by
    // the cell's kind: the bytes of a blob or string, the elements of an
    // array (for arrays of blobs and strings, each element's bytes first).
    void add_blob(yvo_point_result_t & cell);

    // Keeps `owner` as long as the storage, so that cells may view its bytes
    // without a copy; a held buffer is not found by add_blob.
    void hold(std::shared_ptr<const buffer> owner);

    std::size_t size() const noexcept { return uses_.size(); }

  private:
    static std::string_view viewed(std::span<const std::byte> bytes) noexcept
    {
        return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
    }

    memory_arena copies_;
    // Each stored copy, viewed in the arena, with its number of additions.
    hashed_map<std::uint64_t> uses_;
    std::vector<std::shared_ptr<const buffer>, tbb::scalable_allocator<std::shared_ptr<const buffer>>> held_;
};

template <typename T> using scalable_list = std::vector<T, tbb::scalable_allocator<T>>;

struct row_results
{
    // Set only by make_empty_result: such a result without a message is
    // published as no table at all.
    bool is_empty = false;
    // The run's messages joined by "\n".
    std::string message;
    std::uint64_t scanned_point_count = 0;
    std::deque<points_chunk, tbb::scalable_allocator<points_chunk>> chunks;
    // Each row is column_names.size() consecutive cells inside one chunk.
    scalable_list<yvo_point_result_t *> rows;
    scalable_list<std::string> column_names;
    // Per column, the kind of value the statement gives it (none where it
    // gives none), as a column read from a table or computed has one even
    // without a row; empty when the result's maker recorded none. The Arrow
    // export types a column whose cells are all NULL by it.
    scalable_list<yvo_query_result_value_type_t> column_kinds;
    owned_blobs_storage blobs;

    // Records `kind` as column c's, unless the column has one already.
    void record_kind(std::size_t column, yvo_query_result_value_type_t kind);

    // The rows of every table, unsorted and unlimited. Drops the hidden items
    // from the prerequest's output list, their names and their columns.
    static row_results columns_to_rows(prerequest & prepared, client_function_columns & columns);

    // The first steps of columns_to_rows: no rows yet, the output names
    // without those of hidden items, which leave the prerequest's list (the
    // others' positions lowered past them).
    static row_results with_visible_names(prerequest & prepared);
    // The next: one table's columns by output position, the hidden items'
    // dropped and the others' positions lowered past them.
    static void place_visible_columns(std::vector<client_function_column> & table_columns);
    // Per output position below `width`, the first column placed there;
    // null for none.
    static std::vector<const client_function_column *>
    placed_by_position(std::span<const client_function_column> columns, std::size_t width);

    // Appends the rows of one table: output position c takes the values of
    // the first column placed at c (NULL cells when there is none). The row
    // count is that of the first column; a shorter column gives NULL cells
    // past its end, a longer one's extra values are not read.
    void merge_columns(std::span<const client_function_column> columns);

    // The most rows of w cells that one block should take: the scalable
    // allocator keeps a freed block for the next result only up to some tens
    // of megabytes, and hands a larger one fresh pages that fault in one by
    // one every time.
    static std::size_t rows_per_block(std::size_t w) noexcept;

    // Appends n rows in one new block of n x w cells (w the number of
    // names, no block when there are no cells), which fill(block, w) writes
    // whole before the rows are listed; nothing is appended when it throws.
    template <typename Fill> void append_rows(std::size_t n, Fill && fill)
    {
        const std::size_t w = column_names.size();
        points_chunk chunk{n * w};
        fill(chunk.data(), w);
        list_rows(std::move(chunk), n, w);
    }

    // Lists the n rows of w cells that `chunk` holds after the rows listed,
    // and keeps the chunk; nothing is listed or kept when it throws.
    void list_rows(points_chunk chunk, std::size_t n, std::size_t w);

    // Keeps `count` rows from row `offset` (count 0: all the rest), copied
    // into one new block with a storage of their own.
    void limit(std::size_t offset, std::size_t count);

    // A deep copy that shares no memory with this one.
    row_results clone() const;

    // Reorders the row pointers, stable, by the ORDER BY items (grouped by
    // `ties` when not empty). With `leading` rows (not 0), only they come in
    // that order, the others after them in any (a LIMIT's rows, without
    // sorting the rest). An item that names a column outside the rows, or
    // tie groups that do not cover the items, throw api_exception with
    // yvo_e_internal_local.
    void sort(std::span<const order_stmt> order, std::span<const std::size_t> ties, std::size_t leading = 0);
};

// No columns, no rows, marked empty, carrying `text`.
row_results make_empty_result(std::string text);

// The finished rows of a run: built from the tables' output columns, ordered,
// cut to OFFSET and LIMIT, with the run's messages. A statement without
// output names (and without PIVOT) gives an empty result with its messages.
// With a zone, the timestamp cells of the rows kept are moved into it last
// (shown_time_zone.hpp): the rows are ordered and cut on the instants.
row_results make_row_results(prerequest & prepared, const intermediate_results & results,
                             client_function_columns & columns, const date::time_zone * zone = nullptr);

// The last steps of make_row_results over built rows: ORDER BY, OFFSET and
// LIMIT, the name of SHOW TABLES' first column, the messages and the
// scanned point count.
void finish_row_results(row_results & rows, const intermediate_results & results);

// The published form of a result: the views of the column names, the rows,
// then the table the caller reads, which points into them. The table lives
// in a record slot, so that its address stays the library's after it went
// (util/record_slots.hpp).
struct row_results_api
{
    scalable_list<yvo_string_t> column_name_views;
    row_results results;
    util::slot_record<yvo_query_result_t> table{};

    row_results_api() = default;
    row_results_api(const row_results_api &) = delete;
    row_results_api & operator=(const row_results_api &) = delete;
};

// Publishes the rows (consuming them); none for an empty-marked result
// without a message.
std::unique_ptr<row_results_api> make_api_result(row_results && results);

} // namespace yvo::query
