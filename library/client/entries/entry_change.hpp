#pragma once

// The words of a change of one entry, for the answer that says it may have
// been made: "Putting double 'd'", then what may stand and how to find out.

#include "client/requests/outcome.hpp"
#include "records/entries/alias.hpp"

#include <string_view>

namespace yvo::client {

// `kind`: "integer", "blob", "double", ...; `may_have`: "the double may have
// been made".
change_words entry_change(std::string_view doing, std::string_view kind, const alias<const char *> & entry,
                          std::string_view may_have);
change_words entry_change(std::string_view doing, std::string_view kind, std::string_view entry,
                          std::string_view may_have);

} // namespace yvo::client
