#pragma once

// The $as_tables pseudo-table asks no node: its values were gathered before
// execution, and its requested columns are copied from them, one point per
// value.

#include "query/statement/table_info.hpp"
#include "query/statement/temporary_table.hpp"
#include "time/timespec.hpp"

#include <yvo/error.h>

namespace yvo::query {

struct intermediate_results;

// Fills a column per requested plain column that the source holds (a column
// the results already hold receives the values). Refuses, with its message
// in the results: a "$timestamp" of another kind (incompatible type), a
// vector whose length differs from "$timestamp"'s (invalid argument: checked
// before anything is filled), an aggregation (not implemented; columns filled
// before stay), and a column type beyond symbol (internal). A declared type
// that the values do not fit throws std::bad_variant_access.
// Rows take their time from the source's "$timestamp" column, else
// `reference`.
yvo_error_t resolve_as_tables(intermediate_results & results, const table_info::function_map & requested,
                              const temporary_table & source, yvo::timespec reference);

} // namespace yvo::query
