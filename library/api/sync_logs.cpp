#include "api/sync_logs.hpp"

#include "log/emit_caught.hpp"
#include "log/logger.hpp"

namespace yvo::api {

std::atomic<bool> g_sync_logs{false};

void flush_logs() noexcept
{
    try {
        log::flush();
    } catch (...) {
        // The call's own result matters more than a sink that failed.
        log::emit_caught(log::level::warning, "a flush of the log");
    }
}

void flush_logs_if_sync() noexcept
{
    if (g_sync_logs.load()) flush_logs();
}

} // namespace yvo::api
