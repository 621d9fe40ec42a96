#include "serialization/chord/node_info.hpp"

namespace yvo::chord {

bool arc::valid() const noexcept
{
    if (!predecessor.endpoint_set() || !center.endpoint_set() || !successor.endpoint_set()) return false;
    const bool alone = predecessor.reference == center.reference && successor.reference == center.reference;
    return alone || (center.reference != predecessor.reference && center.reference != successor.reference);
}

} // namespace yvo::chord
