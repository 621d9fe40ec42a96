#pragma once

// The text of COPY's delimited output: numbers, times and escaped text
// written straight into the output buffer. Values are never quoted: the
// delimiter, the quote and the escape character, line breaks and every
// character outside printable ASCII are escaped instead, so that each row is
// one line.

#include "language/parse/file_format_args.hpp"

#include <yvo/batch_push.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace yvo::query {

using csv_buffer = fmt::memory_buffer;

void write_int64_text(csv_buffer & out, std::int64_t value);
// 16 significant digits, the shorter of fixed and exponent notation as
// printf's %g chooses; NaN as nan, the infinities as inf and -inf.
void write_double_text(csv_buffer & out, double value);
// UTC with nine fraction digits and a Z; the NULL time is an empty cell.
void write_timestamp_text(csv_buffer & out, const yvo_timespec_t & value);
// The bytes decoded as strict UTF-8 and escaped; returns how many bytes of
// invalid sequences were dropped.
std::size_t write_escaped_text(csv_buffer & out, const char * data, std::size_t size,
                               const ast::file_format_args & format);

// One selected column bound to the values of one batch.
class column_writer
{
  public:
    column_writer(std::string name, const ast::file_format_args & format) : _name{std::move(name)}, _format{&format} {}

    const std::string & name() const noexcept { return _name; }
    // Bytes of invalid UTF-8 dropped from this column so far.
    std::size_t dropped_bytes() const noexcept { return _dropped; }

    void set_column(const std::int64_t * values, std::size_t count) { bind(kind::int64, values, count); }
    void set_column(const double * values, std::size_t count) { bind(kind::float64, values, count); }
    void set_column(const yvo_timespec_t * values, std::size_t count) { bind(kind::timestamp, values, count); }
    // Strings lose one trailing zero byte (a C terminator pushed with them);
    // blobs are written as they are.
    void set_column(const yvo_string_t * values, std::size_t count) { bind(kind::string, values, count); }
    void set_column(const yvo_blob_t * values, std::size_t count) { bind(kind::blob, values, count); }

    // Writes the value of `row`.
    void write(csv_buffer & out, std::size_t row);

    // A copy bound to the same values, for writing some of the rows on
    // another thread; it counts its own dropped bytes, which merge_dropped
    // adds back.
    column_writer fork() const
    {
        column_writer copy = *this;
        copy._dropped = 0;
        return copy;
    }
    void merge_dropped(const column_writer & fork) noexcept { _dropped += fork._dropped; }

  private:
    enum class kind
    {
        none,
        int64,
        float64,
        timestamp,
        string,
        blob,
    };

    void bind(kind type, const void * values, std::size_t count) noexcept
    {
        _kind = type;
        _values = values;
        _row_count = count;
    }

    std::string _name;
    const ast::file_format_args * _format;
    kind _kind = kind::none;
    const void * _values = nullptr;
    std::size_t _row_count = 0;
    std::size_t _dropped = 0;
};

// One row: the writers' values separated by the delimiter, then a line feed.
void write_row(csv_buffer & out, std::span<column_writer> writers, std::size_t row,
               const ast::file_format_args & format);

} // namespace yvo::query
