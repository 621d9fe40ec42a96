#pragma once

#include "client/ring/endpoint_set.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {

// Reads a cluster URI, "yvo://" then one or more "host:port" separated by
// commas, and resolves every address. Returns the endpoints in the order of
// the set (the order connecting tries them) with success once the text is
// accepted, even when no address resolves; a refused text gives an empty set
// and generic error 22. Addresses that cannot be resolved are logged and
// skipped. After an address, text that is not a comma ends the list, and so
// does a comma not followed by a host; a host without a valid port refuses
// the whole URI. The reason of a refusal goes to `refusal` when it is given.
std::pair<endpoint_set, boost::system::error_code> parse_uri(const char * uri,
                                                             std::string * refusal = nullptr);

// Reads the address of one node, with or without the "yvo://" scheme.
std::pair<boost::asio::ip::tcp::endpoint, boost::system::error_code> parse_single_uri(std::string_view uri);

} // namespace yvo::client
