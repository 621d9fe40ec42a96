#pragma once

// From a received chord message to the reply a node sends: chord messages
// to the ring's answers; a carried request past the ring's ownership check,
// then to the family that serves its message (answers/answer_table.hpp); a
// list of carried requests item by item, to a list of replies in order.

#include "node/faults.hpp"
#include "node/session_login.hpp"
#include "node/stores/stores.hpp"
#include "serialization/chord/chord_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::test_node {

// The reply of node `node`. The replies' contents view `contents`, which
// must outlive the sending of the reply. The caller serialises the calls of
// a node whose fault switches are set, and runs a request alone unless
// `answers_side_by_side` says it may run beside the other answers. `login`:
// whom the session logged in as, whose privileges every request is checked
// against; none without a login.
chord::chord_message answer_message(stores & data, fault_switches & faults, std::size_t node,
                                    const chord::chord_message & request, std::vector<std::string> & contents,
                                    const session_login * login = nullptr);

// Whether every answer the request asks for keeps to its node's own stores
// (answers/answer_table.hpp), so that it may run while other nodes answer:
// ring look-ups and pings, and carried requests (single or in a list) whose
// answers say so. Stamps, configuration documents and stops run alone.
bool answers_side_by_side(const chord::chord_message & request);
// Whether the request's answers all take their node's writing turn
// (`answer_scope::in_writing_turn`): the caller runs them one request at a
// time among the node's connections.
bool answers_in_writing_turn(const chord::chord_message & request);

// The number of the protocol message a single carried request holds; 0 for
// other messages.
std::uint16_t carried_message_number(const chord::chord_message & request) noexcept;
// The same, where a list of carrier requests counts by its first request's
// message (the reply faults match grouped runs by it).
std::uint16_t listed_message_number(const chord::chord_message & request) noexcept;

// Drops the last reply of a list, as a node that miscounts would.
void drop_last_reply(chord::chord_message & reply);
// A list of replies with its last reply twice.
void repeat_last_reply(chord::chord_message & reply);
// A list of replies turned into its first reply alone.
void keep_first_reply_alone(chord::chord_message & reply);

} // namespace yvo::test_node
