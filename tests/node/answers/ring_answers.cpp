#include "node/answers/ring_answers.hpp"

#include "errors/chord_error.hpp"
#include "errors/protocol_error.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"

namespace yvo::test_node {

namespace {

protocol::result failed(const boost::system::error_code & error)
{
    protocol::result result;
    result.error = error;
    return result;
}

constexpr std::uint16_t get_system_info_number = 23;

// The system information a node reports about itself.
void serve_system_info(const chord::chord_carrier_request & request, answer_context & context,
                       chord::chord_carrier_reply & reply)
{
    if (request.payload.size < 4) {
        reply.result.error = make_error_code(protocol::error::not_implemented);
        return;
    }
    const auto kind = static_cast<kernel::system_get_information>(request.payload.data[3]);
    reply.result.value = context.data.shared_ring.values.value_of(kind);
}

// The document node `index` returns. Its own text is made once and never
// changes, so that replies being sent keep pointing at valid bytes.
const std::string & config_of(ring & shared_ring, std::size_t index)
{
    if (!shared_ring.config.empty()) return shared_ring.config;
    if (shared_ring.own_configs.size() < shared_ring.nodes.size())
        shared_ring.own_configs.resize(shared_ring.nodes.size());
    std::string & own = shared_ring.own_configs.at(index);
    if (own.empty()) {
        const auto endpoint_text = [&](std::size_t node) {
            const auto & endpoint = shared_ring.nodes.at(node).endpoint;
            return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
        };
        // Each node was started with the others as its seeds; a lone node has none.
        std::string seeds;
        for (std::size_t node = 0; node < shared_ring.nodes.size(); ++node) {
            if (node == index) continue;
            seeds += (seeds.empty() ? "\"" : ",\"") + endpoint_text(node) + "\"";
        }
        own = R"({"local":{"network":{"listen_on":")" + endpoint_text(index) +
              R"("},"chord":{"bootstrapping_peers":[)" + seeds + "]}}}";
    }
    return own;
}

} // namespace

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

void add_ring_answers(answer_table & table)
{
    table.add(get_system_info_number, serve_system_info);
}

chord::chord_message answer_chord(ring & shared_ring, const fault_switches & faults, std::size_t index,
                                  const chord::chord_message & request)
{
    if (std::holds_alternative<chord::chord_request_ping>(request)) return shared_ring.arc_of(index);
    if (std::holds_alternative<chord::chord_request_timestamp>(request)) {
        if (const auto & failure = faults.nodes.at(index).timestamp_failure) return failed(failure);
        return next_stamp(shared_ring, index);
    }
    if (std::holds_alternative<chord::chord_request_config>(request)) {
        protocol::result result;
        result.content_buffers.push_back(boost::asio::buffer(config_of(shared_ring, index)));
        return result;
    }
    // The node answers, then leaves: later requests find it gone.
    if (std::holds_alternative<chord::chord_request_node_stop>(request)) {
        if (shared_ring.away.size() <= index) shared_ring.away.resize(index + 1, false);
        shared_ring.away[index] = true;
        return protocol::result{};
    }
    if (const auto * lookup = std::get_if<chord::chord_request_get_successor_of>(&request)) {
        if (faults.unstable_ring) return failed(make_error_code(chord::error::unstable_ring));
        if (faults.empty_ring) return chord::arc{};
        return shared_ring.arc_of(shared_ring.owner_of(lookup->id));
    }
    return failed(make_error_code(protocol::error::not_implemented));
}

std::optional<chord::chord_message> check_ownership(const ring & shared_ring, fault_switches & faults,
                                                    std::size_t index,
                                                    const chord::chord_carrier_request & request)
{
    if (faults.unstable_ring) return failed(make_error_code(chord::error::unstable_ring));
    if (auto & wrong_node = faults.nodes.at(index).wrong_node_times; wrong_node != 0) {
        --wrong_node;
        std::size_t next = index;
        do
            next = (next + 1) % shared_ring.nodes.size();
        while (!shared_ring.present(next) && next != index);
        return shared_ring.arc_of(next);
    }
    // A node that does not own the target says who does.
    const std::size_t owner = shared_ring.owner_of(request.target);
    if (owner != index) return shared_ring.arc_of(owner);
    return std::nullopt;
}

} // namespace yvo::test_node
