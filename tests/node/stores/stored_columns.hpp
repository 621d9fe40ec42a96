#pragma once

// Building and editing a shard's typed columns: pushed values appended in
// bulk, single rows copied or replaced (deduplication), rows dropped
// (truncation, removal), cells set (update), the room of removed values
// given back (trim), and the keys rows are deduplicated by.

#include "node/stores/push_store.hpp"
#include "node/stores/spare_room.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace yvo::test_node {

// The rows of a decoded push (its values view the payload it was decoded
// from) as a shard of its own; false when its columns do not match its row
// count. A column named twice keeps its first values.
// The row offsets and the columns' words move into the shard (the message
// keeps the rest); with `room`, the shard's other columns are made in kept
// room, and the message's moved vectors are given kept room in their place,
// for the next push decoded into it.
bool shard_of_push(protocol::ts::decoded_batch_push & message, stored_shard & out,
                   spare_room * room = nullptr);

// Keeps the room of the shard's columns (its rows are dropped).
void keep_room(spare_room & room, stored_shard && shard);

// Empties a message for decoding into it again, as a new one would be, but
// with the room of its row offsets and columns.
void clear_keeping_room(protocol::ts::decoded_batch_push & message);

// Appends every row of `from` to `into`; columns either lacks are absent in
// those rows, and a column whose kind changed starts again as the new kind.
void append_rows(stored_shard & into, const stored_shard & from);
// Appends row `row` of `from`, or replaces row `at` of `into` with it.
void append_row(stored_shard & into, const stored_shard & from, std::size_t row);
void replace_row(stored_shard & into, std::size_t at, const stored_shard & from, std::size_t row);
// The shard's records and columns (their kinds) without its rows.
stored_shard shape_of(const stored_shard & shard);
// Appends rows `first` to `first + count` of `from` to `into`, in the
// columns `into` has: a cell of a column `from` lacks or holds as another
// kind is absent. A caller that appends many ranges in a row passes
// `describe_times` false and calls `into.times_changed_from` once after the
// last, so that the blocks of the times are made once, not again for each
// range (a kept state of many changed rows is put together from as many
// ranges).
void append_row_range(stored_shard & into, const stored_shard & from, std::size_t first, std::size_t count,
                      bool describe_times = true);

// Removes the rows `gone` (ascending); the fixed-width room of them is added
// to the shard's removed bytes (their values' bytes stay until a trim).
void remove_rows_at(stored_shard & shard, std::span<const std::size_t> gone);
// The rows whose flag is 0, ascending: a removal of a few rows among
// millions finds them a memory scan apart, not testing every flag.
std::vector<std::size_t> removed_rows(std::span<const std::uint8_t> kept);
// Removes the rows whose flag is not set.
void keep_rows(stored_shard & shard, const std::vector<std::uint8_t> & keep);

// Sets the cell of `row` in the column `name` to `value` (null: absent). A
// column the shard lacks is made, with its other rows absent. False, with
// nothing changed, when the shard holds the column as another kind or the
// value is not one of `kind`.
bool set_cell(stored_shard & shard, const std::string & name, protocol::ts::column_kind kind, std::size_t row,
              const assigned_value & value);

// Drops the value bytes no row refers to any more (each value is kept right
// after its shortest length prefix, as a push stores them); the bytes given
// back.
std::uint64_t compact_values(stored_shard & shard);

// Whether the cell of `row` is NULL, by a cluster node's rules: a cell the
// row lacks (or a column the shard lacks: null), INT64_MIN (in an int64 or
// symbol column), a NaN double, the null timestamp, an empty blob or string.
inline bool is_null_cell(const stored_column * column, std::size_t row)
{
    if (column == nullptr || row >= column->present.size() || column->present[row] == 0) return true;
    switch (column->kind) {
    case protocol::ts::column_kind::int64:
        return column->words[row] == std::numeric_limits<std::int64_t>::min();
    case protocol::ts::column_kind::double_:
        return std::isnan(std::bit_cast<double>(column->words[row]));
    case protocol::ts::column_kind::timespec:
        return yvo::timespec{column->words[2 * row], column->words[2 * row + 1]}.is_null();
    case protocol::ts::column_kind::buffer:
        return column->spans[row].second == 0;
    }
    return false;
}

// The key of a row over its time and the cells of `columns`, in order (null:
// a column the shard lacks). Two rows have the same key exactly when their
// times and those cells compare equal: every NULL of a column is one NULL,
// whether the row lacks the cell or holds a NULL value, and -0.0 is 0.0.
std::string time_and_cells_key(const stored_shard & shard, std::size_t row,
                               std::span<const stored_column * const> columns);

// The deduplication key of a row: the cells `where_duplicate` lists (by the
// message's column indexes, -1 the time), or with no list the time and every
// cell of the row that is not NULL. Two rows have the same key exactly when
// those cells compare equal, as time_and_cells_key tells.
std::string duplicate_key(const stored_shard & shard, std::size_t row,
                          const protocol::ts::decoded_batch_push & message);

// The cell of a row as the text `pushed_row` keeps.
std::string cell_text(const stored_column & column, std::size_t row);

} // namespace yvo::test_node
