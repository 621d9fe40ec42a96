#pragma once

// Inserting the rows of one insert into the source table into an aggregated
// table's window object. The object is a stored record; what an insertion
// does to it is the kernel's.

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
// object's partitions and writes the aggregated points into `updated`: one
// function per window kind.
boost::system::error_code insert_rows(row_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      updated_buckets & updated);
boost::system::error_code insert_rows(time_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      updated_buckets & updated);
boost::system::error_code insert_rows(infinite_window_object & object, inserted_columns && columns,
                                      std::uint64_t first_row, std::uint64_t row_count,
                                      const yvo::timespec & cutoff, const row_keys & keys,
                                      updated_buckets & updated);

// The insertion of one window kind, as table_insert hands it the rows it took.
using kind_insertion =
    std::function<boost::system::error_code(window_object & object, inserted_columns && columns,
                                            std::uint64_t first_row, std::uint64_t row_count,
                                            const yvo::timespec & cutoff, const row_keys & keys,
                                            updated_buckets & updated)>;

// Takes the rows of one insert into the source table: checks the columns
// against the table's, skips the rows before the late limit, retracts from
// `updated` the results still open, groups the rows by partition key and
// folds them in through the object's kind's insert_rows. Everything that
// can be refused is checked before anything changes.
insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated);

// The same with the kind's insertion handed in.
insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated,
                            const kind_insertion & insert_kind);

} // namespace yvo::kernel
