#include "query/executors/create.hpp"

#include "client/tables/column_descriptions.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tables/ts_create_tagged.hpp"
#include "errors/result_code.hpp"
#include "query/executors/outcome_words.hpp"
#include "records/entries/name_checks.hpp"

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
    check_created_names(request.table, request.columns, request.tags);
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

} // namespace

void check_created_column_name(std::string_view name)
{
    check_given_name(name, "column");
}

void check_created_names(const yvo::alias<> & table, std::span<const kernel::column_description> columns,
                         const alias_list & tags)
{
    check_new_entry_name(table.name, "table");
    for (const kernel::column_description & column : columns) {
        check_created_column_name(create_text_of(column.name));
        if (column.symtable.size() != 0) check_given_name(create_text_of(column.symtable), "symtable name");
    }
    for (const yvo::alias<> & tag : tags)
        check_new_entry_name(tag.name, "tag");
}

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

    return word_outcome(results.errors, client::ts_create_tagged(
                                            client, definition.table, shard_size, ttl, definition.columns,
                                            definition.has_timestamp_column, definition.if_not_exists,
                                            definition.table_flags, definition.tags));
}

} // namespace yvo::query
