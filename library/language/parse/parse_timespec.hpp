#pragma once

#include "time/timespec.hpp"

#include <optional>
#include <string_view>

namespace yvo::query {

// A timestamp given as plain text, in any form of the time-point literal
// ("now", "2021-03-04T10:15:00Z", "2021"). Only a prefix has to match; no
// blank is skipped first. Nothing is thrown for any text.
std::optional<timespec> parse_timespec(std::string_view text);

} // namespace yvo::query
