#include "client/tags/tag_writes.hpp"

#include "client/entries/affix_count.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "client/tags/tag_queries.hpp"
#include "kernel/entry_type.hpp"
#include "kernel/error.hpp"
#include "network/client.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include "util/tag_names.hpp"

#include <tbb/queuing_mutex.h>

#include <algorithm>

namespace yvo::client {

namespace {

using kernel::entry_type;

// The places of one attach batch: 0 the entry's metadata read, then per tag
// k the root insert at 3k+1 and the link insert at 3k+3 (3k+2 is the tag's
// access list read, which this client does not send). A batch of roots only
// has the root insert of tag k at 2k+1 (its access read at 2k+2); a batch of
// links only has the link of tag k at k.
enum class attach_role : std::uint8_t
{
    entry_check,
    root_insert,
    access_read,
    link_insert,
};

enum class tag_batch_layout : std::uint8_t
{
    attach,
    roots_only,
    links_only,
};

attach_role role_at(tag_batch_layout layout, std::uint64_t position) noexcept
{
    if (layout == tag_batch_layout::links_only) return attach_role::link_insert;
    if (position == 0) return attach_role::entry_check;
    if (layout == tag_batch_layout::roots_only)
        return position % 2 == 1 ? attach_role::root_insert : attach_role::access_read;
    switch ((position - 1) % 3) {
    case 0:
        return attach_role::root_insert;
    case 1:
        return attach_role::access_read;
    default:
        return attach_role::link_insert;
    }
}

// Folds one node's replies: an existing root is kept, an existing link is
// passed over when `skip_tagged`; any other failure is the node's result
// (the last in batch order). Every modifying request that reached the node
// joins the commit set, failed ones too, so that a rollback reaches it.
template <bool skip_tagged> struct attach_tag_policy
{
    perf_tracker & tracker;
    transaction<node_client_base> & txn;
    tbb::queuing_mutex mutex{};
    tag_batch_layout layout = tag_batch_layout::attach;

    boost::system::error_code on_success(const aliased_batch & group,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &)
    {
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        boost::system::error_code result;
        for (std::size_t i = 0; i < replies.size() && i < group.size(); ++i) {
            const auto & reply = replies[i];
            const auto & request = group.requests[i];
            record_profile(tracker, reply.result);
            if (reply.result.error.failed()) {
                const auto role = role_at(layout, request.request_id);
                const auto & error = reply.result.error;
                if (role == attach_role::root_insert && error == kernel::make_error_code(kernel::error::already_exists))
                    continue;
                if (role == attach_role::access_read && error == kernel::make_error_code(kernel::error::not_found))
                    continue;
                if (skip_tagged && role == attach_role::link_insert &&
                    error == kernel::make_error_code(kernel::error::tag_already_set))
                    continue;
                result = error;
            }
            if ((request.payload.kind & protocol::payload_kind_outside_transaction) == 0)
                txn.queue_for_commit(request.target, group.aliases[i]);
        }
        return result;
    }
};

chord::carrier_type stamped(const transaction_token & token, chord::carrier_type type) noexcept
{
    return token.uuid == yvo::uuid{} ? type : type | chord::carrier_type::transactional;
}

// Builds the request of `message` for `name` at `position` into the batch.
template <typename Message>
yvo_error_t add_request(batch_token & batch, aliased_batch & ordered, const std::string & name,
                        const Message & message, std::uint64_t position, chord::carrier_type type)
{
    auto [error, request, owner] =
        make_carrier_request(compute_alias_id(name), message, chord::request_properties{}, position,
                             batch.transaction.uuid, stamped(batch.transaction, type));
    if (error) return map_error(error, yvo_e_origin_system_local);
    batch.buffers.push_back(std::move(owner));
    ordered.aliases.push_back(name);
    ordered.requests.push_back(std::move(request));
    return yvo_e_ok;
}

boost::asio::const_buffer name_bytes(const std::string & name) noexcept
{
    return name.empty() ? boost::asio::const_buffer{} : boost::asio::const_buffer{name.c_str(), name.size() + 1};
}

// The requests of `layout` for the entry and its tags, in one grouped run
// in the caller's transaction.
template <bool skip_tagged>
yvo_error_t run_tag_batch(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                          const std::vector<alias<>> & tags, tag_batch_layout layout)
{
    for (const auto & tag : tags)
        if (const yvo_error_t refused = check_linkable_name(tag); refused != yvo_e_ok) return refused;
    if (const yvo_error_t refused = check_linkable_name(entry); refused != yvo_e_ok) return refused;

    batch_token batch{txn.token()};
    aliased_batch ordered;
    ordered.reserve(2 * tags.size() + 1);
    std::vector<std::string> links;
    links.reserve(tags.size());
    if (layout != tag_batch_layout::links_only) {
        const protocol::common::get_metadata check{{}, name_bytes(entry.name)};
        if (const yvo_error_t error = add_request(batch, ordered, entry.name, check, 0, chord::carrier_type::tag_test))
            return error;
    }
    for (std::size_t k = 0; k < tags.size(); ++k) {
        if (layout != tag_batch_layout::links_only) {
            const std::uint64_t position = layout == tag_batch_layout::attach ? 3 * k + 1 : 2 * k + 1;
            const protocol::placeholder::put root{{}, name_bytes(tags[k].name),
                                                  static_cast<std::uint8_t>(entry_type::tag)};
            if (const yvo_error_t error =
                    add_request(batch, ordered, tags[k].name, root, position, chord::carrier_type::none))
                return error;
        }
        if (layout == tag_batch_layout::roots_only) continue;
        links.push_back(compute_tag_link_alias(tags[k], entry).name);
        const std::uint64_t position = layout == tag_batch_layout::attach ? 3 * k + 3 : k;
        const protocol::tag::leaf_insert link{{}, name_bytes(links.back())};
        if (const yvo_error_t error =
                add_request(batch, ordered, links.back(), link, position, chord::carrier_type::none))
            return error;
    }
    if (ordered.empty()) return yvo_e_ok;
    if (const auto error = queue_operations_grouped(ordered, batch, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    attach_tag_policy<skip_tagged> policy{handle.perf(), txn, {}, layout};
    return map_error(run_requests_grouped(handle, batch, policy), yvo_e_origin_system_local);
}

template <bool skip_tagged>
yvo_error_t run_attach(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                       const std::vector<alias<>> & tags)
{
    return run_tag_batch<skip_tagged>(handle, txn, entry, tags, tag_batch_layout::attach);
}

template <bool skip_tagged>
yvo_error_t attach_in_own_transaction(node_client_base & handle, const alias<> & entry,
                                      const std::vector<alias<>> & tags)
{
    transaction_token token;
    if (const yvo_error_t error = token.initialize(handle, entry.id, ring_mapping::cached, uuid_generation::generate);
        error != yvo_e_ok)
        return error;
    transaction<node_client_base> txn{handle, std::move(token)};
    return txn.finalize(run_attach<skip_tagged>(handle, txn, entry, tags));
}

// The link removals of the tags not wanted any more, in the transaction;
// a link already gone is passed over.
yvo_error_t remove_links(transaction<node_client_base> & txn, const alias<> & entry,
                         const std::vector<std::string> & tags)
{
    for (const auto & tag : tags) {
        const auto link = compute_tag_link_alias(make_alias(tag), entry);
        const protocol::common::remove removal{{}, name_bytes(link.name), static_cast<std::uint8_t>(entry_type::undefined)};
        perf_tracker & tracker = txn.handle().perf();
        const auto treat = [&tracker](const chord::chord_carrier_reply & reply, const shared_buffer &) {
            record_profile(tracker, reply.result);
            return reply.result.error.failed() ? map_error(reply.result.error, yvo_e_origin_system_remote) : yvo_e_ok;
        };
        const yvo_error_t removed = send_request_process_reply(txn, link, removal, treat);
        if (removed != yvo_e_ok && removed != yvo_e_alias_not_found) return removed;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t detach_all_tags(node_client_base & handle, const alias<> & entry)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const std::string suffix = tag_leaf_suffix(slice{entry.name});
    return affix_remove(handle, protocol::common::affix_kind::suffix,
                        boost::asio::const_buffer{suffix.c_str(), suffix.size() + 1});
}

yvo_error_t detach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    transaction_token token;
    if (const yvo_error_t error = token.initialize(handle, entry.id, ring_mapping::cached, uuid_generation::generate);
        error != yvo_e_ok)
        return error;
    transaction<node_client_base> txn{handle, std::move(token)};
    std::vector<std::string> names;
    names.reserve(tags.size());
    for (const auto & tag : tags)
        names.push_back(tag.name);
    return txn.finalize(remove_links(txn, entry, names));
}

yvo_error_t insert_tag_roots(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                             const std::vector<alias<>> & tags)
{
    return run_tag_batch<true>(handle, txn, entry, tags, tag_batch_layout::roots_only);
}

yvo_error_t insert_tag_leafs(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                             const std::vector<alias<>> & tags)
{
    return run_tag_batch<true>(handle, txn, entry, tags, tag_batch_layout::links_only);
}

namespace {

yvo_error_t set_tags_impl(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                          const std::vector<alias<>> & tags)
{
    std::vector<std::string> current;
    if (const yvo_error_t error = get_tags_aliases(handle, txn, entry, current); error != yvo_e_ok) return error;
    std::vector<alias<>> wanted = tags;
    std::sort(wanted.begin(), wanted.end(), [](const alias<> & a, const alias<> & b) { return a.name < b.name; });
    std::sort(current.begin(), current.end());
    std::vector<alias<>> to_attach;
    std::vector<std::string> to_detach;
    std::size_t w = 0;
    std::size_t c = 0;
    while (w < wanted.size() && c < current.size()) {
        if (wanted[w].name == current[c]) {
            ++w;
            ++c;
        } else if (wanted[w].name < current[c]) {
            to_attach.push_back(wanted[w++]);
        } else {
            to_detach.push_back(current[c++]);
        }
    }
    to_attach.insert(to_attach.end(), wanted.begin() + static_cast<std::ptrdiff_t>(w), wanted.end());
    to_detach.insert(to_detach.end(), current.begin() + static_cast<std::ptrdiff_t>(c), current.end());
    if (const yvo_error_t error = insert_tag_roots(handle, txn, entry, to_attach); error != yvo_e_ok) return error;
    if (const yvo_error_t error = insert_tag_leafs(handle, txn, entry, to_attach); error != yvo_e_ok) return error;
    return remove_links(txn, entry, to_detach);
}

yvo_error_t set_tags_with(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags,
                          uuid_generation generation)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (tags.empty()) return detach_all_tags(handle, entry);
    transaction_token token;
    if (const yvo_error_t error = token.initialize(handle, entry.id, ring_mapping::cached, generation);
        error != yvo_e_ok)
        return error;
    transaction<node_client_base> txn{handle, std::move(token)};
    return txn.finalize(set_tags_impl(handle, txn, entry, tags));
}

} // namespace

yvo_error_t set_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return set_tags_with(handle, entry, tags, uuid_generation::generate);
}

yvo_error_t set_tags_fast(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return set_tags_with(handle, entry, tags, uuid_generation::none);
}

yvo_error_t check_linkable_name(const alias<> & name)
{
    return name_text(slice{name.name}).find('\'') == std::string_view::npos ? yvo_e_ok : yvo_e_invalid_argument;
}

yvo_error_t attach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    return attach_in_own_transaction<false>(handle, entry, {tag});
}

yvo_error_t attach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (tags.empty()) return yvo_e_ok;
    return attach_in_own_transaction<true>(handle, entry, tags);
}

yvo_error_t attach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags)
{
    if (tags.empty()) return yvo_e_ok;
    return run_attach<true>(handle, txn, entry, tags);
}

yvo_error_t detach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const auto link = compute_tag_link_alias(tag, entry);
    const protocol::common::remove removal{{}, name_bytes(link.name), static_cast<std::uint8_t>(entry_type::tag_leaf)};
    const yvo_error_t removed = send_request_process_reply(handle, link.id, removal,
                                                           treatment::status_only{handle.perf()},
                                                           chord::carrier_type::tag_test);
    if (removed != yvo_e_alias_not_found) return removed;
    return detail::missing_link_error(handle, entry, tag);
}

} // namespace yvo::client
