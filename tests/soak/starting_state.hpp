#pragma once

// What a run starts from, and starts from again after a purge: the tables
// the writes go to, the entries the changes of single entries find present,
// the times-to-live tables, the entries of expiries and the table LOOKUP
// reads through, each recorded in the models.

#include "soak/operation_context.hpp"

#include <string>

namespace yvo::soak {

// Empty when everything was made; else what could not be, and its answer.
std::string make_starting_state(soak_context & context);

} // namespace yvo::soak
