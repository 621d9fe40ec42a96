#pragma once

#include "network/completion.hpp"
#include "serialization/chord/chord_message.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace yvo::network {

// One exchange of several made at once from the caller's thread: every
// request goes out before the first reply is read, so that the nodes work
// side by side without an event-loop thread between them and the caller.
struct fanned_request
{
    boost::asio::ip::tcp::endpoint endpoint;
    const chord::chord_message * request = nullptr;
    chord::chord_message * reply = nullptr;
    // Filled by the exchange: its outcome and, on success, the socket's own
    // address.
    operation_result result;
    boost::asio::ip::tcp::endpoint local_endpoint;
};

} // namespace yvo::network
