#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace yvo::network {

// The listen backlog of an acceptor.
inline constexpr int max_conn = 16384;

namespace detail {

// TCP_NODELAY on, SO_DEBUG, SO_KEEPALIVE and SO_LINGER off; stops at the first
// failure.
boost::system::error_code set_common_options(boost::asio::ip::tcp::socket & socket);
boost::system::error_code set_common_options(boost::asio::ip::tcp::acceptor & acceptor);

} // namespace detail

// Opens `socket` (or `acceptor`) for `protocol` with a descriptor that a
// program started by the host (fork and exec) does not inherit: a child
// holding a node's connection or a listening port would keep them open after
// the library closed them, and a stopped node's port would look alive.
boost::system::error_code open_closed_on_exec(boost::asio::ip::tcp::socket & socket,
                                              const boost::asio::ip::tcp & protocol);
boost::system::error_code open_closed_on_exec(boost::asio::ip::tcp::acceptor & acceptor,
                                              const boost::asio::ip::tcp & protocol);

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
// The same for a descriptor a blocking receive has taken from its socket.
boost::system::error_code set_receive_low_water(int descriptor, std::size_t bytes);

// The low water a receive of a large reply may wait for while `left` bytes
// of it are still to come: at most 1 MiB, at most half of what is left, and
// the default (1) once less than 128 KiB are left. A receive that took part
// of the bytes waiting sleeps until the low water's worth more is waiting
// (the system does not count what it took), so a low water near what is
// left could hold it, with the reply's last bytes there, until its time-out.
std::size_t receive_low_water_for(std::uint64_t left) noexcept;

// Opens, configures, binds and listens with a backlog of max_conn.
boost::system::error_code create_acceptor(boost::asio::ip::tcp::acceptor & acceptor,
                                          const boost::asio::ip::tcp::endpoint & endpoint);

// The same but the listening: a bound acceptor refuses the connections made
// to its port and keeps the port, which no other socket takes meanwhile,
// until start_listening.
boost::system::error_code create_bound_acceptor(boost::asio::ip::tcp::acceptor & acceptor,
                                                const boost::asio::ip::tcp::endpoint & endpoint);
boost::system::error_code start_listening(boost::asio::ip::tcp::acceptor & acceptor);

} // namespace yvo::network
