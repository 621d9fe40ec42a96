#pragma once

#include "serialization/chord/node_info.hpp"
#include "serialization/id_codec.hpp"
#include "serialization/record_codec.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// A node: its id (32 bytes), an address tag (0x80 IPv4, 0x04 IPv6), the
// address (IPv4 as the 32-bit address value little-endian, so 127.0.0.1 is
// 01 00 00 7F; IPv6 as its 16 bytes in network order), the port (u16). The
// endpoint is stored only once the whole node has been read.
template <> struct codec<chord::node_info>
{
    static constexpr std::uint8_t ipv4_tag = 0x80;
    static constexpr std::uint8_t ipv6_tag = 0x04;
    static constexpr std::size_t max_wire_size = 32 + 1 + 16 + 2;
    static constexpr std::size_t min_wire_size = 32 + 1 + 4 + 2;

    static boost::system::error_code decode(read_view & input, chord::node_info & node);

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const chord::node_info & node)
    {
        codec<yvo::id>::encode(list, scratch, node.reference);
        const auto address = node.endpoint.address();
        if (address.is_v6()) {
            codec<std::uint8_t>::encode(list, scratch, ipv6_tag);
            const auto bytes = address.to_v6().to_bytes();
            write_scratch(list, scratch, bytes.data(), bytes.size());
        } else {
            codec<std::uint8_t>::encode(list, scratch, ipv4_tag);
            detail::static_int_codec<std::uint32_t>::encode(list, scratch, address.to_v4().to_uint());
        }
        codec<std::uint16_t>::encode(list, scratch, node.endpoint.port());
    }
};

} // namespace yvo::serialization
