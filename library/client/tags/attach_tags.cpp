// Attaching tags: per tag, its root (written when missing), its list read
// and its link, with the entry's metadata read first, all in one grouped run
// inside a transaction; then the privileges the tags hand down are copied
// onto the entry, outside the transaction.

#include "client/tags/tag_writes.hpp"

#include "client/entries/acl_requests.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tags/tag_batch.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/kernel_error.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <algorithm>

namespace yvo::client {

namespace {

using detail::skip_batch_policy;
using detail::tag_batch;
using detail::tag_policy_fields;

bool is_kernel_error(const boost::system::error_code & error, kernel::error value)
{
    return error == kernel::make_error_code(value);
}

// The places of an attach batch: 0 the entry's metadata read, then per tag
// k the root insert at 3k+1, the list read at 3k+2, the link insert at 3k+3.
enum class attach_role : std::uint8_t
{
    entry_check,
    root_insert,
    acl_read,
    link_insert,
};

attach_role attach_role_at(std::uint64_t position) noexcept
{
    if (position == 0) return attach_role::entry_check;
    switch ((position - 1) % 3) {
    case 0:
        return attach_role::root_insert;
    case 1:
        return attach_role::acl_read;
    default:
        return attach_role::link_insert;
    }
}

// The places of a root batch: 0 the entry, then per tag the root insert at
// 2k+1 and the list read at 2k+2.
attach_role root_role_at(std::uint64_t position) noexcept
{
    if (position == 0) return attach_role::entry_check;
    return position % 2 == 1 ? attach_role::root_insert : attach_role::acl_read;
}

// An existing root is kept, a tag without a list contributes nothing, a
// link that exists already is passed over when `skip_tagged`; the lists of
// the tags are merged.
template <attach_role (*role_at)(std::uint64_t) noexcept, bool skip_tagged>
struct attach_rules : tag_policy_fields
{
    using tag_policy_fields::tag_policy_fields;

    auth::acl acl;

    bool passes_over(std::uint64_t position, const boost::system::error_code & error) const
    {
        switch (role_at(position)) {
        case attach_role::root_insert:
            return is_kernel_error(error, kernel::error::already_exists);
        case attach_role::acl_read:
            return is_kernel_error(error, kernel::error::not_found);
        case attach_role::link_insert:
            return skip_tagged && is_kernel_error(error, kernel::error::tag_already_set);
        default:
            return false;
        }
    }

    void take(std::uint64_t position, const protocol::result & reply)
    {
        if (role_at(position) == attach_role::acl_read) detail::merge_acl_reply(reply, acl);
    }
};

template <bool skip_tagged>
using attach_tag_policy = skip_batch_policy<attach_rules<&attach_role_at, skip_tagged>>;
using insert_tag_roots_policy = skip_batch_policy<attach_rules<&root_role_at, false>>;

// A link that exists already is passed over.
struct insert_leafs_rules : tag_policy_fields
{
    using tag_policy_fields::tag_policy_fields;

    bool passes_over(std::uint64_t, const boost::system::error_code & error) const
    {
        return is_kernel_error(error, kernel::error::tag_already_set);
    }
    void take(std::uint64_t, const protocol::result &) {}
};

using insert_tag_leafs_policy = skip_batch_policy<insert_leafs_rules>;

yvo_error_t refuse_unlinkable(const alias<> & entry, const std::vector<alias<>> & tags)
{
    for (const auto & tag : tags)
        if (const yvo_error_t refused = check_linkable_name(tag); refused != yvo_e_ok) return refused;
    return check_linkable_name(entry);
}

yvo_error_t add_entry_check(tag_batch & batch, const alias<> & entry)
{
    return batch.add(entry.name, protocol::common::get_metadata{{}, detail::name_bytes(entry.name)}, 0,
                     chord::carrier_type::tag_test);
}

yvo_error_t add_root_and_acl_read(tag_batch & batch, const alias<> & tag, std::uint64_t root_position)
{
    const protocol::placeholder::put root{
        {}, detail::name_bytes(tag.name), static_cast<std::uint8_t>(kernel::entry_type::tag)};
    if (const yvo_error_t error = batch.add(tag.name, root, root_position); error != yvo_e_ok) return error;
    return batch.add(tag.name, make_get_acl_request(tag, root_position + 1, batch.token.transaction));
}

// Runs the batch with `policy`, then copies the merged lists onto the entry.
template <typename Policy>
yvo_error_t run_and_hand_down(node_client_base & handle, transaction<node_client_base> & txn,
                              tag_batch & batch, Policy & policy, const alias<> & entry,
                              detail::tag_change_reach & reach, auth::acl * deferred = nullptr)
{
    const yvo_error_t result = detail::run_tag_batch(handle, batch, policy);
    if (result != yvo_e_ok || policy.acl.empty()) return result;
    if (deferred != nullptr) {
        *deferred = std::move(policy.acl);
        return yvo_e_ok;
    }
    reach.privileges_sent = true;
    return copy_inherited_acls(txn, entry, policy.acl, auth::acl_withdrawal{});
}

template <bool skip_tagged>
yvo_error_t run_attach(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                       const std::vector<alias<>> & tags, detail::tag_change_reach & reach)
{
    if (const yvo_error_t refused = refuse_unlinkable(entry, tags); refused != yvo_e_ok) return refused;
    tag_batch batch{txn.token(), 3 * tags.size() + 1};
    if (const yvo_error_t error = add_entry_check(batch, entry); error != yvo_e_ok) return error;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const auto link = compute_tag_link_alias(tags[k], entry);
        if (const yvo_error_t error = add_root_and_acl_read(batch, tags[k], 3 * k + 1); error != yvo_e_ok)
            return error;
        if (const yvo_error_t error = batch.add(
                link.name, protocol::tag::leaf_insert{{}, detail::name_bytes(link.name)}, 3 * k + 3);
            error != yvo_e_ok)
            return error;
    }
    attach_tag_policy<skip_tagged> policy{handle.perf(), txn};
    const yvo_error_t result = run_and_hand_down(handle, txn, batch, policy, entry, reach);
    detail::note_late_nodes(policy, reach);
    return result;
}

template <bool skip_tagged>
outcome attach_in_own_transaction(node_client_base & handle, std::span<const alias<>> entries,
                                  const std::vector<alias<>> & tags)
{
    return detail::change_links_of_each(
        handle, entries,
        [&](transaction<node_client_base> & txn, const alias<> & entry, detail::tag_change_reach & reach) {
            reach.named = tags;
            return run_attach<skip_tagged>(handle, txn, entry, tags, reach);
        });
}

} // namespace

yvo_error_t check_linkable_name(const alias<> & name)
{
    return name_text(slice{name.name}).find('\'') == std::string_view::npos ? yvo_e_ok
                                                                            : yvo_e_invalid_argument;
}

outcome attach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    return attach_in_own_transaction<false>(handle, {&entry, 1}, {tag});
}

outcome attach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return attach_tags(handle, {&entry, 1}, tags);
}

outcome attach_tags(node_client_base & handle, std::span<const alias<>> entries,
                    const std::vector<alias<>> & tags)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    if (tags.empty()) return outcome::done();
    return attach_in_own_transaction<true>(handle, entries, tags);
}

yvo_error_t attach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags)
{
    if (tags.empty()) return yvo_e_ok;
    detail::tag_change_reach reach;
    return run_attach<true>(handle, txn, entry, tags, reach);
}

yvo_error_t insert_tag_roots(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags)
{
    detail::tag_change_reach reach;
    return detail::insert_tag_roots(handle, txn, entry, tags, reach);
}

yvo_error_t detail::insert_tag_roots(node_client_base & handle, transaction<node_client_base> & txn,
                                     const alias<> & entry, const std::vector<alias<>> & tags,
                                     tag_change_reach & reach, auth::acl * deferred)
{
    if (const yvo_error_t refused = refuse_unlinkable(entry, tags); refused != yvo_e_ok) return refused;
    tag_batch batch{txn.token(), 2 * tags.size() + 1};
    if (const yvo_error_t error = add_entry_check(batch, entry); error != yvo_e_ok) return error;
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (const yvo_error_t error = add_root_and_acl_read(batch, tags[k], 2 * k + 1); error != yvo_e_ok)
            return error;
    insert_tag_roots_policy policy{handle.perf(), txn};
    return run_and_hand_down(handle, txn, batch, policy, entry, reach, deferred);
}

yvo_error_t detail::insert_tag_leafs(node_client_base & handle, transaction<node_client_base> & txn,
                                     const alias<> & entry, const std::vector<alias<>> & tags,
                                     tag_change_reach & reach)
{
    if (const yvo_error_t refused = refuse_unlinkable(entry, tags); refused != yvo_e_ok) return refused;
    tag_batch batch{txn.token(), tags.size()};
    std::vector<alias<>> links;
    links.reserve(tags.size());
    for (std::size_t k = 0; k < tags.size(); ++k) {
        links.push_back(compute_tag_link_alias(tags[k], entry));
        const protocol::tag::leaf_insert link{{}, detail::name_bytes(links.back().name)};
        if (const yvo_error_t error = batch.add(links.back().name, link, k); error != yvo_e_ok) return error;
    }
    insert_tag_leafs_policy policy{handle.perf(), txn};
    const yvo_error_t result = detail::run_tag_batch(handle, batch, policy);
    if (policy.may_stand) reach.links_may_stand = true;
    detail::note_late_nodes(policy, reach);
    return result;
}

yvo_error_t insert_tag_leafs(node_client_base & handle, transaction<node_client_base> & txn,
                             const alias<> & entry, const std::vector<alias<>> & tags)
{
    detail::tag_change_reach reach;
    return detail::insert_tag_leafs(handle, txn, entry, tags, reach);
}

} // namespace yvo::client
