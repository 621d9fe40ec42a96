#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

namespace yvo::config::network {

inline constexpr std::uint16_t default_port = 24103;
// The firehose listens this far above the cluster port.
inline constexpr std::uint16_t firehose_port_offset = 1000;

// 127.0.0.1 on the default cluster port; built once per process.
const boost::asio::ip::tcp::endpoint & default_endpoint() noexcept;

// 127.0.0.1 on the default firehose port (24103 + 1000).
const boost::asio::ip::tcp::endpoint & default_firehose_endpoint() noexcept;

} // namespace yvo::config::network
