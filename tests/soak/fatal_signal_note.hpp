#pragma once

// What the soak was doing when its process ended on a fatal signal (an
// abort, a crash): the operation under way with the faults in force and the
// command that replays it, and the call under way, written to standard error
// before the signal takes its course, so that the run's kept standard error
// (scripts/soak) leads back to the call.

#include <string_view>

namespace yvo::soak {

// Keeps the text of the operation under way (the last given is written).
void note_operation_for_signals(std::string_view text);
// Keeps the text of the call under way.
void note_call_for_signals(std::string_view text);

// From now on SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL write both texts
// to standard error, then take the course they took before.
void write_notes_on_fatal_signals();

} // namespace yvo::soak
