#pragma once

// The root message of a new table (create_root) as the client encodes it,
// read into the table store's definition: what the node makes of it, and
// what the privilege checks read of its columns.

#include "node/stores/table_store.hpp"

#include "serialization/read_view.hpp"

#include <string>

namespace yvo::test_node {

// False when the payload is no root message.
bool decode_root(serialization::read_view input, std::string & name, table_store::definition & table);

} // namespace yvo::test_node
