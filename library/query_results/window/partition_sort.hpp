#pragma once

// Partition sorting for window functions: the row ids of a table reordered
// so that rows with equal PARTITION BY keys stand together, and where each
// partition ends.

#include "query_results/columns/timestamped_column.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace yvo::query {

using partition_columns = std::vector<std::shared_ptr<const timestamped_column>>;

// Reorders permutation[begin, end) so that the rows of each partition (equal
// keys on key column `depth` and on every column after it) are contiguous,
// and appends the end position of every partition to `boundaries`, in
// permutation order; nothing when begin == end.
//
// The sort is stable: within a partition, rows keep the order of their row
// ids, so kernels, LEAD/LAG and ROW_NUMBER see the argument's order.
// Keys: int64 (the smallest value, NULL, is never equal to another key),
// double (NaN never equal; others equal within a relative difference of
// 2^-52 of the run's first key), blob or string (by bytes; all empty values
// are one key), timestamp (the null timestamp never equal). A key column
// that holds no value for a row id, or an array column, throws
// api_exception(yvo_e_invalid_query); nothing is read past a column's end.
void sort_partitions(const partition_columns & keys, std::vector<std::size_t> & permutation,
                     std::size_t begin, std::size_t end, std::size_t depth,
                     std::vector<std::size_t> & boundaries);

// Whether two double keys are one partition key: neither NaN, and a relative
// difference (infinities equal only to themselves, denormals raised to the
// smallest normal) of at most the machine epsilon.
bool partition_doubles_equal(double a, double b) noexcept;

} // namespace yvo::query
