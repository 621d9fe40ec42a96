#pragma once

// Code below the log that must drop a failure (a destructor's) hands it to
// the note the log sets once it has a logger, which records it.

namespace yvo::util {

// Records the failure being handled, called inside a catch block, naming
// where it was dropped. Never throws.
using dropped_failure_note = void (*)(const char * where) noexcept;

// Replaces the note; none, the start, records nothing.
void set_dropped_failure_note(dropped_failure_note note) noexcept;

// Inside a catch block: hands the failure being handled to the note.
void note_dropped_failure(const char * where) noexcept;

} // namespace yvo::util
