#pragma once

// What HAVING reads, for the refusals of what it does not: a parse error at
// a call it takes no part of, and the preparation's refusal of an AS name
// that stands for one.

#include <string_view>

namespace yvo::query {

inline constexpr std::string_view having_takes =
    "HAVING takes the select list's aggregations of one column (count, sum, avg, min, max, first, last, "
    "median, "
    "...), its columns and arithmetic over them, also by their AS names; quantile, the null tests, the "
    "two-column statistics, time_weighted and the window functions do not stand there.";

} // namespace yvo::query
