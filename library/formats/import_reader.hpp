#pragma once

// The import reader: opens one file of an IMPORT, tells the column names it
// delivers, and hands the rows out as record batches, keeping the rows it had
// to leave out. The CSV and the Parquet readers implement it; the IMPORT
// preparation opens one and the IMPORT executor reads it to its end.

#include "formats/arrow/record_batch.hpp"

#include <yvo/error.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

// The file kinds a reader reads.
enum class import_file_kind : int
{
    csv = 0,
    parquet = 1,
};

// One row a reader left out of its batches.
struct row_error_entry
{
    // The row number the reader gives the row; -1 when it does not know it.
    std::int64_t row = -1;
    // True when the row had no more cells than there are columns (too few),
    // false when it had more.
    bool not_enough_cells = false;
};

using row_error_list = std::vector<row_error_entry, tbb::scalable_allocator<row_error_entry>>;

class import_reader
{
  public:
    virtual ~import_reader() = default;

    virtual import_file_kind kind() const = 0;

    // The names of the columns the reader delivers, in column order, as
    // recorded by the last open.
    virtual std::span<const std::string> schema() const = 0;

    // The Arrow format of each column, in column order, as the batches will
    // type it, known once the file is open: a column the table cannot take
    // is refused before any row is read. Empty when every column is text.
    virtual std::span<const std::string> column_formats() const { return {}; }

    // Stores the next batch in `batch`, or an empty pointer once the file has
    // no more rows, and returns 0; a failure returns its code (no-memory or
    // internal) and leaves `batch` untouched. Never throws.
    virtual yvo_error_t read_next(std::shared_ptr<formats::arrow::record_batch> & batch) = 0;

    // The rows left out since the last call, in the order met; the list is
    // then empty. Only the CSV reader leaves rows out.
    virtual row_error_list consume_row_errors() { return {}; }

    // Why the last open or read failed, for the statement's messages: where
    // in the file (row and column, or row group, column and page) and what
    // was wrong there. Empty after a success or when the reader cannot tell.
    virtual std::string_view failure() const noexcept { return {}; }
};

} // namespace yvo::query
