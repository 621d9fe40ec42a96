#include "query/executors/create.hpp"

#include "client/tables/column_descriptions.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/executors/outcome_words.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace yvo::query {

namespace {

std::string_view create_text_of(boost::asio::const_buffer bytes) noexcept
{
    std::string_view text{static_cast<const char *>(bytes.data()), bytes.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

bool create_is_reserved(std::string_view name) noexcept
{
    return !name.empty() && name.front() == '$';
}

// The definition checks made before anything is sent.
yvo_error_t check_table_definition(const create_request & request, error_trace & trace)
{
    if (request.table.name.empty()) return yvo_e_invalid_argument;
    if (request.columns.empty()) {
        trace.append_error(request.has_timestamp_column
                               ? "Cannot create table with only the $timestamp column."
                               : "Cannot create table without columns.");
        return yvo_e_invalid_argument;
    }
    if (create_is_reserved(request.table.name)) {
        trace.append_error("Got reserved table name '{}'.", request.table.name);
        return yvo_e_reserved_alias;
    }
    for (const kernel::column_description & column : request.columns) {
        for (const std::string_view name : {create_text_of(column.name), create_text_of(column.symtable)}) {
            if (!create_is_reserved(name)) continue;
            trace.append_error("Got reserved column '{}'.", name);
            return yvo_e_reserved_alias;
        }
        // A symbol table's name becomes part of entry names, where a dot
        // or a zero byte would change which entry is meant.
        const std::string_view symtable{static_cast<const char *>(column.symtable.data()),
                                        column.symtable.size()};
        if (symtable.find_first_of(std::string_view{".\0", 2}) != std::string_view::npos) {
            trace.append_error("Symbol table name '{}' must not hold '.' or a zero byte.",
                               create_text_of(column.symtable));
            return yvo_e_invalid_argument;
        }
    }
    return yvo_e_ok;
}

// Whether the creation may have been applied while the statement cannot
// tell: an answer lost or unreadable (the definition's own judgement, or the
// precommit's), after which the table may stand without its tags. A commit
// sent and not confirmed is decided, and says so itself.
bool creation_outcome_unknown(yvo_error_t code) noexcept
{
    return code == yvo_e_partial_failure || client::answer_unknown(code);
}

// "'a', 'b'": the tags the table does not carry (all of them when that
// cannot be read).
std::string missing_tags_text(client::node_client_base & client, const yvo::alias<> & table,
                              const std::vector<yvo::alias<>> & tags)
{
    std::string text;
    for (const auto & tag : tags) {
        if (client::has_tag(client, table, tag) == yvo_e_ok) continue;
        if (!text.empty()) text += ", ";
        text += fmt::format("'{}'", tag.name);
    }
    return text;
}

// "'a', 'b'": every tag the statement names.
std::string named_tags_text(const std::vector<yvo::alias<>> & tags)
{
    std::string text;
    for (const auto & tag : tags)
        text += fmt::format("{}'{}'", text.empty() ? "" : ", ", tag.name);
    return text;
}

} // namespace

yvo_error_t close_statement_transaction(client::transaction<client::node_client_base> & txn,
                                        yvo_error_t error, error_trace & trace)
{
    std::string note;
    const yvo_error_t code = client::finalize_changes(txn, error, note);
    if (!note.empty()) trace.append_error(note);
    return code;
}

yvo_error_t execute_create::execute()
{
    if (select == nullptr) return create_table(*request);
    // CREATE TABLE AS SELECT: the columns execute_select_schema derived,
    // "$timestamp" among them when the SELECT gives one.
    const std::vector<column_description> & derived = results.column_descriptions;
    auto columns = client::make_column_descriptions(derived, results.errors.messages);
    if (!columns) return columns.error();
    create_request definition;
    definition.if_not_exists = select->if_not_exists;
    definition.table = select->table;
    definition.shard_size = select->shard_size;
    definition.ttl = select->ttl;
    definition.tags = select->tags;
    definition.columns = std::move(*columns);
    definition.has_timestamp_column = std::ranges::any_of(derived, [](const column_description & column) {
        return column.name == client::timestamp_column_name;
    });
    definition.table_flags = kernel::ts_table_flag_plain;
    return create_table(definition);
}

yvo_error_t execute_create::create_table(const create_request & definition)
{
    if (const yvo_error_t code = check_table_definition(definition, results.errors); code != yvo_e_ok)
        return code;

    const std::chrono::milliseconds shard_size{definition.shard_size};
    const std::chrono::seconds ttl{definition.ttl};
    if (definition.tags.empty())
        return word_outcome(results.errors,
                            client::ts_create(client, definition.table, shard_size, ttl, definition.columns,
                                              definition.has_timestamp_column, definition.if_not_exists,
                                              definition.table_flags));

    client::transaction_token token;
    if (const yvo_error_t code = token.initialize(client, yvo::id{}, client::ring_mapping::cached,
                                                  client::uuid_generation::generate);
        client::is_failure(code))
        return code;
    const std::size_t messages_before = results.errors.messages.size();
    client::outcome created;
    yvo_error_t error = yvo_e_ok;
    {
        client::transaction<client::node_client_base> txn{client, std::move(token)};
        created = client::ts_create(txn, definition.table, shard_size, ttl, definition.columns,
                                    definition.has_timestamp_column, definition.if_not_exists,
                                    definition.table_flags);
        error = created.made() ? client::attach_tags(client, txn, definition.table, definition.tags)
                               : created.code;
        error = close_statement_transaction(txn, error, results.errors);
    }
    // A table that may have stood before the statement, or that holds another
    // definition, is not this statement's to finish: its tags are left
    // unattached.
    if (created.unknown() && created.state == client::asked_state::found) {
        results.errors.append_error("{} Its tags {} were not attached.", created.known,
                                    named_tags_text(definition.tags));
        return created.code;
    }
    if (created.unknown() && created.state == client::asked_state::other)
        return word_outcome(results.errors, created);
    if (!created.unknown() && !creation_outcome_unknown(error)) return error;
    return finish_unknown_creation(definition, error, created.unknown() ? created.known : std::string{},
                                   messages_before);
}

// The creation, or its transaction's precommit, ended without telling what
// the node did; the statement is judged by the state it asked for, as a
// creation without tags is. The table that stands as asked gets the tags it
// lacks attached (their own transaction; a tag it carries is passed over):
// made with its tags once, the statement succeeded. A table that is not
// there, or not as asked, leaves the failure as it was; a table left without
// some of its tags, or one that cannot be read, is a partial failure that
// names the tags that are, or may be, missing.
yvo_error_t execute_create::finish_unknown_creation(const create_request & definition, yvo_error_t error,
                                                    const std::string & creation_note,
                                                    std::size_t messages_before)
{
    const std::chrono::milliseconds shard_size{definition.shard_size};
    const auto state = client::read_created_table(client, definition.table, shard_size, definition.columns);
    if (state == client::created_table_state::absent || state == client::created_table_state::other) {
        results.errors.append_error(creation_note);
        return error;
    }
    const std::string all_tags = named_tags_text(definition.tags);
    results.errors.messages.resize(messages_before);
    if (state == client::created_table_state::unreadable) {
        results.errors.append_error(
            "{}{}Creating table '{}': the table may have been created without its tags {} ({}). Read it "
            "(SHOW "
            "TABLE {}, GET TAGS FROM {}) and attach the missing tags (ATTACH TAGS) rather than running the "
            "statement again.",
            creation_note, creation_note.empty() ? "" : "\n", definition.table.name, all_tags,
            client::error_string(error), definition.table.name, definition.table.name);
        return yvo_e_partial_failure;
    }
    const yvo_error_t attached = client::attach_tags(client, definition.table, definition.tags).code;
    if (attached == yvo_e_ok) {
        log::emit(
            log::level::info,
            "Creating table '{}' with its tags ended unknown ({}); the table stands as asked and carries "
            "its tags",
            definition.table.name, client::error_string(error));
        return yvo_e_ok;
    }
    results.errors.append_error(
        "Creating table '{}': the table was created; attaching its tags failed ({}), and it lacks tags {}. "
        "Attach them (ATTACH TAGS) rather than running the statement again.",
        definition.table.name, client::error_string(attached),
        missing_tags_text(client, definition.table, definition.tags));
    return yvo_e_partial_failure;
}

} // namespace yvo::query
