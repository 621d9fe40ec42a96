#pragma once

// Hint lines for the statements that may hold secrets (CREATE USER, ALTER
// USER): they quote nothing of the statement's text, whose names and paths
// the report stars, and say only what the language writes instead.

#include <cstddef>
#include <string>
#include <string_view>

namespace yvo::query {

// The hint for a user statement that failed to parse at byte `where`;
// empty when none explains the failure.
std::string user_statement_hint(std::string_view text, std::size_t where);

} // namespace yvo::query
