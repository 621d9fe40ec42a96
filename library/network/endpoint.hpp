#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace boost::asio::ip {

// "{}:{}" for IPv4 and "[{}]:{}" for IPv6: address text and decimal port.
std::string to_string(const tcp::endpoint & endpoint);

} // namespace boost::asio::ip

namespace yvo::network {

using endpoint_result = std::pair<boost::asio::ip::tcp::endpoint, boost::system::error_code>;

// Reads "host:port" and resolves the host; when that fails for any reason,
// reads the text as "interface:port" instead and reports that outcome.
// A text of the wrong form gives generic error 22 and leaves `endpoint` alone.
boost::system::error_code from_string(std::string_view text, boost::asio::ip::tcp::endpoint & endpoint);

// "host:port" with the host resolved by `resolve`.
boost::system::error_code from_hostname_or_ip_string(std::string_view text,
                                                     boost::asio::ip::tcp::endpoint & endpoint);

// "interface:port" with the interface's first IPv4 address.
boost::system::error_code from_interface_string(std::string_view text,
                                                boost::asio::ip::tcp::endpoint & endpoint);

// An address literal without a lookup, or the first address the system
// resolver gives for the host name (blocking, with a private resolver). A
// failed lookup is netdb "host not found"; an empty host generic error 22.
// Failures give the default endpoint (0.0.0.0:0).
endpoint_result resolve(std::string_view host, std::uint16_t port);

// The first IPv4 address of the interface of exactly that name; generic
// error 19 (no such device) when there is none.
endpoint_result resolve_interface(std::string_view name, std::uint16_t port);

} // namespace yvo::network
