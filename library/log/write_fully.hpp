#pragma once

#include <sys/types.h>

#include <cstddef>

namespace yvo::log {

// The system call that writes bytes, replaceable so that short writes and
// interruptions can be tested.
using write_function = ssize_t (*)(int, const void *, std::size_t);

// Writes every byte, going on after short writes and after interruptions by
// signals. Stops silently at the first other failure: a log line that cannot
// be written is lost, and nothing is reported.
void write_fully(int descriptor, const char * data, std::size_t size, write_function write_call) noexcept;

} // namespace yvo::log
