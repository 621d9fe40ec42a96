#pragma once

// The window-function driver: the rows of one table brought together by
// partition, a piece of work run once per partition on that partition's
// consecutive rows, and the output put back into the argument's row order.
// The aggregations, ROW_NUMBER and LEAD/LAG all run through the generic form.

#include "errors/api_exception.hpp"
#include "language/parse/over_clause.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "query_results/window/partition_sort.hpp"
#include "records/tables/column_type.hpp"

#include <cassert>
#include <cstddef>
#include <memory>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::query {

// The PARTITION BY columns that key the rows of an argument of `rows` rows:
// a column absent from the table (kind none, no rows) is no key and left
// out; any other column whose row count differs from the argument's throws
// api_exception(yvo_e_invalid_query).
partition_columns partition_keys_for(std::size_t rows, const partition_columns & columns);

// Calls work(timestamps, values, row_ids) once per partition, in partition
// order, each call over one whole partition's rows in the order partition
// sorting leaves them. row_ids are the argument rows of the spans' rows;
// they are empty when the spans are the argument's own rows 0 to n - 1 (no
// PARTITION BY, a single call even over no rows). The work appends exactly
// one point to `out` per row of its spans, in span order; afterwards output
// point i belongs to argument row i.
template <typename Work>
void apply_window_function(std::shared_ptr<timestamped_column> & out, const timestamped_column & argument,
                           const partition_columns & partitions, Work && work)
{
    const std::size_t n = argument.size();
    const partition_columns keys = partition_keys_for(n, partitions);
    std::visit(
        [&](const auto & s) {
            using T = typename std::remove_cvref_t<decltype(s)>::value_type;
            if (keys.empty()) {
                work(std::span<const yvo::timespec>{s.timestamps}, std::span<const T>{s.values},
                     std::span<const std::size_t>{});
                return;
            }
            std::vector<std::size_t> permutation(n);
            std::iota(permutation.begin(), permutation.end(), std::size_t{0});
            std::vector<std::size_t> boundaries;
            sort_partitions(keys, permutation, 0, n, 0, boundaries);

            // The argument's rows in partition order; shared values are
            // shared, not copied.
            std::remove_cvref_t<decltype(s)> sorted;
            sorted.timestamps.reserve(n);
            sorted.values.reserve(n);
            for (const std::size_t row : permutation) {
                sorted.timestamps.push_back(s.timestamps[row]);
                sorted.values.push_back(s.values[row]);
            }
            const std::span<const yvo::timespec> timestamps{sorted.timestamps};
            const std::span<const T> values{sorted.values};
            const std::span<const std::size_t> ids{permutation};
            std::size_t start = 0;
            for (const std::size_t boundary : boundaries) {
                [[maybe_unused]] const std::size_t before = out->size();
                work(timestamps.subspan(start, boundary - start), values.subspan(start, boundary - start),
                     ids.subspan(start, boundary - start));
                assert(out->size() == before + (boundary - start));
                start = boundary;
            }
            out->apply_reverse_permutation(permutation);
        },
        argument.storage);
}

// The value kind of a window function's column over an argument of kind
// `argument`: that of the aggregation of a column, except that the array
// accumulation of a count column is an array of int64.
yvo_query_result_value_type_t window_output_kind(aggregation_type type,
                                                 yvo_query_result_value_type_t argument) noexcept;

// A new column without points for the aggregation over a table column of
// type `column` (types beyond symbol have kind none).
std::shared_ptr<timestamped_column> make_empty_column(aggregation_type type, kernel::column_type column);

// The aggregation types without a window function (23 to 28, 35 to 37 and
// above 52): throws api_exception(yvo_e_invalid_query) for them.
void check_window_aggregation(aggregation_type type);

// One window function over one table's argument column: a new column of one
// point per argument row, at that row's timestamp, in the argument's order.
// ROW_NUMBER numbers each partition's rows from 1; every other type runs its
// aggregator's kernel over each partition with the OVER clause's frame.
std::shared_ptr<timestamped_column>
apply_window_function(const std::shared_ptr<const timestamped_column> & argument, aggregation_type type,
                      const range_clause & frame, const partition_columns & partitions);

} // namespace yvo::query
