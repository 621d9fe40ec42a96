#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

namespace yvo::tools {

// Hash of a node endpoint for the pool tables: the IPv4 address as a number
// (XXH3-64 of the 16 bytes for IPv6), mixed with the port.
struct endpoint_hasher
{
    std::uint64_t operator()(const boost::asio::ip::tcp::endpoint & endpoint) const noexcept;
};

} // namespace yvo::tools
