// The fuzz targets log nothing: the codecs' log lines are dropped unformatted.
#include "log/emit.hpp"

namespace yvo::log::detail {

bool accepts(level) noexcept
{
    return false;
}

void vemit(level, fmt::string_view, fmt::format_args) noexcept {}

} // namespace yvo::log::detail
