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
#include "records/entries/acl.hpp"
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
// The same for every entry of `entries` in one transaction (ATTACH TAGS of
// several tables): the links of all stand, or none do.
outcome attach_tags(node_client_base & handle, std::span<const alias<>> entries,
                    const std::vector<alias<>> & tags);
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
// The same for every entry of `entries` in one transaction (DETACH TAGS of
// several tables).
outcome detach_tags(node_client_base & handle, std::span<const alias<>> entries,
                    const std::vector<alias<>> & tags);
// In the caller's transaction, which the caller finalizes.
yvo_error_t detach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags);

namespace detail {
// What a tag change's writes may have reached: its link writes (inserts or
// removals), when a node carried one out or did not answer a group that
// held one (a change none of whose link writes may have been applied
// changed no link); and the privileges it copied or withdrew through the
// handle, outside its transaction, which no rollback takes back.
struct tag_change_reach
{
    bool links_may_stand = false;
    // The nodes that did not answer in time a group that held a link write:
    // they may carry it out after the rollback, which no answer rules out.
    unconfirmed_commits late_link_nodes;
    bool privileges_sent = false;
    // The privilege write was refused (not lost): nothing of it was made.
    bool privileges_refused = false;
    // The links a replacement of the tags writes and takes off.
    std::vector<alias<>> attached;
    std::vector<alias<>> detached;
    // The tags the change names that the entry carries once it stands (an
    // attach's, the list a replacement gives): the settling after it
    // writes what they hand down (settled_after).
    std::vector<alias<>> named;
};

// Adds the nodes `policy` found late (tag_policy_fields) to `reach`.
template <typename Policy> void note_late_nodes(const Policy & policy, tag_change_reach & reach)
{
    reach.late_link_nodes.insert(reach.late_link_nodes.end(), policy.late_nodes.begin(),
                                 policy.late_nodes.end());
}

// end_tag_transaction; then, when the change failed once it had copied or
// withdrawn privileges, the entry's inherited privileges are made again
// what the tags it carries hand down (settle_inherited), so that they
// follow the links that stand and a later REVOKE on a tag reaches them. A
// change whose rollback a node has not confirmed is left as it is: its
// links may still change.
outcome end_tag_change(transaction<node_client_base> & txn, const alias<> & entry, yvo_error_t result,
                       const tag_change_reach & reach);
// The same for a change of the links of several entries in one transaction.
outcome end_tag_change(transaction<node_client_base> & txn, std::span<const alias<>> entries,
                       yvo_error_t result, const tag_change_reach & reach);

// Runs `change(txn, entry, reach)` for each entry of `entries` in turn, in
// one transaction opened on the first, until one fails, and ends it
// (end_tag_change over the entries it reached): the links of all stand, or
// none do.
template <typename Change>
outcome change_links_of_each(node_client_base & handle, std::span<const alias<>> entries, Change && change)
{
    if (entries.empty()) return outcome::done();
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, entries.front().id, ring_mapping::cached, uuid_generation::generate);
        error != yvo_e_ok)
        return outcome_of(error);
    transaction<node_client_base> txn{handle, std::move(token)};
    tag_change_reach reach;
    yvo_error_t result = yvo_e_ok;
    std::size_t reached = 0;
    while (reached < entries.size() && result == yvo_e_ok)
        result = change(txn, entries[reached++], reach);
    return end_tag_change(txn, entries.first(reached), result, reach);
}

// detach_tags in the caller's transaction, the tags of `staying` counted as
// carried by the entry (attached in the same transaction) when what the
// entry keeps is worked out; `handed_down` (the lists of those tags) goes
// to the entry in the same privilege write, once every link is changed.
yvo_error_t detach_tags_beside(node_client_base & handle, transaction<node_client_base> & txn,
                               const alias<> & entry, const std::vector<alias<>> & tags,
                               std::span<const alias<>> staying, tag_change_reach * reach = nullptr,
                               const auth::acl & handed_down = {});
} // namespace detail

// Makes the entry carry exactly `tags`, in one transaction: the tags it
// lacks are attached, the ones not wanted detached. An empty list takes
// every tag off, on every node (detach_all_tags). The fast form sends every
// request without a transaction identity, so that what a node applied
// stands whatever fails after it: a failure once a link write may have
// been applied may have made the change, in part or whole; one before
// changed no link (the tag roots it wrote stay).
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

namespace detail {
// set_tags_impl, insert_tag_roots and insert_tag_leafs, telling `reach`
// what their writes may have reached. With `deferred`, insert_tag_roots
// puts the lists the tags hand down there instead of writing them to the
// entry, for the caller to write once its links are made.
yvo_error_t set_tags_impl(node_client_base & handle, transaction<node_client_base> & txn,
                          const alias<> & entry, const std::vector<alias<>> & tags, tag_change_reach & reach);
yvo_error_t insert_tag_roots(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags,
                             tag_change_reach & reach, auth::acl * deferred = nullptr);
yvo_error_t insert_tag_leafs(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags,
                             tag_change_reach & reach);
} // namespace detail

// Removes every link of the entry, asking every node of the ring, each on
// its own outside any transaction, and withdraws the privileges of the tags
// whose links are gone. A node whose answer was lost may have removed its
// links (may have); one that refused while others removed theirs leaves
// the change made in part, the outcome naming the tags taken off and those
// kept; a refusal that took nothing off changed nothing.
outcome detach_all_tags(node_client_base & handle, const alias<> & entry);

// Refuses (yvo_e_invalid_argument) names that a tag link cannot be read
// back from: with an apostrophe, the link of one pair could be taken for
// the link of another.
yvo_error_t check_linkable_name(const alias<> & name);

} // namespace yvo::client
