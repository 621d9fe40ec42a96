#pragma once

#include "client/requests/node_client_requests.hpp"

#include <yvo/error.h>

#include <utility>

namespace yvo::client {

// Pings the node behind `endpoint`: success with its id when it is alone on
// its ring (its arc's three ids equal), success with zero otherwise.
std::pair<yvo_error_t, yvo::id> is_remote_arc_empty(node_client_requests & requests,
                                                    const chord::endpoint & endpoint);

// Reads the node's configuration: success with true when its seed list
// ("local.chord.bootstrapping_peers") is empty or absent.
std::pair<yvo_error_t, bool> is_remote_bootstrapping_peers_empty(node_client_requests & requests,
                                                                 const chord::endpoint & endpoint);

// Whether the configuration text lists bootstrapping peers; a text that is not
// JSON, or whose seed list is not a list, is an error with its message.
std::pair<boost::system::error_code, std::string> config_lists_peers(std::string_view text, bool & listed);

} // namespace yvo::client
