#pragma once

#include "language/parse/find_request.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace yvo::query {

// Parses a whole text as one FIND statement (blanks around it allowed).
// Returns the success flag, the request (without criteria on failure) and the
// last recorded expectation text, empty when nothing was recorded.
std::tuple<bool, find_request, std::string> parse_find(std::string_view text);

} // namespace yvo::query
