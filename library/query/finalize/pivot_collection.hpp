#pragma once

// The first half of PIVOT: per table, the value columns that the pivoted
// select items read are taken out of the result columns and their rows are
// spread into one column set per pivot value; once every table is in, the
// columns are sorted by time and the values put in order.
//
// Rows are spread column by column: every row is given its value's place
// once, each destination column is sized once from the number of rows its
// value has in the table, and then a column's rows are copied in one typed
// pass, so that nothing is looked up or grown per row and cell.

#include "query/finalize/pivot_keys.hpp"
#include "query/finalize/pivot_values.hpp"
#include "query/statement/intermediate_results.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <yvo/error.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace yvo::query::pivoting {

// The rows of one pivot value: per value column name, a column of its own.
using column_set = std::map<std::string, timestamped_column>;

// A value's pivoted column "<text>.<column>", and its key among the result
// columns (under "$multitables").
std::string pivoted_name(const std::string & text, const std::string & column);
native_function pivoted_key(const std::string & name);

template <typename Kind> struct pivot_entry
{
    typename Kind::value_type value;
    column_set columns;
};

// While collecting: the entries in the order their values were first met,
// and where each value's entry is.
template <typename Kind> struct pivot_collection
{
    boost::unordered_flat_map<typename Kind::value_type, std::size_t, value_hash<Kind>, value_equal<Kind>>
        places;
    std::vector<pivot_entry<Kind>> entries;

    std::size_t place_of(const typename Kind::value_type & value)
    {
        const auto [at, added] = places.try_emplace(value, entries.size());
        if (added) entries.push_back({value, {}});
        return at->second;
    }
};

// The entries in ascending pivot value order.
template <typename Kind> using ordered_pivots = std::vector<pivot_entry<Kind>>;

// The place of a row whose pivot value is null: it goes nowhere.
inline constexpr std::size_t no_place = std::numeric_limits<std::size_t>::max();

// Appends row i of `source` to `destination`; a destination of another
// storage kind throws std::bad_variant_access and gains nothing.
void push_back_row(result_column_storage_variant & destination, const result_column_storage_variant & source,
                   std::size_t i);

// Appends every row i of `source` whose place is not no_place to
// targets[places[i]], in row order; counts[p] is how many rows go to
// targets[p]. A target of another storage kind than the source throws
// std::bad_variant_access.
void scatter_rows(const timestamped_column & source, std::span<const std::size_t> places,
                  std::span<timestamped_column * const> targets, std::span<const std::size_t> counts);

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
        std::vector<std::size_t> places(pivot.size(), no_place);
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < pivot.size(); ++i) {
            const auto & value = pivot.values[i];
            if (Kind::is_null(value)) continue;
            places[i] = collection.place_of(value);
            if (counts.size() <= places[i]) counts.resize(collection.entries.size(), 0);
            ++counts[places[i]];
        }
        const bool row_for_row = pivot_groups_by_keys(results_);
        if (row_for_row) pad_missing_columns(collection, collected, counts);
        std::vector<timestamped_column *> targets(counts.size(), nullptr);
        for (const auto & [name, source] : collected) {
            for (std::size_t place = 0; place < counts.size(); ++place) {
                if (counts[place] == 0) continue;
                column_set & set = collection.entries[place].columns;
                auto at = set.find(name);
                if (at == set.end())
                    at = set.emplace(name, timestamped_column{source->value_type, aggregation_type::none})
                             .first;
                targets[place] = &at->second;
            }
            scatter_rows(*source, places, targets, counts);
        }
        if (row_for_row) pad_absent_rows(collection, collected, pivot, places, counts);
        return yvo_e_ok;
    }

    ordered_pivots<Kind> sort_pivoted_columns(pivot_collection<Kind> && collection)
    {
        ordered_pivots<Kind> ordered = std::move(collection.entries);
        collection.places.clear();
        for (auto & entry : ordered)
            for (auto & [name, column] : entry.columns)
                column.stable_sort();
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto & a, const auto & b) { return Kind::less(a.value, b.value); });
        return ordered;
    }

    intermediate_results & results() noexcept { return results_; }

  private:
    // Grouped by key columns, every column of a value holds a row for each
    // row of that value, NULL where the row's table lacks the column, so
    // that the value's key cells stand beside its other columns row for
    // row. A column that this table brings to a set gets NULLs for the
    // rows the set holds already, at their times.
    static void pad_missing_columns(pivot_collection<Kind> & collection, const collected_columns & collected,
                                    std::span<const std::size_t> counts)
    {
        for (std::size_t place = 0; place < counts.size(); ++place) {
            if (counts[place] == 0) continue;
            column_set & set = collection.entries[place].columns;
            if (set.empty()) continue;
            const std::vector<yvo::timespec> times = std::visit(
                [](const auto & s) {
                    return std::vector<yvo::timespec>(s.timestamps.begin(), s.timestamps.end());
                },
                set.begin()->second.storage);
            for (const auto & [name, source] : collected) {
                if (set.contains(name)) continue;
                timestamped_column & added =
                    set.emplace(name, timestamped_column{source->value_type, aggregation_type::none})
                        .first->second;
                for (const yvo::timespec & t : times)
                    added.push_back_point(t, null_point());
            }
        }
    }

    // The columns of a set that this table lacks get NULLs at its rows.
    static void pad_absent_rows(pivot_collection<Kind> & collection, const collected_columns & collected,
                                const storage_type & pivot, std::span<const std::size_t> places,
                                std::span<const std::size_t> counts)
    {
        for (std::size_t place = 0; place < counts.size(); ++place) {
            if (counts[place] == 0) continue;
            for (auto & [name, column] : collection.entries[place].columns) {
                if (collected.contains(name)) continue;
                for (std::size_t i = 0; i < places.size(); ++i)
                    if (places[i] == place) column.push_back_point(pivot.timestamps[i], null_point());
            }
        }
    }

    static yvo_point_result_t null_point() noexcept
    {
        yvo_point_result_t point{};
        point.type = yvo_query_result_none;
        return point;
    }

    intermediate_results & results_;
    result_column_map columns_;
};

} // namespace yvo::query::pivoting
