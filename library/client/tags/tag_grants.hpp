#pragma once

// What a tag hands down to the entries that carry it, kept together with the
// links that record it: the tag's list and its entries are read before a
// link goes, the list is withdrawn once the links are gone, and whatever
// cannot be withdrawn gets its link back, so that no privilege outlives the
// link that gave it and a failed call can be made again.

#include "records/entries/acl.hpp"
#include "records/entries/alias.hpp"

#include <yvo/error.h>

#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;

namespace detail {

// Puts back the link of (tag, entry), outside any transaction; a link that
// is there already is left alone. A link that cannot be put back is logged:
// the failure that made it needed stays the call's result. False then.
bool put_link_back(node_client_base & handle, const alias<> & tag, const alias<> & entry);

// Takes the link of (tag, entry) off again, outside any transaction; a link
// that is not there is left so. False, logged, when it cannot be.
bool take_link_back(node_client_base & handle, const alias<> & tag, const alias<> & entry);

// A tag's list and, when the list names anyone, the entries whose links
// name the tag.
struct tag_grants
{
    auth::acl list;
    std::vector<std::string> entries;
};

// A tag that does not exist grants nothing. The first failure is returned.
yvo_error_t read_tag_grants(node_client_base & handle, const alias<> & tag, tag_grants & out);

// Puts back the link of every entry of `grants` (their privileges are still
// there).
void put_links_back(node_client_base & handle, const alias<> & tag, const tag_grants & grants);

// Withdraws the tag's list from every entry of `grants`, whose links are
// gone, less what the other tags of each entry hand down; an entry that no
// longer exists has nothing to withdraw. When one
// withdrawal fails, the entries already withdrawn get the list back, every
// link is put back, and that failure is the result. Below each entry that
// is a tag, the entries it marks are settled then (settle_below).
yvo_error_t withdraw_tag_grants(node_client_base & handle, const alias<> & tag, const tag_grants & grants);

} // namespace detail
} // namespace yvo::client
