#pragma once

#include "language/parse/time_ranges_spec.hpp"

namespace yvo::query {

// What a statement without IN works on: one range from 1970-01-01T00:00:00Z
// to 5000-01-01T00:00:00Z and no calendar filter.
const time_ranges_spec & default_time_ranges() noexcept;

// Whether `candidate` is exactly that value (so an IN that spells it out cannot be
// told from no IN).
bool is_default_time_ranges(const time_ranges_spec & candidate) noexcept;

} // namespace yvo::query
