#pragma once

// The texts of the symbol codes a read met, per symbol table, through the
// handle's symbol-table caches.

#include <boost/container/flat_set.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace yvo::client {

class node_client_base;

// Adds to `texts` the text of every code of `codes` that its table knows and
// `texts` lacks. A table that cannot be read, or codes it does not know, do
// not fail the read: those codes get no text (the cache logs them).
void fill_symbol_texts(node_client_base & handle,
                       const std::map<std::string, boost::container::flat_set<std::int64_t>> & codes,
                       std::map<std::string, std::map<std::int64_t, std::string>> & texts);

} // namespace yvo::client
