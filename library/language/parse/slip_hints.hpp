#pragma once

// A second line for the report of a text that does not parse, where a slip
// users often make explains the failure better than what the grammar
// expected at that place: a comparison without a value on its right, a
// duration with a unit the language does not know, a GROUP BY bucket
// without a unit, a FILES uris that is not a list. The report itself stays
// as the grammar gives it.

#include <string>
#include <string_view>

namespace yvo::query {

// The hint for a failure at byte `where` of `text`, where the grammar
// expected `expected`; empty when no slip explains it.
std::string slip_hint(std::string_view text, std::size_t where, std::string_view expected);

} // namespace yvo::query
