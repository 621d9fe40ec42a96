#pragma once

// A whole count and a part below one of its units, written as one decimal
// number for a message: the seconds and nanoseconds of a time to live
// ("1.5"), the milliseconds and nanoseconds of a shard size ("0.999").

#include <cstdint>
#include <string>

namespace yvo::query {

// `whole` and `part` have one sign; `part` counts units of 10^-digits of
// one unit of `whole`, fewer than 10^digits of them. Trailing zeros of the
// fraction are left out: "2", "-0.5", "1.000001".
std::string decimal_text(std::int64_t whole, std::int64_t part, int digits);

} // namespace yvo::query
