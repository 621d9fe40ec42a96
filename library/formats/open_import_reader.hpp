#pragma once

// The one place that chooses IMPORT's reader: the file's format gives the
// reader, which is opened on the file here and read to its end by the
// IMPORT executor.

#include "formats/csv/csv_import_reader.hpp"
#include "formats/import_reader.hpp"
#include "language/parse/file_format_args.hpp"

#include <yvo/error.h>

#include <memory>
#include <string>

namespace yvo::query {

// Puts the reader of `format` into `reader`, opened on `path` (a delimited
// text reader takes the table's columns for a file without header), and
// returns 0 or the open's failure code. The reader is kept even when the
// open failed: its failure() then says why.
yvo_error_t open_import_reader(const ast::file_format_args & format, const std::string & path,
                               const import_table_columns & columns, std::unique_ptr<import_reader> & reader);

} // namespace yvo::query
