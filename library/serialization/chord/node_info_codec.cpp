#include "serialization/chord/node_info_codec.hpp"

#include <array>

namespace yvo::serialization {

boost::system::error_code codec<chord::node_info>::decode(read_view & input, chord::node_info & node)
{
    if (auto ec = codec<yvo::id>::decode(input, node.reference)) return ec;
    std::uint8_t tag = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, tag)) return ec;

    boost::asio::ip::address address;
    if (tag == ipv4_tag) {
        std::uint32_t value = 0;
        if (auto ec = detail::static_int_codec<std::uint32_t>::decode(input, value)) return ec;
        address = boost::asio::ip::address_v4{value};
    } else if (tag == ipv6_tag) {
        boost::asio::ip::address_v6::bytes_type bytes{};
        if (input.size() < bytes.size()) return truncated();
        std::copy_n(front(input), bytes.size(), bytes.begin());
        consume(input, bytes.size());
        address = boost::asio::ip::address_v6{bytes};
    } else {
        return make_error_code(error::unexpected_byte);
    }

    std::uint16_t port = 0;
    if (auto ec = codec<std::uint16_t>::decode(input, port)) return ec;
    node.endpoint = chord::endpoint{address, port};
    return {};
}

} // namespace yvo::serialization
