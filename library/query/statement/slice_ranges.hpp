#pragma once

#include "language/parse/time_ranges_spec.hpp"

namespace yvo::query {

// The pieces of the clause's ranges that pass its calendar filters, range by
// range, neither sorted nor merged. A clause without filters gives an empty
// list: its ranges are used as they are. Throws std::invalid_argument for a
// month or weekday outside its domain.
time::interval_list slice_ranges(const time_ranges_spec & clause);

} // namespace yvo::query
