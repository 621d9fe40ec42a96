#pragma once

#include "serialization/chord/carrier.hpp"
#include "serialization/chord/ring_requests.hpp"

#include <variant>
#include <vector>

namespace yvo::chord {

// Every exchange with a node carries one of these, both ways; the index of the
// alternative is its wire tag.
using chord_message = std::variant<chord_request_ping,                     // 0
                                   chord_request_timestamp,                // 1
                                   chord_request_config,                   // 2
                                   chord_request_predecessor_changed,      // 3
                                   chord_request_get_successor_of,         // 4
                                   chord_request_new_range,                // 5
                                   chord_request_node_stop,                // 6
                                   chord_request_closest_preceding_finger, // 7
                                   chord_carrier_request,                  // 8
                                   std::vector<chord_carrier_request>,     // 9
                                   chord_carrier_reply,                    // 10
                                   std::vector<chord_carrier_reply>,       // 11
                                   yvo::uuid,                              // 12
                                   arc,                                    // 13
                                   node_info,                              // 14
                                   config_directory_placeholder,           // 15
                                   protocol::result>;                      // 16

} // namespace yvo::chord
