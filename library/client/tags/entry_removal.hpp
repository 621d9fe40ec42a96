#pragma once

// Removing an entry together with what exists only because of it: the tag
// links that attach it to tags, the links of a tag, the buckets of a table.
// A removed tag's list is withdrawn from the entries that carried it; a
// removal that fails after the tag's links went puts them back, with the
// privileges they gave.
//
// Every removal names the type it expects. For the types a flat interface
// can name (less tags and tables) the entry is removed at once; for the
// others (255 "any", tags, tables, unknown numbers) the owner is asked for
// the stored type first, and a stored type the expected one does not
// accept fails with yvo_e_incompatible_type before anything is removed.

#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/entry_type.hpp"

#include <yvo/error.h>

#include <cstddef>
#include <cstdint>

namespace yvo::client {

class node_client_base;

// In a transaction of its own, committed when everything went through. A
// removal whose commit or rollback a node has not confirmed may stand: may
// have been done, with what is known.
outcome remove_entry(node_client_base & handle, const alias<> & entry, kernel::entry_type expected);
// In the caller's transaction, which the caller finalizes.
yvo_error_t remove_entry_transactional(node_client_base & handle, transaction<node_client_base> & txn,
                                       const alias<> & entry, kernel::entry_type expected);
// How far a removal outside a transaction went when it ended.
enum class removal_reach : std::uint8_t
{
    // Nothing that removes was sent: the lookup of the stored type failed,
    // or the type is not the one expected.
    nothing_sent,
    // The removal of its contents (a tag's links, a table's buckets), sent to
    // every node, failed: the nodes it reached may have removed theirs.
    contents,
    // The removal of the entry itself was sent and failed.
    entry,
    // The entry is removed; a step after it (its tag links) failed.
    removed,
};

struct standalone_removal
{
    yvo_error_t code = yvo_e_ok;
    removal_reach reach = removal_reach::nothing_sent;
};

// Every step on its own, outside any transaction: what went through stays
// done when a later step fails, and the answer says how far it went.
standalone_removal remove_entry_non_transactional(node_client_base & handle, const alias<> & entry,
                                                  kernel::entry_type expected);

// Hands out the removed content (null and 0 when it had none), expanded and
// owned by the handle's objects tracker as "associated buffer".
outcome blob_get_and_remove(node_client_base & handle, const alias<> & entry, const void ** content,
                            std::size_t * size);
outcome string_get_and_remove(node_client_base & handle, const alias<> & entry, const char ** content,
                              std::size_t * size);

// Removes only when the stored content equals the comparand (the node
// compares); yvo_e_unmatched_content otherwise.
outcome blob_remove_if(node_client_base & handle, const alias<> & entry, const void * comparand,
                       std::size_t size);
outcome string_remove_if(node_client_base & handle, const alias<> & entry, const char * comparand,
                         std::size_t size);

// Whether a removal expecting `expected` asks the owner for the stored type.
bool removal_looks_up_type(kernel::entry_type expected) noexcept;

} // namespace yvo::client
