#pragma once

// Walks the entries that carry one tag, one at a time: node after node in
// ring order from the lowest id, each node asked for its links of the tag in
// chunks of 1024, the entries of a chunk described by one batch metadata
// lookup. The iterator holds no lock and no connection between calls, and is
// used by one thread at a time.

#include "client/requests/transaction_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/node_info.hpp"
#include "serialization/kernel/entry_metadata.hpp"

#include <yvo/error.h>

#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

class const_internal_tag_iterator
{
  public:
    static constexpr std::uint64_t chunk_links = 1024;

    // Positioned before the first entry, on the node of the lowest id of the
    // token's ring (done at once when that ring is empty).
    const_internal_tag_iterator(node_client_base & handle, transaction_token token, const alias<> & tag);

    // Copies are deep and move independently.
    const_internal_tag_iterator(const const_internal_tag_iterator & other);
    const_internal_tag_iterator & operator=(const const_internal_tag_iterator &) = delete;

    node_client_base * handle() const noexcept { return handle_; }
    // The alias of the entry last handed out, zero-terminated; empty before
    // the first entry.
    const std::string & current_alias() const noexcept { return current_alias_; }
    // The flat-interface type of that entry; -1 before the first entry.
    std::int32_t current_type() const noexcept { return current_type_; }

    // 0 when an entry is ready, yvo_e_iterator_end at the end, else the
    // failure (the next call then asks the same node for the same chunk).
    yvo_error_t has_next();
    // Hands out the ready entry; has_next must have returned 0.
    void take_next();

  private:
    // (links in the node's reply, true) or (the failure, false).
    std::pair<std::uint64_t, bool> fetch_next(std::uint64_t offset, std::uint64_t count);
    // False when a full chunk of `links` (hashes of the link names) brings
    // none the walk has not seen on this node.
    bool brings_new_links(const std::vector<std::uint64_t> & links, std::uint64_t count) const;
    void remember_links(const std::vector<std::uint64_t> & links);
    yvo_error_t refresh_ring();
    void move_to_next_node();

    node_client_base * handle_;
    std::string prefix_;
    transaction_token token_;
    // The walk ends when it comes back to the first node, the lowest id
    // when the token was taken.
    chord::node_info first_;
    chord::node_info current_;
    std::vector<kernel::entry_metadata> chunk_;
    std::uint64_t position_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;
    bool done_ = false;
    std::string current_alias_;
    std::int32_t current_type_ = -1;
    // Hashes of the links of the current node seen since its last chunk
    // that handed out entries, and of that chunk's: a node that ignores the
    // offset answers a full chunk of these again, and the walk would ask it
    // forever. A run of chunks whose entries are all gone is the only thing
    // that makes it grow.
    boost::unordered_flat_set<std::uint64_t> seen_links_;
};

// Looks the tag up and, when it is a tag, makes an iterator positioned on
// its first entry (the result is that step's). A name that does not exist
// gives an iterator without entries and yvo_e_iterator_end; a name of another
// type gives yvo_e_incompatible_type and no iterator.
yvo_error_t make_begin_iterator(node_client_base & handle, std::unique_ptr<const_internal_tag_iterator> & out,
                                const alias<> & tag);
// yvo_e_invalid_argument for a null iterator or one of another handle.
yvo_error_t iterator_next(node_client_base & handle, const_internal_tag_iterator * iterator);
// The iterator cannot move backwards: always yvo_e_not_implemented.
yvo_error_t iterator_previous(node_client_base & handle, const_internal_tag_iterator * iterator) noexcept;
// Destroys the iterator; yvo_e_invalid_argument (nothing freed) for a null
// iterator or one of another handle.
yvo_error_t close_iterator(node_client_base & handle, const_internal_tag_iterator * iterator) noexcept;

} // namespace yvo::client
