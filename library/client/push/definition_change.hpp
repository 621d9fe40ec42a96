#pragma once

// What became of the tables a push was sent by, once a node refused it for
// its columns (yvo_e_column_not_found): a node takes a push only when every
// column its description lists is the table's column of that name, at that
// number, of that type and symbol table. Another client's DROP COLUMN
// numbers the columns after the dropped one anew and a RENAME COLUMN gives
// one another name: the table is the same, and a push sent by its
// definition now lands where the first would have (so it does when columns
// were added after all the others as well, none gone). A table with a
// column the push's definition never had where one of it is gone, or a
// column of another type, may have been dropped and made again under its
// name: the push's rows belong to the table as it was defined when the push
// read it, and are not sent again.

#include "client/push/push_table_info.hpp"

#include <yvo/batch_push.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace yvo::client {

class node_client_base;

enum class definition_change
{
    // Every table is defined as the push described it.
    none,
    // Columns were dropped or renamed: the same tables, numbered anew.
    numbered_anew,
    // A table was made again, or altered otherwise.
    other,
};

struct changed_definitions
{
    definition_change change = definition_change::none;
    // For `other`: the first such table (its place in the push) and the
    // column that tells: one the push's definition did not have, or one of
    // another type than there.
    std::size_t table = 0;
    std::string column;
    bool other_type = false;
};

// Reads the tables' definitions from the cluster (the handle keeps them from
// then on) and tells how they changed since `sent`, the definitions the push
// was sent with (one a table; a table without one is not judged).
changed_definitions definitions_changed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> sent);

// Throws yvo_e_column_not_found saying that a table was changed otherwise
// while the push was sent, and what is stored (`in_transaction`: nothing;
// otherwise what nodes took before the change).
[[noreturn]] void refuse_changed_definition(std::span<const yvo_exp_batch_push_table_t> tables,
                                            const changed_definitions & changed, bool in_transaction);

} // namespace yvo::client
