#pragma once

// A parameter of a column transformation: a count of points, a span of time
// or a column name (a text, which no transformation accepts).

#include "time/duration.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace yvo::query {

using transformation_parameter = std::variant<std::uint64_t, time::duration, std::string>;

} // namespace yvo::query
