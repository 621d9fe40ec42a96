#pragma once

// One step of IMPORT: the cells of one file column, as the reader delivered
// them (text for delimited files, typed values for Parquet), appended to the
// send buffer of the table column that receives them. Bad cells become NULL
// and are reported to the error sink.

#include "query/executors/import_error_sink.hpp"
#include "formats/arrow/array_data.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::query {

template <typename T> using send_vector = std::vector<T, tbb::scalable_allocator<T>>;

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
// An empty text and the infinities parse as NULL.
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

// Appends the array's cells to `buffer`. 0, or yvo_e_invalid_argument when
// the conversion is unsupported (message in `trace`) or the bad cells
// exceed the sink's limit. String and blob records point into the array.
yvo_error_t convert_cells(const formats::arrow::array_data & array, const cell_column & column, send_buffer & buffer,
                          std::uint64_t row_offset, error_sink & sink, std::vector<std::string> & trace);

} // namespace yvo::query
