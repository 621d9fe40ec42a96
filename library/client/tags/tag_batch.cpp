#include "client/tags/tag_batch.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/commit_note.hpp"
#include "client/tags/carried_tag_grants.hpp"
#include "client/tags/tag_writes.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "serialization/auth/acl_codec.hpp"

#include <fmt/format.h>

namespace yvo::client::detail {

outcome end_tag_transaction(transaction<node_client_base> & txn, yvo_error_t result)
{
    std::string note;
    const yvo_error_t code = finalize_standing_changes(txn, result, note);
    if (!note.empty()) return outcome::may_have(std::move(note), code);
    return outcome_of(code);
}

namespace {

// "'a'", "'a', 'b'".
std::string entry_names_text(std::span<const alias<>> entries)
{
    std::string out;
    for (const auto & entry : entries)
        out += fmt::format("{}'{}'", out.empty() ? "" : ", ", entry.name);
    return out;
}

std::string late_link_note(std::span<const alias<>> entries, const unconfirmed_commits & late,
                           yvo_error_t failure)
{
    return fmt::format("The tag change of {} failed ({}) and was rolled back, but {} did not answer its "
                       "link writes in time: {} may still carry them out after the rollback, so that part of "
                       "the change may stand. Read {} tags before making the call again.",
                       entry_names_text(entries), error_string(failure), unconfirmed_nodes_text(late),
                       late.size() == 1 ? "it" : "they", entries.size() == 1 ? "its" : "their");
}

} // namespace

outcome settled_after(node_client_base & handle, const alias<> & entry, outcome made, bool handed,
                      std::span<const alias<>> named)
{
    const yvo_error_t settled = settle_after_link_change(handle, entry, handed, named);
    if (!is_failure(settled)) return made;
    return outcome::in_part(fmt::format(
        "The tags of '{}' were changed, but the privileges it inherits, or those it hands down to "
        "the entries it marks when it is a tag, could not be made what its tags hand down ({}). "
        "Read their grants (SHOW GRANTS) and make the change again.",
        entry.name, error_string(settled)));
}

outcome end_tag_change(transaction<node_client_base> & txn, const alias<> & entry, yvo_error_t result,
                       const tag_change_reach & reach)
{
    return end_tag_change(txn, std::span<const alias<>>{&entry, 1}, result, reach);
}

outcome end_tag_change(transaction<node_client_base> & txn, std::span<const alias<>> entries,
                       yvo_error_t result, const tag_change_reach & reach)
{
    outcome ended = end_tag_transaction(txn, result);
    // Without a transaction identity nothing was rolled back: the links
    // stand as the nodes applied them.
    const bool without_identity = txn.token().uuid == yvo::uuid{};
    // A link write a node took too long to answer may reach it after the
    // rollback did, and stand: a confirmed rollback does not rule it out.
    if (ended.kind == outcome_kind::not_done && !reach.late_link_nodes.empty() && !without_identity)
        ended = outcome::may_have(late_link_note(entries, reach.late_link_nodes, ended.code),
                                  yvo_e_transaction_partial_failure);
    const bool links_settled = ended.kind == outcome_kind::not_done || without_identity;
    if (ended.made()) {
        for (const auto & entry : entries)
            if (ended =
                    settled_after(txn.handle(), entry, std::move(ended), reach.privileges_sent, reach.named);
                !ended.made())
                break;
        return ended;
    }
    // A privilege write that was refused wrote nothing.
    if (!reach.privileges_sent || reach.privileges_refused || !links_settled) return ended;
    for (const auto & entry : entries)
        if (const yvo_error_t settled = settle_inherited(txn.handle(), entry); is_failure(settled))
            log::emit(log::level::warning,
                      "the privileges entry {} inherits could not be made what its tags hand down after a "
                      "failed tag change: {}",
                      entry.name, error_string(settled));
    return ended;
}

void merge_acl_reply(const protocol::result & reply, auth::acl & into)
{
    serialization::read_view input{static_cast<const std::uint8_t *>(reply.content.data()),
                                   reply.content.size()};
    auth::acl read;
    if (const auto error = serialization::decode(input, read)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return;
    }
    into.merge(read);
}

} // namespace yvo::client::detail
