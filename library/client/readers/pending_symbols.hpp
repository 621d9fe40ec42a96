#pragma once

// The strings a write brings to its symbol tables get their codes before
// its rows go out, and those a table lacks are added to it then. A write
// the nodes refuse adds none: a table's strings are not looked up and added
// one table after the other (a string another table refuses would leave the
// first tables' behind), and a user who may not make the write is told so
// before any string is added.

#include "client/readers/symbol_table_cache.hpp"

#include <yvo/error.h>

#include <functional>

namespace yvo::client::sym {

// Gives every pending string of the resolver's tables its code, adding
// those a table lacks, and empties the pending sets. Every table's strings
// are looked up first; when some are new, a handle that logs a user in asks
// `refused` (when given) once whether the nodes refuse the write: true ends
// the call with yvo_e_access_denied, nothing added. A write that brings no
// new string asks nothing.
yvo_error_t add_pending_symbols(node_client_base & handle, symbol_tables_resolver & resolver,
                                const std::function<bool()> & refused);

} // namespace yvo::client::sym
