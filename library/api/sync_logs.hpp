#pragma once

#include <atomic>

namespace yvo::api {

// Set: every call of the flat interface drains the library log before it
// returns. Process-wide, off at start.
extern std::atomic<bool> g_sync_logs;

// Drains the log when g_sync_logs is set; a failure to deliver is dropped.
void flush_logs_if_sync() noexcept;

// Drains the log whatever the setting; a failure to deliver is dropped.
void flush_logs() noexcept;

} // namespace yvo::api
