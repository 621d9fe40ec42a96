#pragma once

// Reads the entries the AS_TABLES sources of a statement's main table list
// found and lays them out as a table. The part of an entry's name after the
// source's prefix reads "<row key>/<column>": the last '/' splits the row
// key from the column name, and the entry's type gives the column's type.
// Row keys go to the column `$key`.

#include "client/handle/node_client_base.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/temporary_table.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

namespace yvo::query {

// Each source is read in one grouped run. A cell without an entry, or whose
// entry is gone by the time it is read, holds its column's null value;
// several sources leave every column and `$key` as long as the longest.
// Entries of other types than blob, integer, double, timestamp and string
// fail the statement (time series are left out); so do two entries of one
// column with different types, and any read that fails for another reason
// than a missing entry.
tl::expected<temporary_table, yvo_error_t> retrieve_as_table(prerequest & prepared,
                                                             client::node_client_base & client);

} // namespace yvo::query
