#pragma once

// The local table reader: one table read through a chosen list of columns.
// A fetch reads time ranges from every node of the ring in one read
// transaction (all at once, or one shard window at a time) and merges the
// nodes' payloads per column; rows then come out one at a time, merged
// across the columns by time, and their cells are read by column position
// and type. A reader is used by one caller thread at a time and locks
// nothing; only the fetch policy is touched by network threads.

#include "client/readers/definition_beside_read.hpp"
#include "client/readers/object_validity.hpp"
#include "client/readers/owned_schema.hpp"
#include "client/readers/range_fetch_policy.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ts_shards.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"
#include "simd/null_value.hpp"
#include "time/interval.hpp"
#include "time/row_time.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/reader.h>

#include <boost/dynamic_bitset.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

struct yvo_local_table_internal
{
};

namespace yvo::client {

class node_client_base;

// A read position inside one column's payload set: the payload holding the
// point and the point's number in it. Payloads that hold no value are
// skipped, so a position is either at a value or at the set's end.
template <typename T> struct set_of_timeseries_payload_iterator
{
    using payload_type = timeseries_payload<T>;

    const payload_type * payload = nullptr;
    const payload_type * payload_end = nullptr;
    std::uint64_t point = 0;

    bool at_end() const noexcept { return payload == payload_end; }
    // (base time in ms, offset in ns) of the point; compared as a pair.
    std::pair<std::int64_t, std::int64_t> time() const noexcept
    {
        return {payload->base_time, payload->time_offsets[point].count()};
    }
    const T & value() const noexcept { return payload->values[point]; }

    // Over payloads whose values are used up.
    void skip_used() noexcept
    {
        while (payload != payload_end && point >= payload->values.size()) {
            point = 0;
            ++payload;
        }
    }
    void advance() noexcept
    {
        ++point;
        skip_used();
    }
};

using column_position =
    std::variant<set_of_timeseries_payload_iterator<slice>, set_of_timeseries_payload_iterator<std::int64_t>,
                 set_of_timeseries_payload_iterator<double>,
                 set_of_timeseries_payload_iterator<yvo::timespec>>;

// The first value of `set`, or its end when it holds none.
column_position begin_position(const column_payload_set & set) noexcept;

namespace detail {

// The first shard window of `ranges` (sorted, free of overlaps), removed
// from their front; `shard_size_ms` must be positive.
time::interval_list take_window(time::interval_list & ranges, std::int64_t shard_size_ms);
// Drops from the front of `ranges` (sorted, free of overlaps) the time that
// lies in shards the listing does not hold, up to the first listed shard
// that the ranges reach; empties them when none is left.
void skip_to_listed_shard(time::interval_list & ranges, const shard_set & shards, std::int64_t shard_size_ms);

} // namespace detail

class local_table : public yvo_local_table_internal
{
  public:
    local_table(node_client_base & handle, yvo::alias<> table);
    ~local_table();
    local_table(const local_table &) = delete;
    local_table & operator=(const local_table &) = delete;

    std::uint32_t validity = live_object;

    node_client_base * handle() const noexcept { return client_; }
    const yvo::alias<> & table() const noexcept { return alias_; }
    const std::vector<kernel::column_mapping> & columns() const noexcept { return columns_; }
    // The selection and the fetched data, open for what drives the reader
    // without a cluster (the row tests).
    std::vector<kernel::column_mapping> & columns() noexcept { return columns_; }
    std::int64_t shard_size() const noexcept { return shard_size_; }
    std::uint64_t table_flags() const noexcept { return table_flags_; }
    const time::interval_list & pending_ranges() const noexcept { return pending_ranges_; }
    std::vector<column_payload_set> & results() noexcept { return results_; }
    // The first column whose fetched points are at the very times of
    // `column`'s, payload for payload (`column` itself when no earlier one
    // is): rows walk one offsets array for both.
    std::size_t time_twin(std::size_t column) const noexcept
    {
        return column < time_twins_.size() ? time_twins_[column] : column;
    }

    // Selects the columns and checks them against the table's schema, which
    // it asks of the table's node. Names are read only during the call. A
    // refused column's reason goes to `refusal` when it is given.
    yvo_error_t set_columns(std::span<const yvo_ts_column_info_t> infos, std::string * refusal = nullptr);

    yvo_error_t get_ranges(std::span<const time::interval> ranges);
    yvo_error_t stream_ranges(std::span<const time::interval> ranges);
    yvo_error_t get_next_streaming_shard();

    void reset_data_iterators();
    std::optional<yvo::timespec> try_next_local_row();
    // The row step and the cell reads of numbers are inline: a walk over
    // millions of rows calls them for every row and cell.
    yvo_error_t next_row(yvo::timespec & out)
    {
        if (lockstep_.active() && next_lockstep_row(out)) return yvo_e_ok;
        return next_row_merged(out);
    }
    // The row step as far as it needs no node: the next row among those
    // fetched, or the end of the rows when nothing is left to read;
    // std::nullopt when the stream must first read its next shard, or check
    // one it read whole, which next_row_from_nodes does from there.
    std::optional<yvo_error_t> next_row_in_memory(yvo::timespec & out)
    {
        if (lockstep_.active() && next_lockstep_row(out)) return yvo_e_ok;
        return next_merged_row_in_memory(out);
    }
    // The rest of the step: the stream's next shards, until one holds a row.
    yvo_error_t next_row_from_nodes(yvo::timespec & out);

    // A cell that holds the null of its type (what a push stores for a
    // missing value) has no value, like a cell the row has no point in.
    yvo_error_t row_get_double(std::uint64_t column, double & out) const
    {
        return read_cell<2>(column, kernel::column_type::double_, [&](double value) {
            if (simd::is_null(value)) return yvo_e_element_not_found;
            out = value;
            return yvo_e_ok;
        });
    }
    yvo_error_t row_get_int64(std::uint64_t column, std::int64_t & out) const
    {
        return read_cell<1>(column, kernel::column_type::int64, [&](std::int64_t value) {
            if (simd::is_null(value)) return yvo_e_element_not_found;
            out = value;
            return yvo_e_ok;
        });
    }
    yvo_error_t row_get_timestamp(std::uint64_t column, yvo::timespec & out) const
    {
        return read_cell<3>(column, kernel::column_type::timestamp, [&](const yvo::timespec & value) {
            if (simd::is_null(value)) return yvo_e_element_not_found;
            out = value;
            return yvo_e_ok;
        });
    }
    // Copies are owned by the handle's objects until released.
    yvo_error_t row_get_blob(std::uint64_t column, const void *& data, std::size_t & size) const;
    yvo_error_t row_get_blob_no_copy(std::uint64_t column, const void *& data, std::size_t & size) const;
    yvo_error_t row_get_string(std::uint64_t column, const char *& data, std::size_t & size) const;
    yvo_error_t row_get_string_no_copy(std::uint64_t column, const char *& data, std::size_t & size) const
    {
        // Empty bytes are the null of strings.
        const auto take = [&](const slice & value) {
            if (value.size() == 0) return yvo_e_element_not_found;
            data = reinterpret_cast<const char *>(value.data());
            size = value.size();
            return yvo_e_ok;
        };
        // A string column of a run is a string column of the selection.
        if (const auto * cell = run_cell<slice>(column, kernel::column_type::string)) return take(*cell);
        if (column < columns_.size() && columns_[column].type != kernel::column_type::string)
            return row_get_symbol_no_copy(column, data, size);
        return read_cell<0>(column, kernel::column_type::string, take);
    }
    yvo_error_t row_get_symbol(std::uint64_t column, const char *& data, std::size_t & size) const;
    yvo_error_t row_get_symbol_no_copy(std::uint64_t column, const char *& data, std::size_t & size) const;

    bool touch_column(std::size_t column);
    bool is_column_touched(std::size_t column) const;
    void untouch_all_columns();
    // Points `bytes` at a copy the reader keeps for its lifetime.
    yvo_error_t copy(boost::asio::const_buffer & bytes);

  private:
    // The stamp of a read, asked of the node that owns the table.
    yvo_error_t read_stamp(yvo::uuid & stamp);
    yvo_error_t initialize_token(transaction_token & token);
    // Reads `ranges` of every column under `token`, then positions the rows;
    // a read that a node answers late is sent again (late_read_retries.hpp).
    yvo_error_t fetch(const transaction_token & token, const time::interval_list & ranges);
    // Reads again while the columns hold different rows, as when a write
    // without a transaction lands between two columns' requests
    // (local_table_whole_rows.cpp).
    yvo_error_t fetch_whole_rows(const transaction_token & token, const time::interval_list & ranges);
    // Whether every column's fetched points are at the first column's times.
    bool columns_agree() const noexcept;
    // One read of every column, by the columns as the definition now
    // numbers them.
    yvo_error_t fetch_once(const transaction_token & token, const time::interval_list & ranges);
    // One read of every column as they are bound, the definition asked
    // beside it.
    yvo_error_t read_columns(const transaction_token & token, const time::interval_list & ranges);
    // After a read that ended with `code`: its columns judged by the
    // definition it brought. Nothing when they moved and are bound again by
    // name (the read is then made again), else the read's answer (the table
    // gone, when the definition says so); a column gone or of another type
    // is refused (reader_definition_changed).
    std::optional<yvo_error_t> judge_read(yvo_error_t code);
    // Adds the rows of `ranges` to what `policy` folded.
    yvo_error_t fetch_piece(const transaction_token & token, const time::interval_list & ranges,
                            ts_table_get_ranges_batch_policy & policy);
    // One attempt of stream_ranges.
    yvo_error_t start_stream(std::span<const time::interval> ranges);
    // Symbol columns read codes; turns them into their texts.
    yvo_error_t resolve_sym_codes();
    // Replaces the data by no row at all, positioned: rows end at once.
    void hold_no_rows();
    // Forgets every position: nothing may read through them until the next
    // successful fetch.
    void clear_positions() noexcept;

    // The row after the current one among the columns' positions.
    std::optional<yvo::timespec> next_merged_row();
    // The next row of a run where every column has its points at the same
    // times; false when the run ends (the positions are then where the run's
    // last row was).
    bool next_lockstep_row(yvo::timespec & out)
    {
        auto & run = lockstep_;
        const std::uint64_t next = run.step + 1;
        if (next < run.verified || extend_lockstep(next)) {
            run.step = next;
            out = row_times_.at(run.times[next].count());
            return true;
        }
        stop_lockstep();
        return false;
    }
    // Compares the columns' offsets of the run's next stretch from `from`
    // at once; false when they differ at `from` or the run is over.
    bool extend_lockstep(std::uint64_t from);
    // next_row past a run: in memory, then from the nodes.
    yvo_error_t next_row_merged(yvo::timespec & out);
    std::optional<yvo_error_t> next_merged_row_in_memory(yvo::timespec & out);
    // Makes the next merged row the current one, when the columns hold one.
    bool take_merged_row(yvo::timespec & out);
    // No row is left: past the last one there is no current row to read
    // cells of.
    yvo_error_t end_of_rows() noexcept;
    // Starts such a run when every column is in the current row, in buckets
    // of one base time.
    void try_lockstep();
    void stop_lockstep();
    // Moves column `c` past its current point and notes where it is.
    void advance_column(std::size_t c);
    void note_column(std::size_t c);
    // Notes, per column, an earlier column whose payloads hold the very same
    // times (`time_twins_`), so that runs compare only columns of differing
    // times.
    void note_time_twins();

    // Inside a run every column is in the row, of the type noted when the
    // run began, and its values are kept from the run's first row: a cell of
    // that type is read with no other check. Null when there is no run or
    // the column is not of that type in it.
    template <typename T> const T * run_cell(std::uint64_t column, kernel::column_type type) const noexcept
    {
        const auto & run = lockstep_;
        if (column >= run.width) return nullptr;
        const auto & cell = run.cells[column];
        if (cell.type != type) return nullptr;
        return static_cast<const T *>(cell.values) + run.step;
    }

    template <std::size_t Alternative, typename Out>
    yvo_error_t read_cell(std::uint64_t column, kernel::column_type type, Out && take) const
    {
        using payload_type = typename std::variant_alternative_t<Alternative, column_position>::payload_type;
        using value_type = typename decltype(payload_type::values)::value_type;
        if (const auto * cell = run_cell<value_type>(column, type)) return take(*cell);
        if (column >= columns_.size()) return yvo_e_out_of_bounds;
        if (columns_[column].type != type) return yvo_e_incompatible_type;
        if (column >= in_row_.size()) return yvo_e_invalid_iterator;
        if (!in_row_[column]) return yvo_e_element_not_found;
        // A run's values are not of the type asked (the selection changed
        // under it): they are not read as another type.
        if (lockstep_.active()) return yvo_e_internal_local;
        const auto * held = std::get_if<Alternative>(&current_[column]);
        if (held == nullptr) return yvo_e_internal_local;
        return take(held->payload->values[held->point]);
    }
    yvo_error_t read_bytes(std::uint64_t column, kernel::column_type type, bool copy,
                           bool without_terminal_zero, const char * label, const void *& data,
                           std::size_t & size) const;

    node_client_base * client_;
    yvo::alias<> alias_;
    yvo::id table_id_;
    std::vector<kernel::column_mapping> columns_;
    boost::dynamic_bitset<unsigned long> touched_columns_;
    std::vector<shared_buffer> buffers_;
    std::vector<column_payload_set> results_;
    // Each column's read position: at its point in the current row, or at
    // its next point when it has none in that row.
    std::vector<column_position> current_;
    // Per column: whether a point is left, the (base, offset) time of the
    // next one, and whether it is in the current row. No current row (before
    // the first and after the last) leaves `in_row_` empty.
    std::vector<std::uint8_t> live_;
    std::vector<std::pair<std::int64_t, std::int64_t>> times_;
    std::vector<std::uint8_t> in_row_;
    // Per column: the first column whose payloads have the same base times
    // and offsets, payload for payload (itself when there is none earlier).
    // Found once per fetch; a run then walks one offsets array for all of
    // them.
    std::vector<std::size_t> time_twins_;
    // A run of rows that every column has a point in, at the same times: the
    // positions stay at the run's first row, each column's offsets and the
    // run's row number are kept here, so a row costs a comparison a column.
    struct lockstep_run
    {
        struct cell
        {
            const void * values = nullptr;
            kernel::column_type type{};
        };
        // The number of columns of the run; 0 when no run is on.
        std::size_t width = 0;
        bool active() const noexcept { return width != 0; }
        std::uint64_t step = 0;
        std::uint64_t steps = 0;
        // Rows below this one are known to be at the same times in every
        // column.
        std::uint64_t verified = 0;
        // Column 0's offsets, which give the rows' times.
        const std::chrono::nanoseconds * times = nullptr;
        std::vector<const std::chrono::nanoseconds *> offsets;
        // The columns whose offsets are not known to be those of column 0:
        // only they are compared.
        std::vector<std::size_t> compared;
        std::vector<cell> cells;
    } lockstep_;
    time::row_time_cursor row_times_{0};
    std::int64_t row_base_ = 0;
    std::int64_t shard_size_ = 0;
    bool first_row_ = false;
    std::uint64_t table_flags_ = kernel::ts_table_flag_plain;
    // Seconds, 0 for none: names the bucket whose rows a shard's merge puts
    // last.
    std::int64_t ttl_ = 0;
    transaction_token stream_token_;
    time::interval_list pending_ranges_;
    // The shards that held data when the stream began; used only when listed.
    shard_set stream_shards_;
    bool stream_listed_ = false;
    // Whether the stream handed out rows: its columns are no longer bound
    // again by name.
    bool stream_started_ = false;
    // The listed shard the stream's current window reads whole, until a row
    // of it is read (listed_shards_kept.hpp).
    std::optional<std::int64_t> stream_whole_shard_;
    // Owns the symbol-table names the column mappings point at.
    std::unordered_set<std::string> interned_strings_;
    // The definition the columns were bound by, and the one each read asks
    // beside its rows (definition_beside_read.hpp).
    owned_schema bound_definition_;
    definition_beside_read definition_;
};

// Checks, builds and registers a reader ("local table"); on failure nothing
// is registered and `out` is left alone.
yvo_error_t ts_local_table_init(node_client_base & handle, const yvo::alias<> & table,
                                std::span<const yvo_ts_column_info_t> columns,
                                yvo_local_table_internal *& out);

} // namespace yvo::client
