#pragma once

// Casts of whole result columns: timestamps to epoch counts, integers to
// dotted IPv4 texts, timestamps to the local time of a zone. A kind that
// does not cast is returned as yvo_e_incompatible_type with no column; a
// null value gives a null value.

#include "language/parse/expression.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace yvo::query {

// The cast tags are the expression's own: `cast` carries its epoch unit
// (1 "EPOCH_NS" to 4 "EPOCH_S"), `at_time_zone` its zone resolved before
// execution (a missing zone is an invalid argument).

using cast_result = std::pair<yvo_error_t, std::shared_ptr<timestamped_column>>;

// Counts of the unit since the epoch, truncated toward zero; a count outside
// int64 is null. A unit outside 1 to 4 raises
// api_error_exception(yvo_e_incompatible_type) once there is a point.
cast_result apply_cast(const std::shared_ptr<timestamped_column> & column, const cast & unit);
cast_result apply_ip_cast(const std::shared_ptr<timestamped_column> & column, const ip & tag);
cast_result apply_at_time_zone(const std::shared_ptr<timestamped_column> & column,
                               const at_time_zone & conversion);

} // namespace yvo::query
