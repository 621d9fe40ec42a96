#pragma once

// Which type an entry has, and whether it exists, asked of the node that
// owns it: on a handle (the single-entry road with its retries) or inside a
// client transaction (stamped with its identity, never a commit participant:
// the metadata read changes nothing).

#include "client/requests/transaction.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/kernel/entry_metadata.hpp"

#include <yvo/error.h>

namespace yvo::client {

class node_client_base;

// The type is meaningful only when `error` is 0; undefined (255) otherwise.
struct entry_type_lookup
{
    yvo_error_t error = yvo_e_ok;
    kernel::entry_type type = kernel::entry_type::undefined;
};

namespace detail {

entry_type_lookup get_type(node_client_base & handle, const alias<> & entry);
entry_type_lookup get_type(transaction<node_client_base> & txn, const alias<> & entry);
// The entry's description, read inside the transaction.
yvo_error_t read_metadata(transaction<node_client_base> & txn, const alias<> & entry,
                          kernel::entry_metadata & out);

} // namespace detail

// 0 when the entry exists, yvo_e_alias_not_found when it does not.
yvo_error_t check_if_exists(node_client_base & handle, const alias<> & entry);

} // namespace yvo::client
