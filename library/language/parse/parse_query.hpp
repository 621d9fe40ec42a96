#pragma once

#include "language/parse/parsed_statement.hpp"
#include "util/slice.hpp"

#include <boost/system/error_code.hpp>

#include <string>

namespace yvo::query {

// Parses one statement (blanks and one ";" may follow it) and applies the
// checks of its kind. On failure the code is of the query category (or
// generic 12 when memory ran out, `message` then untouched) and `message`
// holds the reason: for a text that does not parse, "At line N: expected
// WHAT." with the line and a caret under the failure. On success `message`
// is untouched. Re-entrant: parses on any number of threads run at once.
// Only the checks may throw.
boost::system::error_code parse_query(slice text, ast::parsed_statement & out, std::string & message);

// The same; for a text that does not parse, `hint` also receives a line that
// names a common slip where one explains the failure (slip_hints.hpp), and
// is emptied otherwise.
boost::system::error_code parse_query(slice text, ast::parsed_statement & out, std::string & message,
                                      std::string & hint);

} // namespace yvo::query
