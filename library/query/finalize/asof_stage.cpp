#include "query/finalize/asof_stage.hpp"

#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/finalize/asof_raw_join.hpp"
#include "query/finalize/where_filter.hpp"
#include "query_results/columns/column_comparison_values.hpp"
#include "simd/merge.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

// The raw columns of tables hold one of these four; a look-back point of
// another alternative than the column's own is refused.
template <typename V>
constexpr bool is_raw_column_value = std::is_same_v<V, std::int64_t> || std::is_same_v<V, double> ||
                                     std::is_same_v<V, shared_buffer> || std::is_same_v<V, yvo::timespec>;

template <typename V> bool holds_point_of(const aggregation::partial_result & result)
{
    return std::holds_alternative<yvo::data_point<V>>(result);
}

bool points_fit(const timestamped_column & column, const partial_result_list & points)
{
    return std::visit(
        [&points]<typename V>(const yvo::detail::result_column_storage<V> &) {
            if constexpr (is_raw_column_value<V>)
                return std::all_of(points.begin(), points.end(), holds_point_of<V>);
            else
                return points.empty();
        },
        column.storage);
}

void insert_points(timestamped_column & column, const partial_result_list & points)
{
    std::visit(
        [&points]<typename V>(yvo::detail::result_column_storage<V> & storage) {
            if constexpr (is_raw_column_value<V>) {
                for (const auto & result : points) {
                    const auto & point = std::get<yvo::data_point<V>>(result);
                    storage.insert(point.timestamp, point.value);
                }
            }
        },
        column.storage);
}

template <typename Visit> void for_each_lookback_column(intermediate_results & results, Visit && visit)
{
    for (const auto & [table, functions] : results.lookback_results) {
        for (const auto & [function, points] : functions) {
            const native_function raw{aggregation_type::none, function.column};
            const auto found = results.native_columns.find(raw);
            if (found == results.native_columns.end() || !found->second) continue;
            if (!visit(raw, *found->second, points)) return;
        }
    }
}

bool rebuilds_timelines(const intermediate_results & results)
{
    return results.prewhere_evaluation == evaluation_type::evaluate ||
           results.where_evaluation == evaluation_type::evaluate ||
           results.restrict_to.restriction != kernel::restriction_type::none;
}

// A timeline's side: its first table. Preparation gives the sides that are
// rebuilt exactly one table; a side without any keeps its timeline.
void rebuild_side(const intermediate_results & results, asof_timestamps::info & side)
{
    if (side.tables.empty()) return;
    side.timestamps = detail::merge_columns_timestamps(results, side.tables.front());
}

template <typename V>
time::timespec_vector non_null_times(const yvo::detail::result_column_storage<V> & storage)
{
    time::timespec_vector times;
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (!query::detail::is_null_value(storage.values[i])) times.push_back(storage.timestamps[i]);
    return times;
}

} // namespace

namespace detail {

asof_timeline merge_columns_timestamps(const intermediate_results & results, const alias<std::string> & table)
{
    time::timespec_vector merged;
    bool first = true;
    for (const auto & [key, column] : results.native_columns) {
        if (!column || key.column.qualifier != table.name) continue;
        const auto times =
            std::visit([](const auto & storage) { return non_null_times(storage); }, column->storage);
        if (first) {
            merged = times;
            first = false;
        } else if (times != merged) {
            time::merge(merged, times);
        }
    }
    asof_timeline timeline;
    timeline.reserve(merged.size());
    for (const auto & t : merged)
        timeline.insert(timeline.end(), t);
    return timeline;
}

yvo_error_t insert_lookback_points(intermediate_results & results)
{
    bool fits = true;
    for_each_lookback_column(results, [&fits](const native_function & key, const timestamped_column & column,
                                              const partial_result_list & points) {
        if (points_fit(column, points)) return true;
        log::emit(log::level::error, "a look-back result of column {} is not a point of the column's kind",
                  key.column.str());
        fits = false;
        return false;
    });
    if (!fits) return yvo_e_internal_local;
    for_each_lookback_column(results, [](const native_function &, timestamped_column & column,
                                         const partial_result_list & points) {
        insert_points(column, points);
        return true;
    });
    return yvo_e_ok;
}

} // namespace detail

yvo_error_t finalize_results_asof(intermediate_results & results)
{
    // Bound by initialize to the statement's record; never absent for a
    // statement that joins.
    if (results.asof == nullptr) return yvo_e_internal_local;
    if (const yvo_error_t code = detail::insert_lookback_points(results); client::is_failure(code))
        return code;

    const asof_timestamps & prepared = *results.asof;
    yvo_error_t aligned = yvo_e_ok;
    if (!rebuilds_timelines(results)) {
        aligned = asof_join_raw_results(prepared, results);
    } else {
        asof_timestamps rebuilt = prepared;
        // A join against the statement's time ranges keeps its generated
        // timeline.
        if (rebuilt.join == join_type::left || rebuilt.join == join_type::full)
            rebuild_side(results, rebuilt.left);
        if (rebuilt.join == join_type::right || rebuilt.join == join_type::full)
            rebuild_side(results, rebuilt.right);
        aligned = asof_join_raw_results(rebuilt, results);
    }
    if (client::is_failure(aligned)) return aligned;

    // A WHERE false by its text keeps none of the joined rows: the ranges
    // stay whole for the joined tables, so the join itself would keep them.
    if (results.joined_where_evaluation == evaluation_type::always_false)
        return filter_table_rows(conditional_expression{false}, results.native_columns, alias<std::string>{});
    if (results.joined_where_evaluation == evaluation_type::evaluate && results.joined_where != nullptr)
        return filter_table_rows(*results.joined_where, results.native_columns, alias<std::string>{});
    return yvo_e_ok;
}

} // namespace yvo::query
