// Making an entry carry exactly a list of tags: the tags it carries now are
// compared with the wanted ones (two sorts and one walk); the new ones get
// their roots (and privileges) and then their links, the unwanted ones are
// detached, all in one transaction. An empty list takes every tag off.

#include "client/tags/tag_writes.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tags/tag_batch.hpp"
#include "client/tags/tag_grants.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/error_string.hpp"
#include "network/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace yvo::client {

namespace {

bool tag_text_before(const std::string & left, const std::string & right) noexcept
{
    // Byte by byte as unsigned bytes, a proper prefix first.
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char l, char r) { return static_cast<unsigned char>(l) < static_cast<unsigned char>(r); });
}

// Takes back the links the fast form made and puts back those it took off:
// false when one of them cannot be.
bool undo_fast_links(node_client_base & handle, const alias<> & entry, const detail::tag_change_reach & reach)
{
    bool undone = true;
    for (const auto & tag : reach.attached)
        undone = detail::take_link_back(handle, tag, entry) && undone;
    for (const auto & tag : reach.detached)
        undone = detail::put_link_back(handle, tag, entry) && undone;
    return undone;
}

// The fast form's requests carry no transaction identity: a node applies
// each as it comes, and neither a rollback nor a failed commit takes it
// back. A privilege write refused once the links were made has them taken
// back, as the rollback takes back those of yvo_set_tags; any other failure
// once a link write may have been applied may have made the change, in part
// or whole; one before changed no link.
outcome fast_form_outcome(node_client_base & handle, const alias<> & entry, outcome ended,
                          const detail::tag_change_reach & reach)
{
    if (ended.made() || !reach.links_may_stand) return ended;
    if (reach.privileges_refused && ended.kind == outcome_kind::not_done &&
        undo_fast_links(handle, entry, reach))
        return ended;
    const std::string cause = ended.known.empty() ? std::string{error_string(ended.code)} : ended.known;
    return outcome::may_have(fmt::format(
        "Setting the tags of '{}' without a transaction: {} Its requests carry no transaction identity, so "
        "that what the nodes applied stands: the entry may carry some or all of the tags asked, and may have "
        "lost some of those it carried. Read its tags before making the call again.",
        entry.name, cause));
}

outcome set_tags_in_own_transaction(node_client_base & handle, const alias<> & entry,
                                    const std::vector<alias<>> & tags, uuid_generation generation)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    if (tags.empty()) return detach_all_tags(handle, entry);
    transaction_token token;
    if (const yvo_error_t error = token.initialize(handle, entry.id, ring_mapping::cached, generation);
        error != yvo_e_ok)
        return outcome_of(error);
    transaction<node_client_base> txn{handle, std::move(token)};
    detail::tag_change_reach reach;
    const yvo_error_t result = detail::set_tags_impl(handle, txn, entry, tags, reach);
    outcome ended = detail::end_tag_change(txn, entry, result, reach);
    if (generation == uuid_generation::none) return fast_form_outcome(handle, entry, std::move(ended), reach);
    return ended;
}

} // namespace

yvo_error_t detail::set_tags_impl(node_client_base & handle, transaction<node_client_base> & txn,
                                  const alias<> & entry, const std::vector<alias<>> & tags,
                                  tag_change_reach & reach)
{
    std::vector<std::string> current;
    if (const yvo_error_t error = get_tags_aliases(handle, txn, entry, current); error != yvo_e_ok)
        return error;
    std::vector<alias<>> wanted = tags;
    std::sort(wanted.begin(), wanted.end(), [](const alias<> & left, const alias<> & right) {
        return tag_text_before(left.name, right.name);
    });
    std::sort(current.begin(), current.end(), tag_text_before);

    std::vector<alias<>> to_attach;
    std::vector<alias<>> to_detach;
    to_attach.reserve(wanted.size());
    std::size_t w = 0;
    std::size_t c = 0;
    while (w < wanted.size() && c < current.size()) {
        if (wanted[w].name == current[c]) {
            // Carried already: neither attached again nor detached.
            ++w;
            ++c;
        } else if (tag_text_before(wanted[w].name, current[c])) {
            to_attach.push_back(wanted[w++]);
        } else {
            to_detach.push_back(make_alias(current[c++]));
        }
    }
    to_attach.insert(to_attach.end(), wanted.begin() + static_cast<std::ptrdiff_t>(w), wanted.end());
    for (; c < current.size(); ++c)
        to_detach.push_back(make_alias(current[c]));

    reach.attached = to_attach;
    reach.detached = to_detach;
    reach.named = tags;
    // The links first, the privileges the change hands down and withdraws
    // after, in one write: a refused privilege write leaves no privilege
    // written for the rollback of the links to leave behind, and one that
    // hands the caller a DENIED no longer stops its own link writes.
    auth::acl handed_down;
    if (const yvo_error_t error =
            detail::insert_tag_roots(handle, txn, entry, to_attach, reach, &handed_down);
        error != yvo_e_ok)
        return error;
    if (const yvo_error_t error = detail::insert_tag_leafs(handle, txn, entry, to_attach, reach);
        error != yvo_e_ok)
        return error;
    // The tags attached above are carried too, though their links, in this
    // transaction, may not be listed yet.
    return detail::detach_tags_beside(handle, txn, entry, to_detach, to_attach, &reach, handed_down);
}

yvo_error_t set_tags_impl(node_client_base & handle, transaction<node_client_base> & txn,
                          const alias<> & entry, const std::vector<alias<>> & tags)
{
    detail::tag_change_reach reach;
    return detail::set_tags_impl(handle, txn, entry, tags, reach);
}

outcome set_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return set_tags_in_own_transaction(handle, entry, tags, uuid_generation::generate);
}

outcome set_tags_fast(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return set_tags_in_own_transaction(handle, entry, tags, uuid_generation::none);
}

} // namespace yvo::client
