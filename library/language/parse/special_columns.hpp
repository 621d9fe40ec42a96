#pragma once

#include "records/tables/column_type.hpp"

#include <string_view>

namespace yvo::query {

// The column type of a reserved name or of a fixed column of an
// administrative result ("shard size", "user name", ...), compared exactly;
// one past symbol (6) for any other name.
kernel::column_type get_special_column_type(std::string_view name);

} // namespace yvo::query
