#include "log/emit.hpp"

#include "log/logger_access.hpp"

namespace yvo::log::detail {

namespace {

void emit_to_logger(level lvl, const client_info * info, fmt::string_view format,
                    fmt::format_args args) noexcept
{
    const logger_ref logger;
    if (!logger || lvl < logger->min_level()) return;
    logger->emit(lvl, info, format, args);
}

} // namespace

bool accepts(level lvl) noexcept
{
    return static_cast<std::uint16_t>(lvl) >= g_accepted_from.load(std::memory_order_relaxed);
}

void vemit(level lvl, fmt::string_view format, fmt::format_args args) noexcept
{
    emit_to_logger(lvl, nullptr, format, args);
}

void vemit(level lvl, const client_info & info, fmt::string_view format, fmt::format_args args) noexcept
{
    emit_to_logger(lvl, &info, format, args);
}

} // namespace yvo::log::detail
