#pragma once

// Inserting the rows of one insert into the source table into an aggregated
// table's window object. The object is a stored record; what an insertion
// does to it is the kernel's.

#include "kernel/insertion/window_changes.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "records/aggregation/window_object.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>

namespace yvo::kernel {

// What an insertion did: its error, and whether the rows reached the
// window kind's own insertion and it succeeded.
struct insert_outcome
{
    boost::system::error_code error;
    bool inserted = false;
};

// Folds the rows [first_row, first_row + row_count) of an insert into the
// object's partitions and writes the points of the windows it computed into
// `changes`: one function per window kind. On success the partitions hold
// their new states; on failure the object is as it was and `changes` is to
// be dropped.
boost::system::error_code insert_rows(row_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      window_changes & changes);
boost::system::error_code insert_rows(time_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      window_changes & changes);
boost::system::error_code insert_rows(infinite_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      window_changes & changes);

// The same, then the changes applied to `updated` (the open points the
// object held retracted, the new ones put in their place, the points merged
// in). Kernel error 7, before anything changes, when an output column has no
// bucket of its kind in `updated`.
template <typename Object>
boost::system::error_code insert_rows(Object & object, inserted_columns && columns, std::uint64_t first_row,
                                      std::uint64_t row_count, const yvo::timespec & cutoff,
                                      const row_keys & keys, updated_buckets & updated);

// The insertion of one window kind, as table_insert hands it the rows it took.
using kind_insertion = std::function<boost::system::error_code(
    window_object & object, inserted_columns && columns, std::uint64_t first_row, std::uint64_t row_count,
    const yvo::timespec & cutoff, const row_keys & keys, window_changes & changes)>;

// Takes the rows of one insert into the source table: checks the columns
// against the table's and the rows' times against what the kernel
// represents, skips the rows before the late limit, groups the rows by
// partition key (keeping each partition's rows in time order) and folds them
// in through the object's kind's insert_rows; only when that succeeded are
// the results still open retracted from `updated` and the new points merged
// in. Whatever fails leaves the object and `updated` as they were.
insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated);

// The same with the kind's insertion handed in.
insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated,
                            const kind_insertion & insert_kind);

} // namespace yvo::kernel
