#pragma once

// The hint for a quantile call the select list does not take: its level is
// a number literal with a decimal point from 0.0 to 1.0 (1.0, not 1; no
// sign, no expression) and its method histogram, qdigest or tdigest. The
// grammar reports such a call where the select list (or its item) begins,
// with the texts of the select list.

#include <string>
#include <string_view>

namespace yvo::query {

// The first quantile call of the select list at or after byte `where` of
// `text`, when its arguments are not what quantile takes; empty otherwise.
std::string quantile_call_hint(std::string_view text, std::size_t where);

} // namespace yvo::query
