#pragma once

// The running state of one aggregated table: its window definition, the
// latest row timestamp taken in, the result series produced so far and, per
// partition of the source rows, each column's aggregation state. Three kinds
// share the layout and differ in the state kept per column of a partition:
// row windows keep the pending rows, time windows the open buckets' partial
// aggregates, infinite windows one running aggregate.
//
// These objects carry data only: inserting rows into them is not built here.

#include "query_results/columns/partial_result.hpp"
#include "serialization/kernel/window_info.hpp"
#include "serialization/memory_arena.hpp"
#include "serialization/timeseries_payload.hpp"
#include "time/timespec.hpp"
#include "util/values_tuple.hpp"

#include <boost/container/flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace yvo::kernel {

enum class window_object_type : std::uint8_t
{
    none = 0,
    row = 1,
    time = 2,
    infinite = 3,
};

class window_object
{
  public:
    window_object() = default;
    window_object(const window_object &) = delete;
    window_object & operator=(const window_object &) = delete;
    virtual ~window_object();

    virtual window_object_type type() const noexcept = 0;

    // The number of partitions held.
    virtual std::size_t data_size() const noexcept = 0;
};

template <typename Key, typename Mapped>
using sorted_map =
    boost::container::flat_map<Key, Mapped, std::less<Key>, tbb::scalable_allocator<std::pair<Key, Mapped>>>;

// The layout the three kinds share; `PerColumn` is what a partition keeps per
// source column.
template <window_object_type Kind, typename PerColumn> class basic_window_object : public window_object
{
  public:
    struct partition_info
    {
        using per_column = PerColumn;

        sorted_map<ts_column_index, per_column> columns;
    };

    using partition_map = std::unordered_map<
        aggregation::values_tuple, partition_info, aggregation::values_tuple_hasher,
        std::equal_to<aggregation::values_tuple>,
        tbb::scalable_allocator<std::pair<const aggregation::values_tuple, partition_info>>>;

    // A copy of the definition, the null latest timestamp, one empty result
    // payload per aggregation (of the kind its result column needs) and no
    // partitions. Throws std::bad_alloc.
    explicit basic_window_object(const window_info & info) : definition{info}
    {
        open_columns = empty_result_series(definition);
        partitions.max_load_factor(1.0f);
    }

    window_object_type type() const noexcept final { return Kind; }
    std::size_t data_size() const noexcept final { return partitions.size(); }

    window_info definition;
    yvo::timespec latest_timestamp = yvo::timespec::null();
    // Holds the partition keys and every byte that the result series and the
    // partitions view; declared before them so that it outlives them.
    memory_arena arena;
    column_payload_map open_columns;
    partition_map partitions;

  private:
    static column_payload_map empty_result_series(const window_info & info);
};

// The empty payload that holds values of a table column type.
timeseries_payload_variant empty_payload_for(std::uint8_t column_type);

template <window_object_type Kind, typename PerColumn>
column_payload_map basic_window_object<Kind, PerColumn>::empty_result_series(const window_info & info)
{
    column_payload_map series;
    series.reserve(info.aggregations.size());
    for (const auto & [result_index, aggregation] : info.aggregations)
        series.emplace_hint(series.end(), result_index, empty_payload_for(aggregation.result.type));
    return series;
}

class row_window_object final
    : public basic_window_object<window_object_type::row, timeseries_payload_variant>
{
  public:
    using basic_window_object::basic_window_object;
};

class time_window_object final
    : public basic_window_object<window_object_type::time,
                                 sorted_map<yvo::timespec, aggregation::partial_result>>
{
  public:
    using basic_window_object::basic_window_object;
};

class infinite_window_object final
    : public basic_window_object<window_object_type::infinite, aggregation::partial_result>
{
  public:
    using basic_window_object::basic_window_object;
};

} // namespace yvo::kernel
