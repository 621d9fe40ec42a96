#include "api/log_level_codes.hpp"

namespace yvo::api {

yvo_log_level_t to_log_level_code(log::level level) noexcept
{
    const auto value = static_cast<unsigned>(level);
    if (value > static_cast<unsigned>(log::level::panic)) return yvo_log_error;
    return static_cast<yvo_log_level_t>((value + 1) * 100);
}

log::level from_log_level_code(yvo_log_level_t code) noexcept
{
    switch (code) {
    case yvo_log_detailed:
        return log::level::detailed;
    case yvo_log_debug:
        return log::level::debug;
    case yvo_log_info:
        return log::level::info;
    case yvo_log_warning:
        return log::level::warning;
    case yvo_log_panic:
        return log::level::panic;
    default:
        return log::level::error;
    }
}

} // namespace yvo::api
