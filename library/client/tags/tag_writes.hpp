#pragma once

// Attaching tags to an entry and taking them off. Attaching writes the tag
// root when it is missing and the tag link, checks that the entry exists,
// all in one grouped run inside one client transaction, so that a failed
// attach leaves no new root and no link behind. Detaching one tag removes
// its link on its own, outside any transaction.
//
// A tag's access-control list hands privileges down to the entries it
// marks: attaching copies them onto the entry, detaching withdraws them.
// Those writes go through the handle, outside any transaction: a rollback
// does not undo them.

#include "client/requests/outcome.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

// The forms that run a transaction of their own answer what they did
// (end_tag_transaction, tag_batch.hpp): a node whose answer was lost or late
// joins the transaction, so that a failure rolls it back too, and a failure
// after which some node may still hold its part says so.

// yvo_e_tag_already_set when the entry carries the tag already.
outcome attach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag);
// Tags the entry carries already are passed over. An empty list sends nothing.
outcome attach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags);
// In the caller's transaction, which the caller finalizes.
yvo_error_t attach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags);

// yvo_e_tag_not_set when the entry does not carry the tag, the entry's
// lookup failure when it does not exist, yvo_e_incompatible_type when the
// tag's name is another kind of entry. A removal of the link whose answer
// was lost or unreadable may have been made.
outcome detach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag);

// Takes the listed tags off in one transaction; tags the entry does not
// carry are passed over. An empty list still opens the transaction.
outcome detach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags);
// In the caller's transaction, which the caller finalizes.
yvo_error_t detach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags);

namespace detail {
// detach_tags in the caller's transaction, the tags of `staying` counted as
// carried by the entry (attached in the same transaction) when what the
// entry keeps is worked out.
yvo_error_t detach_tags_beside(node_client_base & handle, transaction<node_client_base> & txn,
                               const alias<> & entry, const std::vector<alias<>> & tags,
                               std::span<const alias<>> staying);
} // namespace detail

// Makes the entry carry exactly `tags`, in one transaction: the tags it
// lacks are attached, the ones not wanted detached. An empty list takes
// every tag off, on every node. The fast form sends every request without a
// transaction identity.
outcome set_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags);
outcome set_tags_fast(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags);
// The body of both, in the caller's transaction.
yvo_error_t set_tags_impl(node_client_base & handle, transaction<node_client_base> & txn,
                          const alias<> & entry, const std::vector<alias<>> & tags);

// Writes the missing roots of the tags and copies their privileges onto the
// entry, without links; with no tag it only checks that the entry exists.
// In the caller's transaction.
yvo_error_t insert_tag_roots(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags);
// Writes the links alone; a link that exists already is passed over. In
// the caller's transaction.
yvo_error_t insert_tag_leafs(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags);

// Removes every link of the entry, asking every node of the ring, and
// withdraws the privileges of the tags whose links are gone.
yvo_error_t detach_all_tags(node_client_base & handle, const alias<> & entry);

// Refuses (yvo_e_invalid_argument) names that a tag link cannot be read
// back from: with an apostrophe, the link of one pair could be taken for
// the link of another.
yvo_error_t check_linkable_name(const alias<> & name);

} // namespace yvo::client
