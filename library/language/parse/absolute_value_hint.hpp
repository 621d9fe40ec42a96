#pragma once

// The hint for abs(x), which the language lacks. A select list writes the
// absolute value with IF, but a condition takes no IF, so there the hint
// gives the comparison without abs: WHERE abs(temp) > 5 is
// temp > 5 OR temp < -5.

#include <string>
#include <string_view>

namespace yvo::query {

// `call` begins with the word abs and goes to the end of the statement;
// `in_condition` when it stands in a WHERE, PREWHERE or HAVING condition,
// `alone` when nothing but that condition's clause word comes before it.
std::string absolute_value_hint(std::string_view call, bool in_condition, bool alone);

} // namespace yvo::query
