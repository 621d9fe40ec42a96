#include "api/sync_logs.hpp"

#include "log/logger.hpp"

namespace yvo::api {

std::atomic<bool> g_sync_logs{false};

void flush_logs() noexcept
{
    try {
        log::flush();
    } catch (...) {
        // The call's own result matters more than a sink that failed.
    }
}

void flush_logs_if_sync() noexcept
{
    if (g_sync_logs.load()) flush_logs();
}

} // namespace yvo::api
