#pragma once

// A table's schema as the plain records of the flat interface. Each result
// is one bundle (records and every text they point at) owned by the handle's
// objects tracker under the returned address.

#include "records/entries/alias.hpp"
#include "records/tables/ts_column_index.hpp"
#include "records/tables/ts_root.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>
#include <yvo/ts.h>

#include <boost/container/flat_set.hpp>
#include <tbb/scalable_allocator.h>
#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

// Outputs are written only on success; a table without columns gives null
// and 0 and registers nothing.
yvo_error_t ts_list_columns(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_column_info_t *& columns, std::uint64_t & count);
yvo_error_t ts_list_columns(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_column_info_ex_t *& columns, std::uint64_t & count);

// From the cluster, or from the handle's table cache when it holds the table.
yvo_error_t ts_get_metadata(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_metadata_t *& metadata);
yvo_error_t ts_get_cached_metadata(node_client_base & handle, const yvo::alias<> & table,
                                   yvo_ts_metadata_t *& metadata);

// Registers the record built from `schema` with the handle. A definition
// whose window and hop are of different kinds is an invalid reply.
yvo_error_t transform_metadata_result(node_client_base & handle, const kernel::ts_root & schema,
                                      yvo_ts_metadata_t *& metadata);

// A calendar duration in milliseconds, months of 2 629 746 s.
std::int64_t duration_to_milliseconds(const yvo::time::duration & duration) noexcept;

using column_names = boost::container::flat_set<slice, std::less<slice>, tbb::scalable_allocator<slice>>;
using column_indexes = std::vector<kernel::ts_column_index, tbb::scalable_allocator<kernel::ts_column_index>>;

// The indexes of the named columns in the names' order; every column in
// schema order when no name is given. A name the table lacks is
// column-not-found.
tl::expected<column_indexes, yvo_error_t>
extract_column_indexes(std::span<const kernel::column_mapping> columns, const column_names & names);

} // namespace yvo::client
