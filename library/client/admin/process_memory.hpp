#pragma once

#include <yvo/error.h>

#include <cstddef>
#include <string>

namespace yvo::client {

// Sets the scalable allocator's soft heap limit for the whole process.
yvo_error_t set_soft_memory_limit(std::size_t bytes) noexcept;

// Returns the allocator's cached buffers to the system; always yvo_e_ok.
yvo_error_t tidy_memory() noexcept;

// A text report of the process's allocators: six labelled figures of the
// scalable allocator, then glibc's malloc_info report.
std::string get_memory_info();

// glibc's malloc_info report alone; empty when it cannot be written.
std::string malloc_report();

} // namespace yvo::client
