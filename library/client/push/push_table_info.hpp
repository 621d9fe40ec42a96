#pragma once

// A table's information as the push uses it: shard size, time to live, flags
// and the columns by name.

#include "serialization/kernel/column_info.hpp"
#include "serialization/kernel/ts_root.hpp"
#include "util/string_hasher.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace yvo::client {

struct push_table_info
{
    using column_map =
        std::unordered_map<std::string, kernel::column_info, tools::string_hasher, tools::string_equal_to>;

    std::int64_t shard_size_ms = 0;
    std::int64_t ttl_s = 0;
    std::uint64_t flags = 0;
    column_map columns;
};

// Names without a final zero byte; an empty symbol table name is none; a
// name given twice keeps its first column.
push_table_info make_push_table_info(const kernel::ts_root & root);

} // namespace yvo::client
