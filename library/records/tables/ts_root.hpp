#pragma once

#include "records/tables/column_type.hpp"
#include "records/tables/ts_column_index.hpp"
#include "records/tables/window_info.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>
#include <tbb/scalable_allocator.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace yvo::kernel {

// A column as a schema names it. `name` and `symtable` are views: into the
// buffer that carried a decoded record, or into storage of whoever keeps the
// record (the schema cache). `symtable` is empty for a column without a
// symbol table.
struct column_mapping
{
    boost::asio::const_buffer name;
    column_type type = column_type::double_;
    ts_column_index index = 0;
    boost::asio::const_buffer symtable;
};

// The extent of an aggregation window, as the window definition holds it. A
// sound definition uses the same alternative for its window size and its hop.
using window_extent = window_info::size_type;

// One output column of an aggregated table and the aggregation function that
// fills it (numbered by the cluster, carried unchanged).
struct aggregated_column
{
    column_mapping column;
    std::uint8_t aggregation = 0;
    std::uint64_t index = 0;
};

// The definition of an aggregated table: windowed aggregates of another
// table's rows, split by the partition columns.
struct ts_aggregated
{
    std::uint64_t sample_size = 0;
    std::chrono::seconds watermark{0};
    // Carried unchanged into the window definition; not interpreted here.
    std::vector<std::chrono::nanoseconds, tbb::scalable_allocator<std::chrono::nanoseconds>> durations;
    window_extent window_size;
    window_extent hop_size;
    std::vector<column_mapping> partition_columns;
    std::vector<aggregated_column> columns;
};

// The two flag bits the library reads; the others are the cluster's.
enum ts_table_flags : std::uint64_t
{
    ts_table_flag_plain = 1,
    ts_table_flag_aggregated = 2,
    // A table without a "$timestamp" column.
    ts_table_flag_no_timestamp = 4,
};

// Whether a table with these flags has a "$timestamp" index: either low bit
// set. A table with neither is a general table.
constexpr bool has_timestamp_index(std::uint64_t flags) noexcept
{
    return (flags & (ts_table_flag_plain | ts_table_flag_aggregated)) != 0;
}

// The schema record of a time-series table as nodes send it.
struct ts_root
{
    // Carried and copied, never read.
    std::uint64_t opaque_value = 0;
    std::chrono::milliseconds shard_size{0};
    // 0 means no time to live.
    std::chrono::seconds ttl{0};
    std::vector<column_mapping> columns;
    std::optional<ts_aggregated> aggregated;
    std::uint64_t table_flags = ts_table_flag_plain;
};

} // namespace yvo::kernel

BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::column_mapping, name, type, index, symtable)
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::aggregated_column, column, aggregation, index)
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::ts_aggregated, sample_size, watermark, durations, window_size,
                          hop_size, partition_columns, columns)
