#pragma once

#include "time/timespec.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace yvo::query {

// One literal value of PUT, INSERT or UPDATE. The alternatives' order is
// tested by the statements: NULL, integer (IPv4 addresses too), real, time
// point, string.
using point_value = std::variant<std::monostate, std::int64_t, double, timespec, std::string>;

} // namespace yvo::query
