#pragma once

// One step of IMPORT: the cells of the file columns of a batch, as the
// reader delivered them (text for delimited files, typed values for
// Parquet), appended to the send buffers of the table columns that receive
// them. Bad cells become NULL and are reported to the error sink.

#include "formats/arrow/array_data.hpp"
#include "query/executors/import_error_sink.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query {

// The scalable allocator, but room made by resize() without a value is left
// unwritten: the conversion grows a buffer by a batch and then writes every
// value of it once, side by side.
template <typename T> struct send_allocator : tbb::scalable_allocator<T>
{
    using tbb::scalable_allocator<T>::scalable_allocator;
    send_allocator() = default;
    template <typename U> struct rebind
    {
        using other = send_allocator<U>;
    };
    template <typename U> void construct(U * at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(at)) U;
    }
    template <typename U, typename... Args> void construct(U * at, Args &&... args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T> using send_vector = std::vector<T, send_allocator<T>>;

// One push column's values; the kinds in this order: int64, double,
// timestamp, string, blob.
using send_buffer = std::variant<send_vector<std::int64_t>, send_vector<double>, send_vector<yvo_timespec_t>,
                                 send_vector<yvo_string_t>, send_vector<yvo_blob_t>>;

// The buffer kind of a push column type; none for an uninitialized type.
std::optional<send_buffer> make_send_buffer(yvo_ts_column_type_t type);

// The NULL timestamp: both fields the smallest 64-bit value.
bool is_null_timestamp(const yvo_timespec_t & value) noexcept;

// Spaces and tabs off both ends.
std::string_view trim_cell(std::string_view text) noexcept;

// Whether a text that failed to parse stands for no value ("NA", "#N/A",
// "null.", "(VOID)", an empty text...).
bool cell_is_none(std::string_view text);

// The parse of one trimmed text cell: the value, or none for a bad cell.
// The whole text must be the number: a text with anything after it
// ("12abc", "2.5kg", "0x10") is a bad cell, never the number at its front.
// An integer is an optional '-' and decimal digits; a double is fixed or
// scientific notation with an optional '-'. A '+' before a number is
// refused. An empty text parses as NULL, and so does NaN (the double NULL);
// inf, infinity (any case, with '-' or '+') and a number beyond the double
// range are infinities.
std::optional<std::int64_t> parse_int64_cell(std::string_view text) noexcept;
std::optional<double> parse_double_cell(std::string_view text) noexcept;

// Arrow's text form of the array's type ("int32", "timestamp[ms]").
std::string arrow_type_text(const std::string & format);

// The name of a push column type ("int64", "symbol", "uninitialized").
std::string_view column_type_name(yvo_ts_column_type_t type) noexcept;

struct cell_column
{
    // 1-based position of the column in the file.
    std::uint64_t position = 0;
    const char * name = "";
    yvo_ts_column_type_t type = yvo_ts_column_uninitialized;
};

// Whether a file column of the Arrow `format` converts into the push
// column. When it does not, the refusal (the message, and the hint for a
// number type a number column does not take) is appended to `trace`.
bool check_conversion(const std::string & format, const cell_column & column,
                      std::vector<std::string> & trace);

// Appends the array's cells to `buffer`. 0, or yvo_e_invalid_argument when
// the conversion is unsupported (message in `trace`) or the bad cells
// exceed the sink's limit. String and blob records point into the array.
// `row_offset` is the number of the row before the array's first.
yvo_error_t convert_cells(const formats::arrow::array_data & array, const cell_column & column,
                          send_buffer & buffer, std::uint64_t row_offset, error_sink & sink,
                          std::vector<std::string> & trace);

// One file column of a batch and the buffer that takes its cells. No two
// conversions of one call share a buffer.
struct column_conversion
{
    const formats::arrow::array_data * array = nullptr;
    cell_column column;
    send_buffer * buffer = nullptr;
};

// convert_cells of every listed column, as if one after another in the
// order listed: the columns, and the pieces of long ones, are converted
// side by side on the oneTBB workers, and their errors then reach `sink` and
// `trace` in that order, so that the same errors are kept, the same limit
// ends the statement at the same cell, and the same code is returned. Every
// array holds `rows` cells.
yvo_error_t convert_batch_cells(std::span<const column_conversion> columns, std::int64_t rows,
                                std::uint64_t row_offset, error_sink & sink,
                                std::vector<std::string> & trace);

} // namespace yvo::query
