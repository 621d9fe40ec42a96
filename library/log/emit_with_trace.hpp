#pragma once

#include "log/emit.hpp"

namespace yvo::log {

namespace detail {

// Logs "At {}:" with the running flat-interface functions joined by "."
// (outermost first) when any is running on this thread.
void emit_trace(level lvl) noexcept;

} // namespace detail

// emit for failures that need their call context: the record follows a
// record naming the running flat-interface functions.
template <typename... Args>
void emit_with_trace(level lvl, fmt::format_string<Args...> format, Args &&... args) noexcept
{
    if (!detail::accepts(lvl)) return;
    detail::emit_trace(lvl);
    detail::vemit(lvl, format, fmt::make_format_args(args...));
}

} // namespace yvo::log
