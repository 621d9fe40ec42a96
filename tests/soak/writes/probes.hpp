#pragma once

// The road's steps at the bounds (probe_plan.hpp). A shard-size probe and a
// symbol probe run on a table of their own, which they make, write, read
// back and drop, and check every answer on the way against what the
// reference and the headers give: their step succeeds when each did. A
// bound write goes into one of the road's tables, and the model follows it
// as it follows an INSERT or an UPDATE.

#include "soak/calls.hpp"
#include "soak/random.hpp"
#include "soak/writes/steps.hpp"

#include <yvo/yvo.h>

#include <cstdint>
#include <string>

namespace yvo::soak::writes {

// The probes' own tables, which the road does not read back.
inline constexpr const char * shard_probe_table = "wshard";
inline constexpr const char * symbol_probe_table = "wsym";

step draw_shard_probe(random_source & chance);
step draw_symbol_probe(random_source & chance);
// An INSERT or UPDATE (`kind`) of an int64 result at or past the bounds
// into a column of `t`, the table named `table`.
step draw_bound_write(const table_state & t, const std::string & table, step_kind kind,
                      random_source & chance);

// A unit that writes `seconds` as a whole number of it, for a created
// table's SHARD_SIZE; and the clause's value for the step.
std::string drawn_shard_unit(random_source & chance, std::int64_t seconds);
std::string shard_size_text(const step & s);

// The text of a probe or a bound write.
std::string probe_text(const step & s);
// What a bound write does to the table, as an INSERT or UPDATE of that
// value would.
expectation apply_bound(table_state & t, const step & s);
// Runs a probe; a failure says which answer was not the one expected.
answer run_probe(yvo_handle_t handle, const step & s);

} // namespace yvo::soak::writes
