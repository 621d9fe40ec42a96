#include "query/select/aggregation_columns.hpp"

#include "query/select/select_agg_policy.hpp"
#include "query/statement/intermediate_results.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <tbb/scalable_allocator.h>

#include <utility>
#include <vector>

namespace yvo::query::detail {

namespace {

using aggregation_point_buffer =
    std::vector<std::pair<yvo::timespec, aggregation::partial_result>,
                tbb::scalable_allocator<std::pair<yvo::timespec, aggregation::partial_result>>>;

template <typename T> aggregation::partial_result single_key_point(T value)
{
    return yvo::data_point<T>{yvo::timespec::null(), std::move(value), 1};
}

aggregation::partial_result as_string_point(aggregation::partial_result result)
{
    if (auto * point = std::get_if<yvo::data_point<shared_buffer>>(&result.as_variant()))
        return yvo::data_point<aggregation::string_result>{
            point->timestamp, {std::move(point->value)}, point->count};
    return result;
}

yvo_query_result_value_type_t array_kind_of(yvo_query_result_value_type_t kind) noexcept
{
    switch (kind) {
    case yvo_query_result_double:
        return yvo_query_result_array_double;
    case yvo_query_result_blob:
        return yvo_query_result_array_blob;
    case yvo_query_result_int64:
        return yvo_query_result_array_int64;
    case yvo_query_result_timestamp:
        return yvo_query_result_array_timestamp;
    case yvo_query_result_string:
        return yvo_query_result_array_string;
    case yvo_query_result_array_double:
    case yvo_query_result_array_int64:
    case yvo_query_result_array_blob:
    case yvo_query_result_array_timestamp:
    case yvo_query_result_array_string:
        return kind;
    default:
        return yvo_query_result_none;
    }
}

// The point a GROUP BY column takes from one key value.
struct group_key_point
{
    kernel::column_type type;
    std::uint64_t position;

    aggregation::partial_result operator()(std::monostate) const { return {}; }
    aggregation::partial_result operator()(slice bytes) const { return make_point(bytes, position, type); }
    aggregation::partial_result operator()(double value) const { return single_key_point(value); }
    aggregation::partial_result operator()(std::int64_t value) const { return single_key_point(value); }
    aggregation::partial_result operator()(yvo::timespec value) const { return single_key_point(value); }
    aggregation::partial_result operator()(aggregation::values_tuple tuple) const
    {
        return make_point(tuple, position, type);
    }
};

template <typename Value> Value column_key_value(const protocol::ts::aggregated_result_key<Value> & key)
{
    return key.value;
}
inline std::monostate column_key_value(const protocol::ts::aggregated_result_key<std::monostate> &)
{
    return {};
}

timestamped_column & aggregation_column_for(result_column_map & columns, const native_function & function,
                                            kernel::column_type type)
{
    const auto held = columns.find(function);
    if (held != columns.end()) return *held->second;
    auto made = std::make_shared<timestamped_column>(
        aggregation_result_kind(function.aggregation, value_kind_of(type)), aggregation_type::none);
    made->aggregation = function.aggregation;
    return *columns.emplace(function, std::move(made)).first->second;
}

// The points' partial results are moved into the column.
void append_aggregation_points(timestamped_column & column, aggregation_point_buffer & points)
{
    column.emplace_aggregations(points, points.size(), timestamped_column::emplace_style::append);
    column.stable_sort();
}

} // namespace

yvo_query_result_value_type_t value_kind_of(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return yvo_query_result_double;
    case kernel::column_type::blob:
        return yvo_query_result_blob;
    case kernel::column_type::int64:
        return yvo_query_result_int64;
    case kernel::column_type::timestamp:
        return yvo_query_result_timestamp;
    case kernel::column_type::string:
        return yvo_query_result_string;
    case kernel::column_type::symbol:
        return yvo_query_result_int64;
    }
    return yvo_query_result_none;
}

yvo_query_result_value_type_t aggregation_result_kind(aggregation_type type,
                                                      yvo_query_result_value_type_t kind) noexcept
{
    switch (static_cast<int>(type)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 9:
    case 10:
    case 11:
    case 16:
    case 17:
    case 18:
    case 21:
    case 32:
    case 33:
    case 42:
    case 43:
    case 44:
    case 45:
        return kind;
    case 5:
    case 6:
    case 12:
    case 13:
    case 14:
    case 15:
    case 19:
    case 20:
    case 30:
    case 31:
    case 34:
    case 40:
    case 41:
        return yvo_query_result_double;
    case 8:
    case 22:
    case 29:
        return yvo_query_result_count;
    case 39:
        return yvo_query_result_int64;
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
        return yvo_query_result_timestamp;
    case 38:
        return array_kind_of(kind);
    default:
        return yvo_query_result_none;
    }
}

aggregation::partial_result make_point(slice bytes, std::uint64_t, kernel::column_type type)
{
    shared_buffer copy = make_shared_buffer(bytes);
    if (type == kernel::column_type::string)
        return yvo::data_point<aggregation::string_result>{yvo::timespec::null(), {std::move(copy)}, 1};
    return single_key_point(std::move(copy));
}

aggregation::partial_result make_point(aggregation::values_tuple tuple, std::uint64_t index,
                                       kernel::column_type type)
{
    if (tuple.empty() || index >= tuple.count() || tuple.length() < aggregation::values_tuple::header_size)
        return aggregation::invalid_result{};
    const std::uint8_t * cursor = tuple.data() + aggregation::values_tuple::header_size;
    std::uint32_t left = tuple.length() - aggregation::values_tuple::header_size;
    for (std::uint64_t i = 0; i < index; ++i)
        if (!aggregation::values_tuple::check_next(cursor, left)) return aggregation::invalid_result{};
    aggregation::partial_result value;
    if (!aggregation::values_tuple::deserialize_next(value, cursor, left))
        return aggregation::invalid_result{};
    return type == kernel::column_type::string ? as_string_point(std::move(value)) : value;
}

void select_agg_policy::transform_results(intermediate_results & results)
{
    const std::lock_guard lock{mutex_};
    transform_merged_results(results.native_columns);
    if (aggregates_into_one_row(results) || aggregates_into_one_row_per_table(results))
        declare_aggregates_over_no_row(results.native_columns);
    if (fills_buckets(results)) declare_columns_over_no_row(results.native_columns);
}

void select_agg_policy::declare_columns_over_no_row(result_column_map & columns) const
{
    // The columns of a grouping that no node answered (no range was left to
    // read), without a point, as the nodes answer for shards whose rows the
    // conditions all drop: FILL gives them their empty buckets.
    for (const auto & [function, info] : requested_functions_)
        if (function.aggregation != aggregation_type::none)
            aggregation_column_for(columns, function, info.column.type);
}

void select_agg_policy::declare_aggregates_over_no_row(result_column_map & columns) const
{
    // The one group of a statement without GROUP BY, as the nodes answer it
    // for shards whose rows the conditions all drop.
    for (const auto & [function, info] : requested_functions_) {
        if (function.aggregation == aggregation_type::none) continue;
        const auto merged = merged_results_.find(function);
        if (merged != merged_results_.end() &&
            std::visit([](const auto & map) { return !map.empty(); }, merged->second))
            continue;
        aggregation_point_buffer empty_aggregate{{yvo::timespec::null(), aggregation::partial_result{}}};
        append_aggregation_points(aggregation_column_for(columns, function, info.column.type),
                                  empty_aggregate);
    }
}

void select_agg_policy::transform_merged_results(result_column_map & columns)
{
    aggregation_point_buffer points;
    for (const auto & [function, info] : requested_functions_) {
        const auto merged = merged_results_.find(function);
        if (merged == merged_results_.end()) continue;
        std::visit(
            [&points](auto & map) {
                points.clear();
                points.reserve(map.size());
                for (auto && [key, value] : map)
                    points.emplace_back(key.timestamp, std::move(value));
            },
            merged->second);
        append_aggregation_points(aggregation_column_for(columns, function, info.column.type), points);
    }
    if (none_functions_.empty()) return;
    const protocol::ts::aggregated_result_map * keys = group_key_source();
    if (keys == nullptr) return;
    for (const auto & [function, info] : none_functions_) {
        const group_key_point make{info.column.column.type, info.group_by_position};
        std::visit(
            [&](const auto & map) {
                points.clear();
                points.reserve(map.size());
                for (const auto & [key, value] : map)
                    points.emplace_back(key.timestamp, make(column_key_value(key)));
            },
            *keys);
        append_aggregation_points(aggregation_column_for(columns, function, info.column.column.type), points);
    }
}

} // namespace yvo::query::detail
