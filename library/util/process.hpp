#pragma once

#include <cstdint>
#include <string>

namespace yvo {

std::uint32_t current_process_id() noexcept;

// The kernel's id of the calling thread (gettid).
std::uint64_t current_thread_id() noexcept;

// Login name of the effective user; empty when the password database has no entry.
std::string get_user_name();

// Nothing to configure: assertions keep the platform's behaviour.
void configure_assert() noexcept;

// Installs yvo::terminate_handler as the process's terminate handler.
void configure_system_handlers() noexcept;

} // namespace yvo
