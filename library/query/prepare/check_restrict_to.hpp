#pragma once

// Whether a statement's RESTRICT TO clause fits every table it reads: the
// restricted column exists with a type the restriction applies to and the
// same type in every table, and the listed columns exist, `$table` and
// `$timestamp` among them.

#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

yvo_error_t check_restrict_to(prerequest & prepared);

} // namespace yvo::query
