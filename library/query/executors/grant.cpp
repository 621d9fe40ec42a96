#include "query/executors/grant.hpp"

#include "client/entries/acl_requests.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/refused_requests.hpp"
#include "client/requests/transaction.hpp"
#include "client/tags/carried_tag_grants.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace yvo::query {

namespace {

bool is_initialized(const client::transaction_token & token) noexcept
{
    return token.node.reference != yvo::id{} && token.uuid.time != yvo::timespec{} &&
           token.uuid.id != yvo::id{};
}

enum class acl_change : bool
{
    grant,
    revoke,
};

// "Granting privileges on 'visits' to 'alice': the request reached node
// 127.0.0.1:2836 (The operation timed out.); its answer was lost; sent again,
// it failed (...); the privileges may have been granted. ...": a statement
// that may have changed a list never answers a plain failure, which would
// say that nothing changed (for a REVOKE: that the right is still held).
std::string unknown_change_note(client::node_client_base & client, const std::string & target,
                                const std::string & user, acl_change change,
                                const client::acl_change_loss & loss)
{
    const bool grant = change == acl_change::grant;
    std::string subject = fmt::format("{} privileges on '{}' {} '{}'", grant ? "Granting" : "Revoking",
                                      target, grant ? "to" : "from", user);
    if (loss.entry != target) subject += fmt::format(", handed down to '{}'", loss.entry);
    const std::string may_have = fmt::format(
        "sent again, it failed ({}); the privileges may have been {}. Read the grants (SHOW GRANTS "
        "ON {}) before running the statement again",
        client::error_string(loss.second), grant ? "granted" : "revoked", loss.entry);
    return client::lost_answer_note(client, compute_alias_id(loss.entry), {std::move(subject), may_have},
                                    loss.first);
}

std::string changed_tag_subject(const std::string & tag, const std::string & user, acl_change change)
{
    return change == acl_change::grant
               ? fmt::format("Granting privileges on '{}' to '{}': the tag's list took them", tag, user)
               : fmt::format("Revoking privileges on '{}' from '{}': the tag's list lost them", tag, user);
}

// "Granting privileges on 'a' to 'carol': the tag's list took them, but
// handing them down to the entries it marks failed (...)": the tag's own
// change stood.
std::string failed_hand_down_note(const std::string & tag, const std::string & user, acl_change change,
                                  yvo_error_t code)
{
    return fmt::format(
        "{}, but handing the change down to the entries it marks failed ({}); some of them may "
        "{}. Read their grants (SHOW GRANTS) before running the statement again.",
        changed_tag_subject(tag, user, change), client::error_string(code),
        change == acl_change::grant ? "not inherit them" : "still inherit them");
}

// An entry the nodes did not check with the tag's change (linked beside the
// statement by another client, or one whose rights changed meanwhile)
// refused the hand-down and does not inherit what the tag now hands down.
std::string refused_hand_down_note(const std::string & tag, const std::string & user, acl_change change,
                                   const std::string & entry)
{
    return fmt::format(
        "{}, but entry '{}', which the tag marks, refused the change (changing what it inherits needs "
        "SET_ACL "
        "there), and what it inherits is not yet what its tags hand down; a change of its tags made beside "
        "the "
        "statement hands the tag's list down once it is done. Read the grants (SHOW GRANTS ON {}) before "
        "running the statement again.",
        changed_tag_subject(tag, user, change), entry, entry);
}

// A REVOKE on a tag reaches the entries it marks: whose set the change took
// is read from the tag's list before and after it (nothing changed: nothing
// the tag hands down went, and no entry loses anything).
yvo_error_t revoke_handed_down(client::node_client_base & client,
                               client::transaction<client::node_client_base> & reads, const alias<> & tag,
                               const std::string & user, const auth::acl * before, std::uint64_t revoked,
                               client::acl_change_loss & loss, std::vector<std::string> & refused)
{
    std::optional<auth::uid_t> holder;
    auth::acl after;
    if (before != nullptr && client::get_acl(client, tag, after) == yvo_e_ok) {
        const std::vector<auth::uid_t> changed = client::detail::changed_users(*before, after);
        if (changed.empty()) return yvo_e_ok;
        if (changed.size() == 1) holder = changed.front();
    }
    return client::revoke_on_tagged_entries(reads, tag, user, holder, revoked, loss, refused);
}

// A GRANT on a tag reaches the entries it marks, and through the tags among
// them the entries they mark; an entry whose link went while the grant was
// handed down keeps nothing of it.
yvo_error_t grant_handed_down(client::transaction<client::node_client_base> & reads, const alias<> & tag,
                              const std::string & user, std::uint64_t granted, client::acl_change_loss & loss,
                              std::vector<std::string> & refused)
{
    client::tagged_entries_reached reached;
    const yvo_error_t code =
        client::set_inherited_acl_on_tagged_entries(reads, tag, user, granted, 0, loss, &reached);
    refused = reached.refused;
    if (client::is_failure(code)) return code;
    return client::detail::settle_after_hand_down(reads.handle(), tag, reached, {user, granted, &loss});
}

yvo_error_t change_privileges(client::node_client_base & client, const privileges_request & request,
                              acl_change change, error_trace & trace)
{
    if (request.tables == nullptr || request.tables->empty() || request.grantees == nullptr ||
        request.grantees->empty())
        return yvo_e_invalid_argument;
    if (request.transaction == nullptr || !is_initialized(*request.transaction)) return yvo_e_internal_local;
    const std::uint64_t privileges = auth::bits(request.privileges);
    // Only the reads of the tag walks go through it; it is rolled back when
    // it goes, whatever happened.
    client::transaction<client::node_client_base> reads{client, *request.transaction};
    for (const auto & [entry, info] : *request.tables) {
        for (const std::string & user : *request.grantees) {
            // Read before a REVOKE, so that the change of the list says
            // whose set on a tag it took: the tagged entries then keep
            // what their other tags still hand that user. Unread, they lose
            // the statement's privileges as they are. A read the nodes
            // refuse (a user who may change no list there) is no reason of
            // the statement's: the change itself says what it lacks.
            auth::acl before;
            bool before_read = false;
            if (change == acl_change::revoke) {
                const client::refused_requests_scope unnamed{nullptr};
                before_read = client::get_acl(client, entry, before) == yvo_e_ok;
            }
            auth::set_acl_result result;
            const std::uint64_t granted = change == acl_change::grant ? privileges : 0;
            const std::uint64_t revoked = change == acl_change::grant ? 0 : privileges;
            client::acl_change_loss loss;
            const auto send = [&] {
                return client::set_acl(client, entry, result, 0, user, granted, revoked);
            };
            if (const yvo_error_t code = client::send_acl_change_judged(send, entry.name, loss);
                client::is_failure(code)) {
                if (code == yvo_e_alias_not_found)
                    trace.append_error("Could not find entry '{}'.", entry.name);
                if (code == yvo_e_partial_failure)
                    trace.append_error(unknown_change_note(client, entry.name, user, change, loss));
                return code;
            }
            if (result.entry_type != static_cast<std::uint8_t>(kernel::entry_type::tag)) continue;
            std::vector<std::string> refused;
            const yvo_error_t code =
                change == acl_change::grant
                    ? grant_handed_down(reads, entry, user, result.privileges, loss, refused)
                    : revoke_handed_down(client, reads, entry, user, before_read ? &before : nullptr, revoked,
                                         loss, refused);
            if (client::is_failure(code)) {
                if (code == yvo_e_alias_not_found) {
                    trace.append_error("Could not find an entry tagged '{}'.", entry.name);
                    return code;
                }
                // The tag's own list took the change: a plain failure would
                // say that nothing changed.
                trace.append_error(code == yvo_e_partial_failure
                                       ? unknown_change_note(client, entry.name, user, change, loss)
                                       : failed_hand_down_note(entry.name, user, change, code));
                return yvo_e_partial_failure;
            }
            if (const auto unsettled = client::detail::first_unsettled(client, refused)) {
                trace.append_error(refused_hand_down_note(entry.name, user, change, *unsettled));
                return yvo_e_partial_failure;
            }
        }
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t execute_grant::execute()
{
    return change_privileges(client, request, acl_change::grant, results.errors);
}

yvo_error_t execute_revoke::execute()
{
    return change_privileges(client, request, acl_change::revoke, results.errors);
}

} // namespace yvo::query
