#include "log/sink_syslog.hpp"

#include <syslog.h>

#include <algorithm>
#include <climits>

namespace yvo::log {

int syslog_priority(level lvl) noexcept
{
    switch (lvl) {
    case level::detailed:
    case level::debug:
        return LOG_DEBUG;
    case level::info:
        return LOG_INFO;
    case level::warning:
        return LOG_WARNING;
    case level::error:
        return LOG_ERR;
    case level::panic:
        return LOG_ALERT;
    }
    return LOG_INFO;
}

bool log_sink_syslog::deliver(std::span<log_packet * const> batch) noexcept
{
    ::openlog("yvo", LOG_PID, LOG_USER);
    for (const log_packet * packet : batch) {
        // The text is not zero-terminated: pass its length.
        const int length = static_cast<int>(std::min<std::size_t>(packet->message.size(), INT_MAX));
        ::syslog(syslog_priority(packet->level), "%.*s", length, packet->message.data());
    }
    ::closelog();
    return true;
}

} // namespace yvo::log
