#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo::network {

// One node address as written in a text: host and port. A bracketed host
// (an IPv6 literal) is held without its brackets.
struct server_address
{
    std::string host;
    std::uint16_t port = 0;
};

enum class address_reading
{
    // No host at that place: an empty, non-ASCII or unclosed host.
    no_host,
    // A host was read but not followed by ":" and a port of at most 65535.
    bad_port,
    read,
};

// Reads "host:port" from `text` at `position`. A plain host is one or more
// ASCII bytes other than ":", "[" and "]"; a bracketed host is "[", one or
// more ASCII bytes other than "]", then "]". The port is every decimal digit
// that follows the colon (leading zeros allowed). On success `position` is
// just past the port and `address` holds the result; otherwise neither is
// meaningful.
address_reading read_server_address(std::string_view text, std::size_t & position, server_address & address);

} // namespace yvo::network
