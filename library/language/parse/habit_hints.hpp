#pragma once

// Hint lines for what a user of another SQL dialect writes first and this
// language writes otherwise: a clause, a statement or a form of value it
// has not (ON CONFLICT, LIMIT m, n, GROUP BY a position, a :: cast, a
// parameter), each with what the language writes instead.

#include <string>
#include <string_view>

namespace yvo::query {

// The hint for a text that failed to parse at byte `where`; empty when no
// habit explains the failure.
std::string habit_hint(std::string_view text, std::size_t where);

// The hint for a text that parsed and then failed with the report
// `failure` (the run's messages), `kinds_refused` when its operands' kinds
// were: a form the grammar reads as something else (a double-quoted name,
// `$1`, '+' beside a string). Empty when none explains it.
std::string run_failure_hint(std::string_view text, std::string_view failure, bool kinds_refused);

} // namespace yvo::query
