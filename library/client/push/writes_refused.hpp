#pragma once

// Whether the nodes refuse the handle's user writes into tables, asked
// before a write is refused for what it holds (a column the table lacks, a
// value of another type, a cell that does not read): a user who may not
// write a table is told that first, as the write would have been once its
// push went out, and what the write holds is another user's matter.

#include <span>
#include <string>

namespace yvo::client {

class node_client_base;

// Asks by a push of no rows into the present shard of each table that
// exists, in one transaction rolled back whatever the nodes answer, so that
// nothing is written. True when a node refused it as access denied (the
// refusal is then noted as the call's, which names the right); false for
// tables none of which exists, for a handle that logs no user in (asked
// nothing) and for any other answer, so that the write's own refusal stands.
// Never throws.
bool writes_refused(node_client_base & handle, std::span<const std::string> tables) noexcept;

} // namespace yvo::client
