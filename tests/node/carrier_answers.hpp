#pragma once

#include "node/entry_service.hpp"
#include "serialization/chord/chord_message.hpp"

#include <string>
#include <vector>

namespace yvo::test_node {

// Answers a carrier request, or a list of them with a list of replies in
// order, from the node's entries. The replies' contents view `contents`,
// which must outlive the sending of the reply. False for any other request.
bool answer_carriers(entry_service & entries, const chord::chord_message & request,
                     chord::chord_message & reply, std::vector<std::string> & contents);

// Drops the last reply of a list, as a node that miscounts would.
void drop_last_reply(chord::chord_message & reply);

} // namespace yvo::test_node
