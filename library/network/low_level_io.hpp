#pragma once

#include "serialization/buffer_list.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>

namespace yvo::network {

// One blocking send or receive call (an interrupted call is repeated). A null
// pointer is "invalid argument", as is a size of 2^31 or more; a size of 0
// reports 0 bytes. An expired socket time-out is ETIMEDOUT. A receive of 0
// bytes is success: the caller treats it as end of file. Sends never raise
// SIGPIPE on a closed peer: they fail with EPIPE.
boost::system::error_code low_level_send(boost::asio::ip::tcp::socket & socket, const void * data,
                                         std::size_t size, std::size_t & sent);
boost::system::error_code low_level_receive(boost::asio::ip::tcp::socket & socket, void * data,
                                            std::size_t size, std::size_t & received);

using io_deadline = std::chrono::steady_clock::time_point;

// Waits until the descriptor is ready for `events` (poll flags); ETIMEDOUT
// once `deadline` has passed, also when it passed before the call.
boost::system::error_code wait_ready(int descriptor, short events, io_deadline deadline);

// One receive that waits at most until `deadline` for bytes to arrive: a peer
// that trickles bytes cannot stretch an exchange past its deadline the way a
// per-call socket time-out lets it.
boost::system::error_code receive_before(int descriptor, void * data, std::size_t size,
                                         std::size_t & received, io_deadline deadline);
boost::system::error_code receive_before(boost::asio::ip::tcp::socket & socket, void * data, std::size_t size,
                                         std::size_t & received, io_deadline deadline);

// The time-outs a descriptor in blocking mode carries (SO_RCVTIMEO,
// SO_SNDTIMEO), zero while it has none. Its owner keeps them, so that a
// blocking call sets one only when the deadline has come nearer than it.
struct blocking_waits
{
    std::chrono::microseconds receive{0};
    std::chrono::microseconds send{0};
};

// As `receive_before`, for a descriptor in blocking mode: the receive itself
// waits (bounded by the descriptor's time-out, set to what is left until
// `deadline`), with no readiness poll before it. On a descriptor that turns
// out non-blocking it waits as `receive_before` does.
boost::system::error_code receive_waiting(int descriptor, void * data, std::size_t size,
                                          std::size_t & received, io_deadline deadline,
                                          blocking_waits & waits);

// As `send_all`, for a descriptor in blocking mode: a send waits in the
// kernel for the peer to take the bytes (bounded the same way) rather than
// returning at once and polling.
boost::system::error_code send_all_waiting(int descriptor, const serialization::message_buffer_list & ranges,
                                           io_deadline deadline, blocking_waits & waits);

// Writes every byte of the ranges with gathering sends of at most 128 ranges
// each, continuing after short sends, and waiting at most until `deadline`
// for the peer to take them; the first failure is returned.
boost::system::error_code send_all(int descriptor, const serialization::message_buffer_list & ranges,
                                   io_deadline deadline = io_deadline::max());
boost::system::error_code send_all(boost::asio::ip::tcp::socket & socket,
                                   const serialization::message_buffer_list & ranges,
                                   io_deadline deadline = io_deadline::max());

} // namespace yvo::network
