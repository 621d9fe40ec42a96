// Taking tags off an entry: the links are removed (one at a time, in a
// transaction, or all by suffix) and the privileges the removed tags handed
// down are withdrawn from the entry, outside any transaction. Only a tag
// whose link is known to be gone contributes to the withdrawal, and what is
// withdrawn is the plain union of the tags' lists, less what the tags the
// entry still carries hand down (carried_tag_grants.hpp).
//
// A failed call leaves each link and the privileges it gave together, so
// that it can be made again: outside a transaction the tags' lists are read
// before any link goes, and a withdrawal that fails puts the removed links
// back (in a transaction, the rollback does).

#include "client/tags/tag_writes.hpp"

#include "client/entries/acl_requests.hpp"
#include "client/entries/affix_count.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tags/carried_tag_grants.hpp"
#include "client/tags/tag_batch.hpp"
#include "client/tags/tag_grants.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/error_string.hpp"
#include "errors/kernel_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "network/endpoint.hpp"
#include "records/entries/entry_type.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::client {

namespace {

using detail::tag_batch;
using detail::tag_policy_fields;
using kernel::entry_type;

// Per tag k, the link removal at 2k and the list read at 2k+1. A link or a
// list that is not there is passed over; a tag's list counts only when its
// link removal went through.
struct detach_rules : tag_policy_fields
{
    detach_rules(perf_tracker & performance, transaction<node_client_base> & operation, std::size_t tags)
        : tag_policy_fields{performance, operation}, tag_acls(tags), removed(tags, false)
    {
    }

    std::vector<auth::acl> tag_acls;
    std::vector<bool> removed;

    bool passes_over(std::uint64_t, const boost::system::error_code & error) const
    {
        return error == kernel::make_error_code(kernel::error::not_found) ||
               error == persistence::make_error_code(persistence::error::not_found);
    }

    void take(std::uint64_t position, const protocol::result & reply)
    {
        const std::uint64_t tag = position / 2;
        if (tag >= removed.size()) return;
        if (position % 2 == 0)
            removed[tag] = true;
        else
            detail::merge_acl_reply(reply, tag_acls[tag]);
    }

    // The union of the lists of the tags whose link is gone.
    auth::acl_withdrawal withdrawn() const
    {
        auth::acl_withdrawal merged;
        for (std::size_t tag = 0; tag < removed.size(); ++tag)
            if (removed[tag]) merged.add(tag_acls[tag]);
        return merged;
    }
};

using detach_tag_policy = detail::skip_batch_policy<detach_rules>;

// A tag the entry carries, and the list it handed down.
struct carried_tag
{
    std::string name;
    auth::acl list;
};

// Reads the list of every tag; a tag that no longer exists has an empty
// list. The first failure is returned.
yvo_error_t read_tag_lists(node_client_base & handle, const std::vector<std::string> & tags,
                           std::vector<carried_tag> & out)
{
    out.reserve(tags.size());
    for (const auto & tag : tags) {
        carried_tag & read = out.emplace_back(carried_tag{tag, {}});
        if (const yvo_error_t error = get_acl(handle, make_alias(tag), read.list); error != yvo_e_ok)
            return error;
    }
    return yvo_e_ok;
}

// Puts back the links of `tags` to the entry, outside any transaction.
void relink_tags(node_client_base & handle, const alias<> & entry, const std::vector<carried_tag> & tags)
{
    for (const auto & tag : tags)
        detail::put_link_back(handle, make_alias(tag.name), entry);
}

// Withdraws from the entry the union of the lists of `gone`, whose links
// were removed, less what the tags it still carries hand down; when that
// fails, the links are put back so that link and privileges stay together.
yvo_error_t withdraw_or_relink(node_client_base & handle, const alias<> & entry,
                               const std::vector<carried_tag> & gone)
{
    auth::acl_withdrawal withdrawn;
    std::vector<std::string> leaving;
    for (const auto & tag : gone) {
        withdrawn.add(tag.list);
        leaving.push_back(tag.name);
    }
    detail::tag_list_reads reads;
    const yvo_error_t result = detail::withdraw_keeping_carried(handle, entry, withdrawn, leaving, {}, reads);
    if (is_failure(result)) relink_tags(handle, entry, gone);
    return result;
}

// withdraw_or_relink; once it went through, the change stands and the entry
// is settled (detail::settled_after), naming none of the tags it still
// carries.
outcome settled_unless_failed(node_client_base & handle, const alias<> & entry,
                              const std::vector<carried_tag> & gone)
{
    if (const yvo_error_t withdrawn = withdraw_or_relink(handle, entry, gone); withdrawn != yvo_e_ok)
        return outcome_of(withdrawn);
    const bool handed = std::ranges::any_of(gone, [](const carried_tag & tag) { return !tag.list.empty(); });
    return detail::settled_after(handle, entry, outcome::done(), handed, {});
}

// Keeps of `listed` the tags whose link is no longer found; none, and
// false, when the links cannot be listed.
bool keep_unlinked(node_client_base & handle, const alias<> & entry, std::vector<carried_tag> & listed)
{
    std::vector<std::string> still;
    if (detail::linked_tags(handle, entry, still) != yvo_e_ok) {
        listed.clear();
        return false;
    }
    std::sort(still.begin(), still.end());
    std::erase_if(listed, [&still](const carried_tag & tag) {
        return std::binary_search(still.begin(), still.end(), tag.name);
    });
    return true;
}

// "'a', 'b'"; "none" for no tag.
std::string tag_names_text(const std::vector<std::string> & tags)
{
    if (tags.empty()) return "none";
    std::string out;
    for (const auto & tag : tags)
        out += fmt::format("{}'{}'", out.empty() ? "" : ", ", tag);
    return out;
}

// "node 127.0.0.1:2836 (The operation timed out.)", then the others.
std::string node_answers_text(const std::vector<affix_removal_report::node_answer> & answers)
{
    std::string out;
    for (const auto & answer : answers)
        out += fmt::format("{}node {} ({})", out.empty() ? "" : ", ",
                           boost::asio::ip::to_string(answer.node.endpoint), error_string(answer.code));
    return out;
}

// A removal of every link that failed somewhere: a node whose answer was
// lost may have taken its links off (may have), a node that refused kept
// its own while the others took theirs off (in part, when a link is known
// gone: `gone`, read back, holds those), and a refusal that took nothing
// off changed nothing.
outcome sweep_outcome(const alias<> & entry, const affix_removal_report & nodes, yvo_error_t removed,
                      const std::vector<carried_tag> & listed, const std::vector<carried_tag> * gone)
{
    const std::string subject = fmt::format("Taking every tag off '{}'", entry.name);
    constexpr const char * advice = "Read its tags before making the call again.";
    if (!nodes.unknown.empty())
        return outcome::may_have(
            fmt::format("{}: the removal of its tag links reached {}; {} lost: some or all "
                        "of its tags may have been taken off. {}",
                        subject, node_answers_text(nodes.unknown),
                        nodes.unknown.size() == 1 ? "its answer was" : "their answers were", advice));
    // No node removed anything: the failure is all there is to it.
    if (nodes.removed.empty()) return outcome_of(removed);
    if (gone == nullptr)
        return outcome::may_have(fmt::format("{}: {} refused to remove its tag links while the other nodes "
                                             "removed theirs, which cannot be listed again: some of its tags "
                                             "may have been taken off. {}",
                                             subject, node_answers_text(nodes.refused), advice));
    if (gone->empty()) return outcome_of(removed);
    std::vector<std::string> taken;
    std::vector<std::string> kept;
    for (const auto & tag : listed) {
        const bool off =
            std::ranges::any_of(*gone, [&](const carried_tag & g) { return g.name == tag.name; });
        (off ? taken : kept).push_back(tag.name);
    }
    return outcome::in_part(fmt::format(
        "{}: {} refused to remove its tag links while the other nodes removed "
        "theirs: {} {} taken off, {} {} still carried. {}",
        subject, node_answers_text(nodes.refused), tag_names_text(taken), taken.size() == 1 ? "was" : "were",
        tag_names_text(kept), kept.size() == 1 ? "is" : "are", advice));
}

} // namespace

outcome detach_tag(node_client_base & handle, const alias<> & entry, const alias<> & tag)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    // The list first: once the link is gone, a failed read could not be
    // made again and the privileges would stay for good.
    std::vector<carried_tag> read;
    if (const yvo_error_t error = read_tag_lists(handle, {tag.name}, read); error != yvo_e_ok)
        return outcome_of(error);
    const auto link = compute_tag_link_alias(tag, entry);
    const protocol::common::remove removal{
        {}, detail::name_bytes(link.name), static_cast<std::uint8_t>(entry_type::tag_leaf)};
    const yvo_error_t removed = send_request_process_reply(
        handle, link.id, removal, treatment::status_only{handle.perf()}, chord::carrier_type::tag_test);
    if (removed == yvo_e_ok) return settled_unless_failed(handle, entry, read);
    if (removed != yvo_e_alias_not_found)
        return judge_answer(
            handle, link.id,
            {fmt::format("Detaching tag '{}' from '{}'", tag.name, entry.name),
             "the tag may have been detached. Read the entry's tags before making the call again",
             "of the entry"},
            removed);
    return outcome_of(detail::missing_link_error(handle, entry, tag));
}

outcome detach_tags(node_client_base & handle, const alias<> & entry, const std::vector<alias<>> & tags)
{
    return detach_tags(handle, {&entry, 1}, tags);
}

outcome detach_tags(node_client_base & handle, std::span<const alias<>> entries,
                    const std::vector<alias<>> & tags)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    return detail::change_links_of_each(
        handle, entries,
        [&](transaction<node_client_base> & txn, const alias<> & entry, detail::tag_change_reach & reach) {
            return detail::detach_tags_beside(handle, txn, entry, tags, {}, &reach);
        });
}

yvo_error_t detach_tags(node_client_base & handle, transaction<node_client_base> & txn, const alias<> & entry,
                        const std::vector<alias<>> & tags)
{
    return detail::detach_tags_beside(handle, txn, entry, tags, {});
}

yvo_error_t detail::detach_tags_beside(node_client_base & handle, transaction<node_client_base> & txn,
                                       const alias<> & entry, const std::vector<alias<>> & tags,
                                       std::span<const alias<>> staying, tag_change_reach * reach,
                                       const auth::acl & handed_down)
{
    // One privilege write, once every link is changed: refused, it leaves
    // none made, and a rollback of the links leaves nothing to undo.
    const auto write_privileges = [&](const auth::acl_withdrawal & withdrawn,
                                      std::span<const std::string> leaving) {
        if (withdrawn.empty() && handed_down.empty()) return yvo_e_ok;
        if (reach != nullptr) reach->privileges_sent = true;
        // Sent through the transaction's handle: the write is not part of it.
        tag_list_reads reads;
        const yvo_error_t written =
            withdraw_keeping_carried(txn.handle(), entry, withdrawn, leaving, staying, reads, handed_down);
        if (reach != nullptr && is_failure(written) && !answer_unknown(written))
            reach->privileges_refused = true;
        return written;
    };
    if (tags.empty()) return write_privileges({}, {});
    tag_batch batch{txn.token(), 2 * tags.size()};
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const auto link = compute_tag_link_alias(tags[k], entry);
        const protocol::common::remove removal{
            {}, detail::name_bytes(link.name), static_cast<std::uint8_t>(entry_type::undefined)};
        if (const yvo_error_t error = batch.add(link.name, removal, 2 * k); error != yvo_e_ok) return error;
        if (const yvo_error_t error =
                batch.add(tags[k].name, make_get_acl_request(tags[k], 2 * k + 1, batch.token.transaction));
            error != yvo_e_ok)
            return error;
    }
    detach_tag_policy policy{handle.perf(), txn, tags.size()};
    const yvo_error_t result = detail::run_tag_batch(handle, batch, policy);
    if (reach != nullptr && policy.may_stand) reach->links_may_stand = true;
    if (reach != nullptr) detail::note_late_nodes(policy, *reach);
    if (result != yvo_e_ok) return result;
    std::vector<std::string> leaving;
    leaving.reserve(tags.size());
    for (const auto & tag : tags)
        leaving.push_back(tag.name);
    return write_privileges(policy.withdrawn(), leaving);
}

outcome detach_all_tags(node_client_base & handle, const alias<> & entry)
{
    if (!handle.valid()) return outcome::not_done(yvo_e_invalid_handle);
    const std::string suffix = tag_leaf_suffix(slice{entry.name});
    std::vector<std::string> names;
    if (!suffix.empty())
        if (const yvo_error_t listed = detail::linked_tags(handle, entry, names); listed != yvo_e_ok)
            return outcome_of(listed);
    std::vector<carried_tag> carried;
    if (const yvo_error_t read = read_tag_lists(handle, names, carried); read != yvo_e_ok)
        return outcome_of(read);
    // Every node holds links of the entry: the removal reaches them all, each
    // on its own, outside any transaction.
    affix_removal_report nodes;
    const yvo_error_t removed =
        affix_remove(handle, protocol::common::affix_kind::suffix,
                     boost::asio::const_buffer{suffix.c_str(), suffix.size() + 1}, nodes);
    if (removed == yvo_e_ok) return settled_unless_failed(handle, entry, carried);
    // What went stays gone: its privileges go with it, and the answer says
    // what is known.
    const std::vector<carried_tag> listed = carried;
    const bool read_back = keep_unlinked(handle, entry, carried);
    (void)withdraw_or_relink(handle, entry, carried);
    return sweep_outcome(entry, nodes, removed, listed, read_back ? &carried : nullptr);
}

} // namespace yvo::client
