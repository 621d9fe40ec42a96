#include "log/emit.hpp"

namespace yvo::log::detail {

// Until the asynchronous logger exists every record is discarded, exactly as
// when a process never initialises one.
bool accepts(level) noexcept
{
    return false;
}

void vemit(level, fmt::string_view, fmt::format_args) noexcept {}

} // namespace yvo::log::detail
