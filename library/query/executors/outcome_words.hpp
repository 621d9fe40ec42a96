#pragma once

// A statement's words for what a write or a definition call did: its code,
// and what is known (a change that may have been made, or was made in part;
// a refusal with a message of its own) as a line of the statement's trace.

#include "client/requests/outcome.hpp"
#include "query/statement/error_trace.hpp"

#include <yvo/error.h>

namespace yvo::query {

yvo_error_t word_outcome(error_trace & trace, const client::outcome & outcome);

} // namespace yvo::query
