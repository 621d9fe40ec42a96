#include "node/ring_answers.hpp"

#include "client/errors/chord_error.hpp"
#include "network/protocol_error.hpp"

#include <cstring>

namespace yvo::test_node {

std::uint64_t system_values::value_of(kernel::system_get_information kind) const noexcept
{
    switch (kind)
    {
    case kernel::system_get_information::replication_factor: return replication_factor;
    case kernel::system_get_information::server_max_in_buf_size: return server_max_in_buf_size;
    case kernel::system_get_information::profiling_enabled: return profiling_enabled;
    case kernel::system_get_information::async_pipelines_flush_enabled: return async_pipelines_flush_enabled;
    case kernel::system_get_information::async_pipelines_queue_length: return async_pipelines_queue_length;
    }
    return 0;
}

chord::arc ring::arc_of(std::size_t index) const
{
    const std::size_t count = nodes.size();
    std::size_t before = index;
    do before = (before + count - 1) % count;
    while (!present(before) && before != index);
    std::size_t after = index;
    do after = (after + 1) % count;
    while (!present(after) && after != index);
    return chord::arc{nodes[before], nodes[index], nodes[after]};
}

std::size_t ring::owner_of(const yvo::id & id) const
{
    std::size_t first = nodes.size();
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        if (!present(i)) continue;
        if (first == nodes.size()) first = i;
        if (!(nodes[i].reference < id)) return i;
    }
    return first == nodes.size() ? 0 : first;
}

std::uint16_t carried_message_number(const chord::chord_message & request) noexcept
{
    const auto * carried = std::get_if<chord::chord_carrier_request>(&request);
    if (carried == nullptr || carried->payload.size < 2) return 0;
    std::uint8_t header[2];
    std::memcpy(header, carried->payload.data, 2);
    return static_cast<std::uint16_t>(header[0] | (header[1] << 8));
}

namespace {

protocol::result failed(const boost::system::error_code & error)
{
    protocol::result result;
    result.error = error;
    return result;
}

constexpr std::uint16_t get_system_info_number = 23;

// The system information a node reports about itself.
chord::chord_message serve_system_info(ring & shared_ring, std::size_t index,
                                       const chord::chord_carrier_request & request)
{
    chord::chord_carrier_reply reply;
    reply.node = shared_ring.nodes[index];
    reply.request_id = request.request_id;
    reply.uuid = request.uuid;
    if (request.payload.size < 4)
    {
        reply.result.error = make_error_code(protocol::error::not_implemented);
        return reply;
    }
    const auto kind = static_cast<kernel::system_get_information>(request.payload.data[3]);
    reply.result.value = shared_ring.values.value_of(kind);
    return reply;
}

// Stamps carry the time of the ring's clock (a counter) and the id of the
// node that issued them.
yvo::uuid next_stamp(ring & shared_ring, std::size_t index)
{
    yvo::uuid stamp;
    stamp.time.tv_sec = static_cast<std::int64_t>(++shared_ring.stamps);
    stamp.id = shared_ring.nodes[index].reference;
    stamp.discriminator = static_cast<std::uint32_t>(index);
    return stamp;
}

} // namespace

chord::chord_message answer(ring & shared_ring, std::size_t index, const chord::chord_message & request)
{
    if (std::holds_alternative<chord::chord_request_ping>(request)) return shared_ring.arc_of(index);
    if (std::holds_alternative<chord::chord_request_timestamp>(request)) return next_stamp(shared_ring, index);
    if (std::holds_alternative<chord::chord_request_config>(request))
    {
        protocol::result result;
        result.content_buffers.push_back(boost::asio::buffer(shared_ring.config));
        return result;
    }
    if (const auto * lookup = std::get_if<chord::chord_request_get_successor_of>(&request))
    {
        if (shared_ring.unstable) return failed(make_error_code(chord::error::unstable_ring));
        return shared_ring.arc_of(shared_ring.owner_of(lookup->id));
    }
    if (const auto * carried = std::get_if<chord::chord_carrier_request>(&request))
    {
        if (auto reply = answer_carried(shared_ring, index, *carried)) return std::move(*reply);
    }
    return failed(make_error_code(protocol::error::not_implemented));
}

std::optional<chord::chord_message> answer_carried(ring & shared_ring, std::size_t index,
                                                   const chord::chord_carrier_request & request)
{
    if (shared_ring.unstable) return failed(make_error_code(chord::error::unstable_ring));
    // A node that does not own the target says who does.
    const std::size_t owner = shared_ring.owner_of(request.target);
    if (owner != index) return shared_ring.arc_of(owner);
    if (carried_message_number(request) == get_system_info_number) return serve_system_info(shared_ring, index, request);
    return std::nullopt;
}

} // namespace yvo::test_node
