#pragma once

#include "records/tables/column_info.hpp"
#include "records/tables/ts_root.hpp"
#include "util/string_hasher.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <string>
#include <utility>

namespace yvo::kernel {

// A table's schema with owned names and columns by name.
struct table_info
{
    using column_map =
        boost::unordered_flat_map<std::string, column_info, tools::string_hasher, tools::string_equal_to,
                                  tbb::scalable_allocator<std::pair<const std::string, column_info>>>;

    // Milliseconds.
    std::uint64_t shard_size = 0;
    // Seconds; 0 for none.
    std::uint64_t ttl = 0;
    std::uint64_t flags = ts_table_flag_plain;
    column_map columns;
};

} // namespace yvo::kernel
