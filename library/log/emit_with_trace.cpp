#include "log/emit_with_trace.hpp"

#include "util/stack_trace.hpp"

#include <fmt/format.h>

namespace yvo::log::detail {

void emit_trace(level lvl) noexcept
{
    const auto names = stack_trace().names();
    if (names.empty()) return;
    emit(lvl, "At {}:", fmt::join(names, "."));
}

} // namespace yvo::log::detail
