#pragma once

// The key of a row's partition: the row's values in the partition columns,
// written as one values tuple whose bytes live in the window object's arena.
// Keys order by their whole serialized bytes (length field first), hash and
// compare by those bytes, so maps and sorts move pointers, never bytes.

#include "records/aggregation/values_tuple.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/timeseries_payload.hpp"

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace yvo::aggregation {

// The values of one partition column, of a payload or of an inserted column.
using partition_column =
    std::variant<const column_vector<double> *, const column_vector<std::int64_t> *,
                 const column_vector<yvo::timespec> *, const column_vector<boost::asio::const_buffer> *,
                 const column_vector<yvo::slice> *>;

using partition_columns = std::vector<partition_column, tbb::scalable_allocator<partition_column>>;

inline constexpr std::size_t max_partition_columns = 254;

// Makes `key` the key of row `row` of `columns`. Fails with invalid_argument,
// before taking any bytes and leaving `key` unchanged, for more than 254
// columns, a null column, a row out of range, or a key longer than its 32-bit
// length field can say. Throws std::bad_alloc when the arena cannot grow.
boost::system::error_code set_from_columns(values_tuple & key, memory_arena & arena,
                                           const partition_columns & columns, std::uint64_t row);

// Byte order of the whole serialized forms, header included; the empty key
// sorts before every key of non-zero length.
bool operator<(values_tuple a, values_tuple b) noexcept;

using key_vector = std::vector<values_tuple, tbb::scalable_allocator<values_tuple>>;
using row_vector = std::vector<std::uint64_t, tbb::scalable_allocator<std::uint64_t>>;

// Sorts the keys in key order, each row number moving with its key (the two
// vectors are parallel); the rows of one key keep their order (stable).
void sort_keys_with_rows(key_vector & keys, row_vector & rows);

// The keys of rows [first, first + count) of `columns` sorted as
// sort_keys_with_rows sorts them, and in `rows` each key's row less `first`:
// what making every row's key with set_from_columns and sorting them gives,
// with its errors, but each distinct key of fixed-width columns written only
// once (equal keys then share their bytes).
boost::system::error_code sorted_row_keys(key_vector & keys, row_vector & rows, memory_arena & arena,
                                          const partition_columns & columns, std::uint64_t first,
                                          std::uint64_t count);

} // namespace yvo::aggregation
