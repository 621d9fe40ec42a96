#pragma once

// An entry's whole stored package: the entry part (identifier, content,
// version list and a trailing number), its access-control list and the
// sixteen maps, keyed by data key, that hold the persisted parts of a table
// entry. A package owns everything it holds.

#include "records/entries/acl.hpp"
#include "records/entries/id.hpp"
#include "records/tables/column_index.hpp"
#include "records/tables/entries_directory.hpp"
#include "serialization/kernel/column.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/kernel/keyed_value_maps.hpp"
#include "util/buffer.hpp"
#include "util/shared_buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <vector>

namespace yvo::kernel {

using version_list = std::vector<version_metadata, tbb::scalable_allocator<version_metadata>>;

// What the full-entry fetch hands its caller.
struct entry
{
    yvo::id id;
    yvo::buffer content;
    // In wire order.
    version_list versions;
    // Carried and copied; its use lies outside the client.
    std::uint64_t trailing_value = 0;
};

// The entry part first, then the rest of the package.
struct packaged_entry : entry
{
    auth::acl acl;
    buffer_map buffers;
    double_map doubles;
    integer_map integers;
    timestamp_map timestamps;
    column_map<slice> blob_columns;
    column_map<double> double_columns;
    column_map<std::int64_t> integer_columns;
    column_map<yvo::timespec> timestamp_columns;
    time_vector_map time_vectors;
    time_vector_tracker_map time_vector_trackers;
    column_index_map<shared_buffer> blob_indexes;
    column_index_map<double> double_indexes;
    column_index_map<std::int64_t> integer_indexes;
    column_index_map<yvo::timespec> timestamp_indexes;
    data_key_map<entries_directory> directories;
    window_object_map window_objects;
};

} // namespace yvo::kernel

// The wire order is the declaration order.
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::packaged_entry, id, content, versions, trailing_value, acl, buffers,
                          doubles, integers, timestamps, blob_columns, double_columns, integer_columns,
                          timestamp_columns, time_vectors, time_vector_trackers, blob_indexes, double_indexes,
                          integer_indexes, timestamp_indexes, directories, window_objects)
