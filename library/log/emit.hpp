#pragma once

#include "log/client_info.hpp"
#include "log/level.hpp"

#include <fmt/core.h>

namespace yvo::log {

namespace detail {

// True when a logger exists and would keep a record of this level; lets emit
// skip formatting entirely in the common case of no logger.
bool accepts(level lvl) noexcept;

// Formats and queues one record. Never blocks, never throws.
void vemit(level lvl, fmt::string_view format, fmt::format_args args) noexcept;

// The same, with a copy of the caller's client information in the record.
void vemit(level lvl, const client_info & info, fmt::string_view format, fmt::format_args args) noexcept;

} // namespace detail

// The one logging call of the library. The format string is checked at
// compile time; formatting happens only when the record would be kept.
template <typename... Args> void emit(level lvl, fmt::format_string<Args...> format, Args &&... args) noexcept
{
    if (!detail::accepts(lvl)) return;
    detail::vemit(lvl, format, fmt::make_format_args(args...));
}

// As above; the record carries a copy of `info`.
template <typename... Args>
void emit(level lvl, const client_info & info, fmt::format_string<Args...> format, Args &&... args) noexcept
{
    if (!detail::accepts(lvl)) return;
    detail::vemit(lvl, info, format, fmt::make_format_args(args...));
}

} // namespace yvo::log
