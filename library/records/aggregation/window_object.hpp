#pragma once

// The running state of one aggregated table: its window definition, the time
// of the newest row taken in, the open result columns (one payload per
// aggregated column) and, per partition of the source rows, each column's
// aggregation state. Three kinds share the layout and differ in the state
// kept per column of a partition: row windows keep the pending rows, time
// windows the open windows' partial aggregates, infinite windows one running
// aggregate.

#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/tables/entries_directory.hpp"
#include "records/tables/memory_arena.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "records/tables/window_info.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"
#include "util/buffer.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::time {

// a - b: the date fields field by field, the seconds and nanoseconds as one
// span, so that the nanoseconds come out in [0, 10^9).
duration operator-(duration a, const duration & b) noexcept;

} // namespace yvo::time

namespace yvo::kernel {

enum class window_object_type : std::uint8_t
{
    none = 0,
    row = 1,
    time = 2,
    infinite = 3,
    unknown = 4,
};

std::string_view to_string(window_object_type type) noexcept;

template <typename Key, typename Mapped>
using sorted_map =
    boost::container::flat_map<Key, Mapped, std::less<Key>, tbb::scalable_allocator<std::pair<Key, Mapped>>>;

using open_column_map = column_payload_map;

class window_object
{
  public:
    window_object(const window_object &) = delete;
    window_object & operator=(const window_object &) = delete;
    virtual ~window_object();

    virtual window_object_type type() const noexcept = 0;

    // The accounted size of the object in bytes.
    virtual std::uint64_t data_size() const;

    // No open column holds a value.
    bool empty_open_columns() const;
    // Empties every open column in place, keeping shard size and base time;
    // slice payloads drop their bytes.
    void clear_open_columns() noexcept;

    window_info info;
    // Holds the partition keys' bytes; declared before what views them.
    memory_arena arena;
    open_column_map open_columns;
    yvo::timespec last_time = yvo::timespec::null();

  protected:
    // A copy of the definition, one empty payload per aggregated column (of
    // the kind its column type needs) and the null newest time.
    explicit window_object(const window_info & definition);
};

// The accounted size of one payload: 64 bytes, the capacities of its vectors
// and, for slices, the blocks of its arena.
std::uint64_t payload_size(const timeseries_payload_variant & payload);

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

    explicit basic_window_object(const window_info & definition) : window_object{definition}, partitions(1)
    {
        partitions.max_load_factor(1.0f);
    }

    window_object_type type() const noexcept final { return Kind; }

    std::uint64_t data_size() const final
    {
        std::uint64_t size = window_object::data_size();
        for (const auto & [key, partition] : partitions) {
            size += key.length();
            for (const auto & [index, state] : partition.columns) {
                if constexpr (Kind == window_object_type::row)
                    size += 8 + payload_size(state);
                else if constexpr (Kind == window_object_type::time)
                    size += 8 + 176 * state.size();
                else
                    size += 176;
            }
        }
        return size;
    }

    partition_map partitions;
};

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

// The empty payload that holds values of a table column type.
timeseries_payload_variant empty_payload_for(std::uint8_t column_type);

// The name of the entry under which a table stores its window object:
// "window_object" and its terminating zero (14 bytes).
const yvo::buffer & get_window_object_name();

// Whether the directory records a window object with a stored entry.
bool has_window_object(const entries_directory & directory) noexcept;

} // namespace yvo::kernel
