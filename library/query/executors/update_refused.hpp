#pragma once

// Whether the nodes refuse the handle's user an UPDATE of the statement's
// tables, asked before the texts it assigns that their symbol tables lack
// are added: an UPDATE the nodes refuse must add none, and only the nodes
// know the user's rights.

#include "client/handle/node_client_base.hpp"
#include "query/statement/table_info.hpp"

namespace yvo::query {

// Asks by an UPDATE of each table from `first` on (those the statement has
// not changed yet: the others' entries are its transaction's) over an empty
// time range, which changes no row, in a transaction rolled back whatever
// the nodes answer. True when
// a node refused it as access denied (the refusal is then noted as the
// call's, which names the right); false for a handle that logs no user in
// (asked nothing) and for any other answer, so that the statement's own
// answer stands. Never throws.
bool update_refused(client::node_client_base & client, const table_map & tables,
                    const yvo::alias<> & first) noexcept;

} // namespace yvo::query
