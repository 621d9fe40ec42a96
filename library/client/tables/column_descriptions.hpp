#pragma once

// Flat-interface column records turned into the descriptions that table
// creation and column insertion send. "$timestamp" is checked and left out;
// every other name is checked as a column name.

#include "serialization/kernel/column_description.hpp"

#include <yvo/error.h>
#include <yvo/ts.h>

#include <tl/expected.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

// The reserved name of the first column.
inline constexpr std::string_view timestamp_column_name = "$timestamp";

// True for a non-null name equal to "$timestamp".
bool is_timestamp_column(const char * name) noexcept;

// Messages recorded by the checks, in order; callers may drop them.
using error_trace = std::vector<std::string>;

using column_descriptions = tl::expected<std::vector<kernel::column_description>, yvo_error_t>;

// The descriptions view the records' texts, which must outlive them.
column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_t> columns, error_trace & trace);
column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_ex_t> columns,
                                             error_trace & trace);

} // namespace yvo::client
