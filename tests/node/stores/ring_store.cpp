#include "node/stores/ring_store.hpp"

namespace yvo::test_node {

std::uint64_t system_values::value_of(kernel::system_get_information kind) const noexcept
{
    switch (kind) {
    case kernel::system_get_information::replication_factor:
        return replication_factor;
    case kernel::system_get_information::server_max_in_buf_size:
        return server_max_in_buf_size;
    case kernel::system_get_information::profiling_enabled:
        return profiling_enabled;
    case kernel::system_get_information::async_pipelines_flush_enabled:
        return async_pipelines_flush_enabled;
    case kernel::system_get_information::async_pipelines_queue_length:
        return async_pipelines_queue_length;
    }
    return 0;
}

chord::arc ring::arc_of(std::size_t index) const
{
    const std::size_t count = nodes.size();
    std::size_t before = index;
    do
        before = (before + count - 1) % count;
    while (!present(before) && before != index);
    std::size_t after = index;
    do
        after = (after + 1) % count;
    while (!present(after) && after != index);
    return chord::arc{nodes[before], nodes[index], nodes[after]};
}

chord::arc ring::arc_short_of(std::size_t index, const yvo::id & target) const
{
    chord::arc arc = arc_of(index);
    const bool alone = arc.successor.reference == arc.center.reference;
    arc.predecessor.reference = target;
    if (alone) arc.successor = arc.predecessor;
    return arc;
}

std::size_t ring::owner_of(const yvo::id & id) const
{
    std::size_t first = nodes.size();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!present(i)) continue;
        if (first == nodes.size()) first = i;
        if (!(nodes[i].reference < id)) return i;
    }
    return first == nodes.size() ? 0 : first;
}

} // namespace yvo::test_node
