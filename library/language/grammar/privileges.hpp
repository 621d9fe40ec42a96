#pragma once

#include "language/grammar/keyword_table.hpp"
#include "language/grammar/parse_context.hpp"
#include "records/entries/privilege.hpp"

namespace yvo::query::grammar {

// "privilege (one of DENIED, SELECT, ... or ALL)", recorded before each word.
const symbols_parser<auth::privilege> & privilege_keywords();

// privilege {"," privilege}, folded into one set: DENIED alone when it is
// listed, else the OR of the flags. A comma not followed by a privilege is
// left unread; fails softly when the first word is none.
bool parse_privileges(parse_context & context, auth::privilege & value);

} // namespace yvo::query::grammar
