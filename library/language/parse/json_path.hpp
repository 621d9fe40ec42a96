#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

// One step of a JSON path inside a column: an object member or an array
// position. The path holds the steps in the order they are followed.
using json_path_step = std::variant<std::string, std::int32_t>;
using json_path = std::vector<json_path_step>;

} // namespace yvo::query
