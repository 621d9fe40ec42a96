#pragma once

#include "time/duration.hpp"
#include "time/interval.hpp"

#include <cstddef>
#include <optional>

namespace yvo::time {

// The most pieces one split may give.
inline constexpr std::size_t max_split_pieces = 10'000'000;

// The interval cut into calendar steps, in order: every piece one step long
// but the last, which ends at the interval's end. Month and year steps come
// back to the begin's day where the month allows it. An empty interval gives
// no piece, a zero step the interval itself. A step that does not move time
// forward, or a cut into more than max_split_pieces, gives nothing.
std::optional<interval_list> split(const interval & range, const duration & step);

} // namespace yvo::time
