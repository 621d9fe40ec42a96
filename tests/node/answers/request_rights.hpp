#pragma once

// Who may make which request, once the nodes require a login: every carried
// request of a logged-in session is checked before it is answered, as a
// cluster checks it, and a request the user may not make is refused with
// "access denied", unapplied. A session without a login (security off) is
// not checked. The rules are listed in the node's README.

#include "node/answers/answer_table.hpp"

#include <yvo/error.h>

namespace yvo::test_node {

// yvo_e_access_denied when the session's user may not make `request`,
// yvo_e_ok when it may or when nobody logged in.
yvo_error_t check_rights(const chord::chord_carrier_request & request, answer_context & context);

// What an answered request gives the user who made it: the maker of a table
// or of a single entry (not a superuser, who holds everything anyway) holds
// every privilege on it.
void grant_to_maker(const chord::chord_carrier_request & request, answer_context & context,
                    const chord::chord_carrier_reply & reply);

} // namespace yvo::test_node
