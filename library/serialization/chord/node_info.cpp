#include "serialization/chord/node_info.hpp"

#include <fmt/format.h>

namespace yvo::chord {

std::string endpoint_text(const endpoint & where)
{
    const auto address = where.address();
    if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), where.port());
    return fmt::format("{}:{}", address.to_string(), where.port());
}

bool arc::valid() const noexcept
{
    if (!predecessor.endpoint_set() || !center.endpoint_set() || !successor.endpoint_set()) return false;
    const bool alone = predecessor.reference == center.reference && successor.reference == center.reference;
    return alone || (center.reference != predecessor.reference && center.reference != successor.reference);
}

} // namespace yvo::chord
