#pragma once

// The text of COPY's delimited output, numbers, times and text written
// straight into the output buffer, in one of two forms:
// - quoted (the default, and what CSV readers and IMPORT read): a NULL cell
//   is empty whatever its type; text goes out as its UTF-8 bytes, between
//   quote characters when it holds the delimiter, the quote character, a
//   line feed or a carriage return, or begins or ends with a space or a tab,
//   each quote character inside doubled; blobs in their text form
//   (append_blob_text); doubles in the shortest text that reads back as the
//   same double, inf and -inf;
// - escaped (asked for by naming an ESCAPE character): values are never
//   quoted, each row is one line; the delimiter, the quote and the escape
//   character and line breaks are escaped, every character outside
//   printable ASCII is a \u form, the NULL int64 is its number
//   -9223372036854775808 and the NULL double nan.
// Both forms drop invalid UTF-8 sequences of strings, so that the file is
// valid UTF-8, and write times alike, the NULL time as an empty cell.

#include "language/parse/file_format_args.hpp"
#include "util/mapped_allocator.hpp"

#include <yvo/batch_push.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace yvo::query {

// COPY's blocks of rows (execute_copy_ordered_writes.hpp): large, and freed
// on another thread than the one that filled them, so mapped (a block of
// 64 KiB or more leaves the process when freed).
using csv_buffer = fmt::basic_memory_buffer<char, fmt::inline_buffer_size, util::mapped_allocator<char>>;

void write_int64_text(csv_buffer & out, std::int64_t value);
// The shortest text that reads back as the same double, as fmt's {} and the
// result tables write it (1e+16, 0.30000000000000004); NaN as nan, the infinities as inf and -inf (the
// column writer leaves NaN out in the quoted form).
void write_double_text(csv_buffer & out, double value);
// UTC with nine fraction digits and a Z; the NULL time is an empty cell.
void write_timestamp_text(csv_buffer & out, const yvo_timespec_t & value);
// The bytes decoded as strict UTF-8 and escaped; returns how many bytes of
// invalid sequences were dropped.
std::size_t write_escaped_text(csv_buffer & out, const char * data, std::size_t size,
                               const ast::file_format_args & format);
// The valid UTF-8 sequences of the bytes, quoted when they hold the
// delimiter, the quote character, LF or CR; returns how many bytes of
// invalid sequences were dropped.
std::size_t write_quoted_text(csv_buffer & out, const char * data, std::size_t size,
                              const ast::file_format_args & format);

// One selected column bound to the values of one batch.
class column_writer
{
  public:
    column_writer(std::string name, const ast::file_format_args & format)
        : name_{std::move(name)}, format_{&format}
    {
    }

    const std::string & name() const noexcept { return name_; }
    // Bytes of invalid UTF-8 dropped from this column so far.
    std::size_t dropped_bytes() const noexcept { return dropped_; }

    void set_column(const std::int64_t * values, std::size_t count) { bind(kind::int64, values, count); }
    void set_column(const double * values, std::size_t count) { bind(kind::float64, values, count); }
    void set_column(const yvo_timespec_t * values, std::size_t count)
    {
        bind(kind::timestamp, values, count);
    }
    // Strings lose one trailing zero byte (a C terminator pushed with them);
    // blobs are written in their text form (append_blob_text), every byte
    // kept.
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
        copy.dropped_ = 0;
        return copy;
    }
    void merge_dropped(const column_writer & fork) noexcept { dropped_ += fork.dropped_; }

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

    // Text in the statement's form: escaped or quoted.
    std::size_t write_text(csv_buffer & out, const char * data, std::size_t size) const;

    void bind(kind type, const void * values, std::size_t count) noexcept
    {
        kind_ = type;
        values_ = values;
        row_count_ = count;
    }

    std::string name_;
    const ast::file_format_args * format_;
    kind kind_ = kind::none;
    const void * values_ = nullptr;
    std::size_t row_count_ = 0;
    std::size_t dropped_ = 0;
    // A blob cell's text form, before it is quoted or escaped.
    std::string blob_text_;
};

// The header line: the writers' names separated by the delimiter, then a
// line feed; in the quoted form a name is quoted as text is, in the escaped
// form it goes out as it is.
void write_header(csv_buffer & out, std::span<const column_writer> writers,
                  const ast::file_format_args & format);

// One row: the writers' values separated by the delimiter, then a line feed;
// in the quoted form a row of one empty cell (a NULL, an empty text) is the
// quoted empty cell, not an empty line. The writers write in the form of the
// arguments they were made with.
void write_row(csv_buffer & out, std::span<column_writer> writers, std::size_t row,
               const ast::file_format_args & format);

} // namespace yvo::query
