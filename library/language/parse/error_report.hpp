#pragma once

#include <string>
#include <string_view>

namespace yvo::query {

// Replaces `message` with the three-line report a user sees when a statement
// does not parse: "At line N: expected WHAT." then the failing line, then a
// caret under the failure position. `expected` is the last recorded
// expectation text; when it is empty, `what` (the failed element's printed
// description) stands in its place. The line is quoted as written except
// for control bytes other than the tab (NUL and CR among them) and bytes
// that are not UTF-8, which show as \xHH; the caret counts the bytes shown.
void handle_error(std::string & message, std::string_view expected, const char * first, const char * last,
                  const char * where, std::string_view what);

} // namespace yvo::query
