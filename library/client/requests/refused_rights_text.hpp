#pragma once

// What a call's refused requests needed, in words: the line (or lines) that
// follow the code's text ("Access to the entry has been denied.") in the
// last error and in a statement's messages, e.g.
//   User 'reader_north' lacks SELECT on table 'fleet_south_s1'.
// The client words it from what it asked (refused_requests.hpp): a node's
// refusal carries the code alone.

#include "client/requests/refused_requests.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

class node_client_base;

// One line per kind of need, the entries of a kind listed in the order they
// were refused (the first five, then how many more); empty when nothing was
// refused or `user` (the handle's user) is empty.
std::string refused_rights_text(const std::vector<refused_request> & refused, std::string_view user);

// The list a call on `handle` keeps: the thread's current one (a call made
// inside another keeps the outer call's), else a new one when the handle
// logs a user in, else none (nobody to name).
refused_requests_ptr refusals_for_call(node_client_base & handle);

// refused_rights_text of the thread's current list, for the user the handle
// logs in.
std::string refused_rights_of_call(node_client_base & handle);

} // namespace yvo::client
