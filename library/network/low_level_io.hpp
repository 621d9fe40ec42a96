#pragma once

#include "serialization/buffer_list.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace yvo::network {

// One blocking send or receive call (an interrupted call is repeated). A null
// pointer is "invalid argument", as is a size of 2^31 or more; a size of 0
// reports 0 bytes. An expired socket time-out is ETIMEDOUT. A receive of 0
// bytes is success: the caller treats it as end of file. Sends never raise
// SIGPIPE on a closed peer: they fail with EPIPE.
boost::system::error_code low_level_send(boost::asio::ip::tcp::socket & socket, const void * data, std::size_t size,
                                         std::size_t & sent);
boost::system::error_code low_level_receive(boost::asio::ip::tcp::socket & socket, void * data, std::size_t size,
                                            std::size_t & received);

// Writes every byte of the ranges with gathering sends of at most 128 ranges
// each, continuing after short sends; the first failure is returned.
boost::system::error_code send_all(boost::asio::ip::tcp::socket & socket,
                                   const serialization::message_buffer_list & ranges);

} // namespace yvo::network
