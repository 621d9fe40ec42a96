#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace yvo {

// The line holding `position` in [begin, end): its number from 1 and its text,
// which runs from the line's start to the first '\r' or '\n' at or after
// `position`. Line 0 and no text when `position` lies outside the range.
std::pair<std::size_t, std::string_view> get_line(const char * begin, const char * end,
                                                  const char * position);

} // namespace yvo
