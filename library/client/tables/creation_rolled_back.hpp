#pragma once

// What a table's creation says once a step after the table was made failed
// and the statement's transaction was rolled back, by what the table reads
// then.

#include "client/requests/outcome.hpp"
#include "client/tables/ts_create.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <string>

namespace yvo::client {

// The table reads absent (or holds another definition, not this
// statement's): nothing of the statement stands, and the answer says that
// it looked, beside the failure's code (`error`). `note`: what is known
// before.
outcome nothing_of_creation_stands(const yvo::alias<> & table, yvo_error_t error, created_table_state state,
                                   const std::string & note = {});

} // namespace yvo::client
