#include "serialization/chord/chord_message_codec.hpp"

#include "serialization/uuid_codec.hpp"

namespace yvo::serialization {
namespace {

constexpr std::size_t leb128_bytes = 10;
constexpr std::size_t node_bytes = codec<chord::node_info>::max_wire_size;
constexpr std::size_t arc_bytes = 3 * node_bytes;

struct requirements
{
    std::size_t & pieces;
    std::size_t & bytes;

    void fixed(std::size_t size) const noexcept
    {
        pieces += 1;
        bytes += size;
    }

    void operator()(const chord::chord_request_ping &) const noexcept {}
    void operator()(const chord::chord_request_timestamp &) const noexcept {}
    void operator()(const chord::chord_request_config &) const noexcept {}
    void operator()(const chord::config_directory_placeholder &) const noexcept {}
    void operator()(const chord::chord_request_predecessor_changed &) const noexcept { fixed(node_bytes); }
    void operator()(const chord::node_info &) const noexcept { fixed(node_bytes); }
    void operator()(const chord::chord_request_get_successor_of &) const noexcept { fixed(32); }
    void operator()(const chord::chord_request_closest_preceding_finger &) const noexcept { fixed(32); }
    void operator()(const chord::chord_request_new_range &) const noexcept
    {
        fixed(arc_bytes + uuid_max_wire_size);
    }
    void operator()(const yvo::uuid &) const noexcept { fixed(uuid_max_wire_size); }
    void operator()(const chord::arc &) const noexcept { fixed(arc_bytes); }
    // The text is referenced, not copied: only its length takes scratch.
    void operator()(const chord::chord_request_node_stop &) const noexcept
    {
        pieces += 2;
        bytes += leb128_bytes;
    }
    void operator()(const chord::chord_carrier_request & request) const noexcept
    {
        codec<chord::chord_carrier_request>::required(pieces, bytes, request);
    }
    void operator()(const std::vector<chord::chord_carrier_request> & requests) const noexcept
    {
        fixed(leb128_bytes);
        for (const auto & request : requests)
            (*this)(request);
    }
    void operator()(const chord::chord_carrier_reply & reply) const noexcept
    {
        required_for_reply(pieces, bytes, reply);
    }
    void operator()(const std::vector<chord::chord_carrier_reply> & replies) const noexcept
    {
        fixed(leb128_bytes);
        for (const auto & reply : replies)
            (*this)(reply);
    }
    void operator()(const protocol::result & result) const noexcept
    {
        codec<protocol::result>::required(pieces, bytes, result);
    }
};

} // namespace

void required(std::size_t & pieces, std::size_t & bytes, const chord::chord_message & message) noexcept
{
    const requirements add{pieces, bytes};
    add.fixed(1);
    std::visit(add, message);
}

} // namespace yvo::serialization
