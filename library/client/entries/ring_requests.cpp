#include "client/entries/ring_requests.hpp"

namespace yvo::client {

yvo_error_t queue_on_every_node(batch_token & batch, std::span<const protocol::opaque_payload> payloads,
                                request_numbering numbering)
{
    const chord::map & map = batch.transaction.ring;
    batch.groups.reserve(batch.groups.size() + map.arcs.size());
    return walk_ring(map, [&](const chord::node_info & node, std::uint64_t position) -> yvo_error_t {
        const auto [group, inserted] = batch.groups.try_emplace(node.reference);
        if (!inserted) return yvo_e_internal_local;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            chord::chord_carrier_request request;
            request.target = node.reference;
            request.request_id = numbering == request_numbering::by_node ? position : i;
            request.uuid = batch.transaction.uuid;
            request.carrier_type = chord::carrier_type::ring_walk;
            request.marker = carrier_marker;
            request.payload = payloads[i];
            request.properties_version = carrier_properties_format;
            group->second.aliases.emplace_back();
            group->second.requests.push_back(std::move(request));
        }
        return yvo_e_ok;
    });
}

} // namespace yvo::client
