#pragma once

#include "time/duration.hpp"
#include "time/interval.hpp"

#include <cstddef>
#include <optional>

namespace yvo::time {

// The most pieces one split may give.
inline constexpr std::size_t max_split_pieces = 10'000'000;

// The interval cut into calendar steps, in order: every piece one step long
// but the last, which ends at the interval's end. The steps walk the grid
// of GROUP BY buckets of `step` through the begin (bucket_grid.hpp): month
// and year steps come back to the begin's day where the month allows it,
// and a step of several terms is one step of that grid; a step of days and
// a time of day (1d 12h) is the fixed span of both. An empty interval gives
// no piece, a zero step the interval itself. A step that does not move time
// forward, a cut into more than max_split_pieces, or a step without a grid
// (has_split_grid) gives nothing.
std::optional<interval_list> split(const interval & range, const duration & step);

// Whether split can walk the step: all but a time of day added to months or
// years (1mon 12h), which lies on no grid and gives nothing.
bool has_split_grid(const duration & step) noexcept;

} // namespace yvo::time
