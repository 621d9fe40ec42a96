#pragma once

// A table's information as the push uses it: shard size (milliseconds), time
// to live (seconds), flags and the columns by name.

#include "serialization/kernel/table_info.hpp"

namespace yvo::client {

using push_table_info = kernel::table_info;

} // namespace yvo::client
