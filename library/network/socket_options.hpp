#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>

namespace yvo::network {

// The listen backlog of an acceptor.
inline constexpr int max_conn = 16384;

namespace detail {

// TCP_NODELAY on, SO_DEBUG, SO_KEEPALIVE and SO_LINGER off; stops at the first
// failure.
boost::system::error_code set_common_options(boost::asio::ip::tcp::socket & socket);
boost::system::error_code set_common_options(boost::asio::ip::tcp::acceptor & acceptor);

} // namespace detail

// The common options and SO_REUSEADDR off. Failures are logged; the
// connection goes on without them.
void set_client_socket_options(boost::asio::ip::tcp::socket & socket);

// SO_RCVTIMEO and SO_SNDTIMEO for blocking calls; 0 is "invalid argument".
boost::system::error_code set_blocking_timeout(boost::asio::ip::tcp::socket & socket,
                                               std::chrono::milliseconds timeout);

// SO_RCVLOWAT: how many bytes must be waiting before a wait for input
// returns (an end of stream or an error still ends it at once); 1 is the
// system's default.
boost::system::error_code set_receive_low_water(boost::asio::ip::tcp::socket & socket, std::size_t bytes);

// Opens, configures, binds and listens with a backlog of max_conn.
boost::system::error_code create_acceptor(boost::asio::ip::tcp::acceptor & acceptor,
                                          const boost::asio::ip::tcp::endpoint & endpoint);

} // namespace yvo::network
