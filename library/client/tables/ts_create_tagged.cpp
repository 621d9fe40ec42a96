#include "client/tables/ts_create_tagged.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/creation_rolled_back.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace yvo::client {

namespace {

// "'a', 'b'": every tag named.
std::string named_tags_text(const std::vector<yvo::alias<>> & tags)
{
    std::string text;
    for (const auto & tag : tags)
        text += fmt::format("{}'{}'", text.empty() ? "" : ", ", tag.name);
    return text;
}

// "'a', 'b'": the tags the table does not carry (all of them when that
// cannot be read).
std::string missing_tags_text(node_client_base & handle, const yvo::alias<> & table,
                              const std::vector<yvo::alias<>> & tags)
{
    std::string text;
    for (const auto & tag : tags) {
        if (has_tag(handle, table, tag) == yvo_e_ok) continue;
        if (!text.empty()) text += ", ";
        text += fmt::format("'{}'", tag.name);
    }
    return text;
}

// The table may stand without its tags (`error`: what ended the statement;
// `note`: what is known before).
outcome may_lack_tags(const std::string & note, const yvo::alias<> & table,
                      const std::vector<yvo::alias<>> & tags, yvo_error_t error)
{
    return outcome::in_part(fmt::format(
        "{}{}Creating table '{}': the table may have been created without its tags {} ({}). Read it (SHOW "
        "TABLE {}, GET TAGS FROM {}) and attach the missing tags (ATTACH TAGS) rather than running the "
        "statement again.",
        note, note.empty() ? "" : "\n", table.name, named_tags_text(tags), error_string(error), table.name,
        table.name));
}

// Whether the creation may have been applied while the statement cannot
// tell: an answer lost or unreadable (the definition's own judgement, or the
// precommit's), after which the table may stand without its tags. A commit
// sent and not confirmed is decided, and says so itself.
bool creation_outcome_unknown(yvo_error_t code) noexcept
{
    return code == yvo_e_partial_failure || answer_unknown(code);
}

// The creation, or its transaction's precommit, ended without telling what
// the node did (`error`; `note`: what the creation knows of it); the
// statement is judged by the state it asked for, as a creation without tags
// is. The table that stands as asked gets the tags it lacks attached (their
// own transaction; a tag it carries is passed over), but for one that
// `may_have_stood_before`: a creation whose own answer was lost (without IF
// NOT EXISTS) cannot tell the table it finds from one that stood before the
// statement, so it neither claims that table as made nor tags it.
outcome judge_unknown_creation(node_client_base & handle, const yvo::alias<> & table,
                               std::chrono::milliseconds shard_size,
                               const std::vector<kernel::column_description> & columns,
                               const std::vector<yvo::alias<>> & tags, yvo_error_t error,
                               const std::string & note, bool may_have_stood_before)
{
    const auto state = read_created_table(handle, table, shard_size, columns);
    if (state == created_table_state::absent || state == created_table_state::other)
        return error == yvo_e_partial_failure ? outcome::may_have(note, error)
                                              : nothing_of_creation_stands(table, error, state, note);
    if (state == created_table_state::as_asked && may_have_stood_before)
        return outcome::may_have(fmt::format("{}{}Creating table '{}': {} Its tags {} were not attached.",
                                             note, note.empty() ? "" : "\n", table.name,
                                             found_table_of_definition, named_tags_text(tags)),
                                 yvo_e_partial_failure, asked_state::found);
    if (state == created_table_state::unreadable) return may_lack_tags(note, table, tags, error);
    const yvo_error_t attached = attach_tags(handle, table, tags).code;
    if (attached == yvo_e_ok) {
        log::emit(
            log::level::info,
            "Creating table '{}' with its tags ended unknown ({}); the table stands as asked and carries "
            "its tags",
            table.name, error_string(error));
        return outcome::done();
    }
    return outcome::in_part(fmt::format(
        "Creating table '{}': the table was created; attaching its tags failed ({}), and it lacks tags {}. "
        "Attach them (ATTACH TAGS) rather than running the statement again.",
        table.name, error_string(attached), missing_tags_text(handle, table, tags)));
}

// The node made the table, and a later step of the statement failed (its
// tags, or the transaction's end, whose rollback may not have reached the
// table's node): a failure says nothing was applied only once the table is
// read absent. A table that stands, or cannot be read, may be left without
// its tags.
outcome judge_failure_after_creation(node_client_base & handle, const yvo::alias<> & table,
                                     std::chrono::milliseconds shard_size,
                                     const std::vector<kernel::column_description> & columns,
                                     const std::vector<yvo::alias<>> & tags, yvo_error_t error)
{
    if (read_created_table(handle, table, shard_size, columns) == created_table_state::absent)
        return nothing_of_creation_stands(table, error, created_table_state::absent);
    return may_lack_tags({}, table, tags, error);
}

} // namespace

outcome ts_create_tagged(node_client_base & handle, const yvo::alias<> & table,
                         std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                         const std::vector<kernel::column_description> & columns, bool timestamp_first,
                         bool if_not_exists, std::uint64_t flags, const std::vector<yvo::alias<>> & tags)
{
    transaction_token token;
    if (const yvo_error_t code =
            token.initialize(handle, yvo::id{}, ring_mapping::cached, uuid_generation::generate);
        is_failure(code))
        return outcome_of(code);
    outcome created;
    yvo_error_t error = yvo_e_ok;
    std::string commit_note;
    {
        transaction<node_client_base> txn{handle, std::move(token)};
        created = ts_create(txn, table, shard_size, ttl, columns, timestamp_first, if_not_exists, flags);
        error = created.made() ? attach_tags(handle, txn, table, tags) : created.code;
        // Every rollback, after a failed step or a failed precommit, must be
        // confirmed: one still on its way takes the table with it when it
        // lands, after the table was read.
        error = finalize_standing_changes(txn, error, commit_note);
    }
    // A table that may have stood before the statement, or that holds another
    // definition, is not this statement's to finish: its tags are left
    // unattached.
    if (created.unknown() && created.state == asked_state::found)
        return outcome::may_have(
            fmt::format("{} Its tags {} were not attached.", created.known, named_tags_text(tags)),
            created.code, asked_state::found);
    if (created.unknown() && created.state == asked_state::other) return created;
    if (!created.unknown() && !creation_outcome_unknown(error)) {
        if (!commit_note.empty()) return outcome::may_have(std::move(commit_note), error);
        if (created.made() && is_failure(error))
            return judge_failure_after_creation(handle, table, shard_size, columns, tags, error);
        return outcome_of(error);
    }
    // A rollback some node has not confirmed may still be on its way: the
    // table its transaction made reads as it stands now, and goes when the
    // rollback lands. Nothing read before then tells the statement's
    // outcome.
    if (!commit_note.empty())
        return outcome::may_have(created.unknown() ? fmt::format("{}\n{}", created.known, commit_note)
                                                   : std::move(commit_note),
                                 error);
    return judge_unknown_creation(handle, table, shard_size, columns, tags, error,
                                  created.unknown() ? created.known : std::string{},
                                  created.unknown() && !if_not_exists);
}

} // namespace yvo::client
