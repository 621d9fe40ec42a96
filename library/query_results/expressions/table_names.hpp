#pragma once

// The table a value computed from two values belongs to.

#include "records/entries/alias.hpp"

#include <string>

namespace yvo::query {

// By the names' bytes (never the digests): the other table when one is
// "$none", the common table when both are the same, "$multitables" when
// they differ. Symmetric.
alias<std::string> fold_table_names(const alias<std::string> & a, const alias<std::string> & b);

} // namespace yvo::query
