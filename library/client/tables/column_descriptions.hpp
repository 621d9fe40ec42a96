#pragma once

// Column records turned into the compact forms table requests carry: new
// columns as descriptions, renamings as pairs of names, dropped columns as
// name buffers. "$timestamp" is checked and left out of new columns; every
// other name is checked as a column name. Outputs view the callers' texts,
// which must outlive them.

#include "language/parse/column_description.hpp"
#include "records/aggregation/aggregation_type.hpp"
#include "serialization/kernel/column_description.hpp"
#include "time/interval.hpp"

#include <yvo/error.h>
#include <yvo/ts.h>

#include <boost/asio/buffer.hpp>
#include <tl/expected.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::aggregation {
struct final_result;
}

namespace yvo::client {

// The reserved name of the first column.
inline constexpr std::string_view timestamp_column_name = "$timestamp";

// True for a non-null name equal to "$timestamp".
bool is_timestamp_column(const char * name) noexcept;

// Messages recorded by the checks, in order; callers may drop them.
using error_trace = std::vector<std::string>;

using column_descriptions = tl::expected<std::vector<kernel::column_description>, yvo_error_t>;

column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_t> columns,
                                             error_trace & trace);
column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_ex_t> columns,
                                             error_trace & trace);
column_descriptions make_column_descriptions(std::span<const query::column_description> columns,
                                             error_trace & trace);

// An old and a new column name as ALTER TABLE ... RENAME gives them.
struct column_renaming
{
    std::string old_name;
    std::string new_name;
};

// Both names with their terminating zero.
struct column_name_pair
{
    boost::asio::const_buffer old_name;
    boost::asio::const_buffer new_name;
};

// The old name may be "$timestamp" (or begin with "$"), never with "..";
// the new name is checked in full.
tl::expected<std::vector<column_name_pair>, yvo_error_t>
make_column_renamings(std::span<const column_renaming> renamings, error_trace & trace);

// One buffer per name, with its terminating zero.
tl::expected<std::vector<boost::asio::const_buffer>, yvo_error_t>
make_column_names_buffers(std::span<const std::string> names, error_trace & trace);

// A finished aggregation's range and type.
struct aggregate_input
{
    time::interval range;
    yvo::aggregation_type type = yvo::aggregation_type::none;
};

// Refuses an aggregation without a type and a range that ends before it
// begins; an empty range is taken.
tl::expected<std::vector<aggregate_input>, yvo_error_t>
transform_aggregate_input(std::span<const aggregation::final_result> inputs);

} // namespace yvo::client
