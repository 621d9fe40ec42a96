#pragma once

// For a catch-all that can hand its failure to no one (a destructor, a
// clean-up path, a task nobody waits for): one record of what it caught.

#include "log/level.hpp"

namespace yvo::log {

// Called inside a catch block: a record at `lvl` of the failure being
// handled, "caught an allocation failure in <where>", "caught an exception
// in <where>: <its text>" or "caught an unknown exception in <where>".
// Outside a catch block it records nothing. Never throws.
void emit_caught(level lvl, const char * where) noexcept;

} // namespace yvo::log
