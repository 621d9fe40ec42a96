#pragma once

#include "time/timespec.hpp"

#include <optional>
#include <string_view>

namespace yvo::query {

// A timestamp given as plain text: one of the forms of the time-text reader
// (time/parse_time_text.hpp: "2021-03-04 10:15:00.25+01:00"), or any form of
// the time-point literal ("now", "2021-3-4T10:15:00Z", "2021"). The whole
// text must be the time: a time followed by anything else is none, so that
// no text is read as an earlier time than it says. No blank is skipped.
// Nothing is thrown for any text.
std::optional<timespec> parse_timespec(std::string_view text);

} // namespace yvo::query
