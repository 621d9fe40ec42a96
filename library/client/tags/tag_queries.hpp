#pragma once

// What the tag links say: whether an entry carries a tag, the tags of an
// entry, the entries of a tag, and how many entries carry each tag. A link
// is an entry of its own, named after the tag and the entry
// ("..tag.'<tag>'.'<entry>'.tag"); the queries look links up by name or by
// prefix or suffix over the whole ring.

#include "client/entries/aliases_list.hpp"
#include "client/requests/transaction.hpp"
#include "records/entries/alias.hpp"
#include "util/slice.hpp"

#include <yvo/error.h>

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace yvo::client {

class node_client_base;
struct transaction_token;

// The link of (tag, entry), tag first; the names lose one trailing zero.
alias<> compute_tag_link_alias(const alias<> & tag, const alias<> & entry);

// 0 when the entry carries the tag; yvo_e_tag_not_set when it exists
// without it; yvo_e_incompatible_type when the tag's name is another kind
// of entry; the entry's lookup failure when it does not exist, and the
// tag's when that failed.
yvo_error_t has_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag);

namespace detail {
// Why an entry lacks the link of a tag: yvo_e_tag_not_set when the entry
// exists and the tag's name is free or a tag, the entry's lookup failure,
// yvo_e_incompatible_type when the name is another kind of entry, or the
// failure of the tag's lookup.
yvo_error_t missing_link_error(node_client_base & handle, const alias<> & entry, const alias<> & tag);

// The tags whose links name the entry, found by suffix over the whole ring,
// without checking that the entry exists. No link: 0 and `out` unchanged.
yvo_error_t linked_tags(node_client_base & handle, const alias<> & entry, std::vector<std::string> & out);

// The entries whose links name the tag, found by prefix over the whole ring,
// without checking that the tag exists. No link: 0 and `out` unchanged.
yvo_error_t tagged_entries(node_client_base & handle, const alias<> & tag, std::vector<std::string> & out);
} // namespace detail

// The tags of an entry (its links found by suffix); links that cannot be
// read back are logged and skipped. No tag: 0 and `out` unchanged.
yvo_error_t get_tags_aliases(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, std::vector<std::string> & out);
// As search results of the tag link type, sorted; `out` must be empty.
yvo_error_t get_tags(node_client_base & handle, const alias<> & entry, aliases_list & out);

// The entries a tag marks; a missing tag has none. A name of another type
// is yvo_e_incompatible_type.
yvo_error_t get_tagged_aliases(transaction<node_client_base> & txn, const alias<> & tag,
                               std::vector<std::string> & out);
// With their real types, sorted; `out` must be empty.
yvo_error_t get_tagged(node_client_base & handle, const alias<> & tag, aliases_list & out);

// One count of links per tag, in the order of the tags.
tl::expected<std::vector<std::uint64_t>, yvo_error_t>
count_tagged(node_client_base & handle, const transaction_token & token, std::span<const slice> tags,
             std::uint64_t max_cardinality, bool approximate);

} // namespace yvo::client
