#pragma once

// The first half of PIVOT: per table, the value columns that the pivoted
// select items read are taken out of the result columns and their rows are
// spread into one column set per pivot value; once every table is in, the
// columns are sorted by time and the values put in order.

#include "query/finalize/pivot_values.hpp"
#include "query/runner/intermediate_results.hpp"

#include <yvo/error.h>

#include <map>
#include <string>
#include <unordered_map>

namespace yvo::query::pivoting {

// The rows of one pivot value: per value column name, a column of its own.
using column_set = std::map<std::string, timestamped_column>;

template <typename Kind>
using pivot_collection =
    std::unordered_map<typename Kind::value_type, column_set, value_hash<Kind>, value_equal<Kind>,
                       tbb::scalable_allocator<std::pair<const typename Kind::value_type, column_set>>>;

template <typename Kind>
using ordered_pivots = std::map<typename Kind::value_type, column_set, value_less<Kind>>;

// Appends row i of `source` to `destination`; a destination of another
// storage kind throws std::bad_variant_access and gains nothing.
void push_back_row(result_column_storage_variant & destination, const result_column_storage_variant & source,
                   std::size_t i);

// The value columns of one table, taken out of `columns` for the items that
// name them; a column whose row count differs from the pivot column's fails
// the table with yvo_e_internal_local, its message in the trace. Special
// columns, other tables' columns and columns no one has are skipped.
using collected_columns = std::map<std::string, std::shared_ptr<timestamped_column>>;
yvo_error_t collect_value_columns(intermediate_results & results, result_column_map & columns,
                                  const alias<std::string> & table, std::size_t pivot_rows,
                                  collected_columns & collected);

// Owns the result columns for the length of one PIVOT stage.
template <typename Kind> class expr_pivoter
{
  public:
    using storage_type = yvo::detail::result_column_storage<typename Kind::value_type>;

    explicit expr_pivoter(intermediate_results & results)
        : results_{results}, columns_{std::exchange(results.native_columns, {})}
    {
    }

    // One table's rows into the collection by pivot value; a failure leaves
    // the table out and is its code.
    yvo_error_t add_pivoted_columns(const storage_type & pivot, const alias<std::string> & table,
                                    pivot_collection<Kind> & collection)
    {
        collected_columns collected;
        if (const yvo_error_t code =
                collect_value_columns(results_, columns_, table, pivot.size(), collected);
            code != yvo_e_ok)
            return code;
        for (std::size_t i = 0; i < pivot.size(); ++i) {
            const auto & value = pivot.values[i];
            if (Kind::is_null(value)) continue;
            column_set & set = collection.try_emplace(value).first->second;
            for (const auto & [name, source] : collected) {
                auto at = set.find(name);
                if (at == set.end())
                    at = set.emplace(name, timestamped_column{source->value_type, aggregation_type::none}).first;
                push_back_row(at->second.storage, source->storage, i);
            }
        }
        return yvo_e_ok;
    }

    ordered_pivots<Kind> sort_pivoted_columns(pivot_collection<Kind> && collection)
    {
        ordered_pivots<Kind> ordered;
        for (auto & [value, set] : collection) {
            for (auto & [name, column] : set) column.stable_sort();
            ordered.emplace(value, std::move(set));
        }
        collection.clear();
        return ordered;
    }

    intermediate_results & results() noexcept { return results_; }

  private:
    intermediate_results & results_;
    result_column_map columns_;
};

} // namespace yvo::query::pivoting
