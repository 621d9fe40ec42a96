#pragma once

// The window of an aggregated table: which source columns partition its rows,
// how wide a window is and how far it moves (rows for a row window, a
// calendar duration for a time window), which result columns exist and which
// aggregation fills each, and how much lateness it allows. The window's kind
// is that of the object that holds the definition.

#include "records/tables/ts_column_index.hpp"
#include "time/duration.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/fusion/include/adapt_struct.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::kernel {

struct window_info
{
    struct column
    {
        std::string name;
        // The table column numbering: 0 double, 1 blob, 2 int64, 3 timestamp,
        // 4 string, 5 symbol.
        std::uint8_t type = 0;
    };

    struct aggregation
    {
        // The aggregation number of the function that fills the result column.
        std::uint8_t type = 0;
        ts_column_index source = 0;
        // The result column's name and type, numbered as `column::type`.
        std::string name;
        std::uint8_t column_type = 0;
    };

    template <typename Mapped>
    using column_map =
        boost::container::flat_map<ts_column_index, Mapped, std::less<ts_column_index>,
                                   tbb::scalable_allocator<std::pair<ts_column_index, Mapped>>>;

    // A row count (alternative 0) or a calendar duration (alternative 1).
    using size_type = std::variant<std::uint64_t, yvo::time::duration>;

    // Empty when the table is not partitioned.
    std::vector<ts_column_index, tbb::scalable_allocator<ts_column_index>> partition_columns;
    // The source columns read, by column index.
    column_map<column> columns;
    // The result columns, by result column index.
    column_map<aggregation> aggregations;
    size_type window_size;
    size_type hop_size;
    // Whole seconds, measured back from the latest row timestamp taken in;
    // never negative in a sound definition.
    std::int64_t watermark = 0;
};

} // namespace yvo::kernel

BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::window_info::column, name, type)
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::window_info::aggregation, type, source, name, column_type)
