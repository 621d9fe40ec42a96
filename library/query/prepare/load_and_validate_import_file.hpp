#pragma once

// The last step of preparing an IMPORT: the statement names one local file,
// which is opened with the reader of its format and whose columns must be
// "$timestamp" and each of the table's columns exactly once. The opened
// reader stays in the prerequest for the import executor.

#include "language/parse/data_statements.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <span>
#include <string>

namespace yvo::query {

struct load_and_validate_import_file
{
    const ast::parsed_import_table & statement;
    prerequest & prepared;

    yvo_error_t execute();
};

// The column check of an opened file against the table's columns.
yvo_error_t check_import_columns(std::span<const std::string> names, const ast::table_info & table,
                                 error_trace & trace);

} // namespace yvo::query
