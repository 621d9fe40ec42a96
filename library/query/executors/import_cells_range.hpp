#pragma once

// The two halves of converting one file column into one push buffer: the
// check of the pair of types and of the array's buffers, once a column, and
// the conversion of a range of its rows into room the buffer already has,
// which ranges of one column may run side by side. Bad cells are kept in
// the range's own list until the statement's sink takes them in order.

#include "query/executors/import_cells.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::query {

// The Arrow types the conversion tells apart.
enum class import_cell_kind
{
    int64,
    double_,
    text,
    date64,
    timestamp_s,
    timestamp_ms,
    timestamp_us,
    timestamp_ns,
    other,
};

struct cell_conversion_plan
{
    // yvo_e_internal_local for an array whose buffers do not fit its
    // length, yvo_e_invalid_argument for a pair of types that does not
    // convert (then `unsupported`).
    yvo_error_t code = yvo_e_ok;
    bool unsupported = false;
    import_cell_kind kind = import_cell_kind::other;
};

cell_conversion_plan plan_cell_conversion(const formats::arrow::array_data & array, std::size_t buffer_index);

// The message of a pair of types that does not convert, the file column's
// given by its Arrow format.
std::string unsupported_conversion_text(const std::string & format, const cell_column & column);
// The line after it for a number type the file holds that a number column
// does not take (float, int32, decimal ...); empty for other pairs.
std::string unsupported_conversion_hint(const std::string & format, const cell_column & column);

struct bad_cell
{
    // The row's number in the file.
    std::uint64_t row = 0;
    std::string text;
};

// The bad cells of one range, in row order; `add` is true once it holds
// more than `limit`, and the range then stops.
struct bad_cell_list
{
    std::uint64_t limit = 0;
    std::vector<bad_cell> cells;
    // The row of a text bound for a string column that is not UTF-8: it
    // ends the statement, as a file that cannot be read on.
    std::optional<std::uint64_t> not_utf8_row;

    bool add(std::uint64_t row, std::string_view text)
    {
        cells.push_back({row, std::string{text}});
        return cells.size() > limit;
    }
};

// Writes the values of rows [first, first + count) of `array` into
// `buffer`, from value `at` on; the buffer already holds that room, and
// every value of it is written. 0, or yvo_e_invalid_argument once `bad`
// holds more than its limit (the rest of the range is then NULL), or
// yvo_e_internal_local at a binary value bound for a string column that is
// not UTF-8 (its row in `bad.not_utf8_row`). The plan
// must have been found for this array and this buffer, without a failure.
yvo_error_t convert_cell_range(const formats::arrow::array_data & array, const cell_conversion_plan & plan,
                               send_buffer & buffer, std::size_t at, std::int64_t first, std::int64_t count,
                               std::uint64_t row_offset, bad_cell_list & bad);

// The NULL value of the buffer's kind written into [at, at + count).
void fill_null_cells(send_buffer & buffer, std::size_t at, std::size_t count);

} // namespace yvo::query
