#include "query/prepare/list_columns.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/client_error.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/result_code.hpp"
#include "errors/serialization_error.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/prepare/retrieve_as_table.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/ts/get_columns.hpp"

#include <exception>
#include <string_view>

namespace yvo::query {

namespace {

std::string column_name(const boost::asio::const_buffer & name)
{
    const auto * first = static_cast<const char *>(name.data());
    std::size_t size = name.size();
    if (size != 0 && first[size - 1] == '\0') --size;
    return {first, size};
}

void add_columns(std::span<const kernel::column_mapping> mappings, ast::table_info & info)
{
    for (const auto & mapping : mappings) {
        kernel::column_info column{mapping.type, mapping.index, std::nullopt};
        if (mapping.type == kernel::column_type::symbol)
            column.symtable.emplace(static_cast<const char *>(mapping.symtable.data()),
                                    mapping.symtable.size());
        info.columns.try_emplace(column_name(mapping.name), std::move(column));
    }
}

// The statements that may read or keep an aggregated table as it is.
bool allows_aggregated(statement_kind kind) noexcept
{
    using enum statement_kind;
    return kind == select || kind == insert || kind == drop_table || kind == show_table ||
           kind == repair_table;
}

// The statements that reach the listing and may not take an aggregated
// table, in their own words.
std::string_view statement_words(statement_kind kind) noexcept
{
    using enum statement_kind;
    switch (kind) {
    case delete_rows:
        return "DELETE";
    case update:
        return "UPDATE";
    case trim_table:
        return "TRIM TABLE";
    case alter_table:
        return "ALTER TABLE";
    case analyze:
        return "ANALYZE";
    case import:
        return "IMPORT";
    default:
        return "this statement";
    }
}

bool is_lost_schema(const boost::system::error_code & code) noexcept
{
    return code == persistence::make_error_code(persistence::error::not_found);
}

bool is_missing_table(const boost::system::error_code & code) noexcept
{
    return is_lost_schema(code) || code == kernel::make_error_code(kernel::error::not_found);
}

// Whether the table of a failed reply is left without columns, the node's
// other replies still read.
bool left_out(missing_tables missing, const boost::system::error_code & code) noexcept
{
    switch (missing) {
    case missing_tables::refused:
        return false;
    case missing_tables::left_out:
        return is_missing_table(code);
    case missing_tables::lost_schemas_left_out:
        return is_lost_schema(code);
    }
    return false;
}

// A record that cannot hold what it says (a symbol column in a record of
// format 0) fails like any record that does not decode.
boost::system::error_code decode_schema(serialization::read_view content, kernel::ts_root & schema)
{
    try {
        return serialization::versioned_codec<kernel::ts_root>::decode(content, schema);
    } catch (const std::exception &) {
        return serialization::make_error_code(serialization::error::inconsistent_result);
    }
}

// The columns of a table made from entries, indexed in name order; the
// table counts as plain.
ast::table_info as_table_columns(const temporary_table & table)
{
    static constexpr kernel::column_type types[] = {kernel::column_type::int64, kernel::column_type::double_,
                                                    kernel::column_type::string, kernel::column_type::blob,
                                                    kernel::column_type::timestamp};
    ast::table_info info;
    kernel::ts_column_index index = 0;
    for (const auto & [name, column] : table.columns)
        info.columns.try_emplace(name, kernel::column_info{types[column.index()], index++, std::nullopt});
    info.flags = 1;
    return info;
}

} // namespace

ast::table_info make_table_info(const kernel::ts_root & schema, bool aggregated_columns)
{
    ast::table_info info;
    if (aggregated_columns && schema.aggregated) {
        std::vector<kernel::column_mapping> mappings;
        mappings.reserve(schema.aggregated->columns.size());
        for (const auto & column : schema.aggregated->columns)
            mappings.push_back(column.column);
        add_columns(mappings, info);
    } else {
        add_columns(schema.columns, info);
    }
    info.shard_size = static_cast<std::uint64_t>(schema.shard_size.count());
    info.ttl = static_cast<std::uint64_t>(schema.ttl.count());
    info.flags = schema.table_flags;
    return info;
}

void get_columns_batch_policy::append(std::string message)
{
    const std::lock_guard lock{trace_lock};
    prepared->errors.append_error(message);
}

void get_columns_batch_policy::refuse_aggregated(const yvo::alias<> & table)
{
    const std::lock_guard lock{trace_lock};
    prepared->errors.append_error("The requested operation is not supported on aggregated tables.");
    prepared->errors.append_error(
        "'{}' is an aggregated table, whose rows are what its window made of the "
        "rows inserted: SELECT, INSERT, DROP TABLE, SHOW TABLE and REPAIR TABLE take "
        "it, {} does not.",
        table.name, statement_words(prepared->statement_kind));
    said_why = true;
}

boost::system::error_code
get_columns_batch_policy::on_success(const client::aliased_batch &,
                                     const std::vector<chord::chord_carrier_reply> & replies,
                                     const shared_buffer &)
{
    for (const auto & reply : replies) {
        const auto table = message_tables->find(reply.request_id);
        if (table == message_tables->end()) {
            append(fmt::format("Could not match reply message id ({}) with a table.", reply.request_id));
            return kernel::make_error_code(kernel::error::internal_error);
        }
        const yvo::alias<> & alias = table->second;
        if (const auto & error = reply.result.error; error.failed()) {
            if (left_out(missing, error)) continue;
            if (is_missing_table(error)) {
                append(fmt::format("Could not find table '{}'.", alias.name));
                return error;
            }
            append(fmt::format("Could not list columns of table '{}'.", alias.name));
            return error;
        }

        kernel::ts_root schema;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = decode_schema(content, schema)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (schema.aggregated && !allows_aggregated(prepared->statement_kind)) {
            refuse_aggregated(alias);
            return client::make_error_code(client::error::operation_unsupported);
        }
        auto columns = make_table_info(schema, prepared->statement_kind == statement_kind::select);
        const std::lock_guard lock{tables_lock};
        tables->at(alias).table_columns = std::move(columns);
    }
    return {};
}

yvo_error_t list_columns::execute()
{
    if (skip_ || tables_.empty()) return yvo_e_ok;
    if (!is_complete(prepared_.token)) return yvo_e_internal_local;
    client::batch_token token{prepared_.token};
    if (const yvo_error_t code = init_batch(token); client::is_failure(code)) return code;
    // Only AS_TABLES sources: nothing to ask the nodes.
    if (token.groups.empty()) return yvo_e_ok;
    const yvo_error_t code = run_batch(token);
    return client::is_failure(code) ? code : yvo_e_ok;
}

yvo_error_t list_columns::init_batch(client::batch_token & token)
{
    const std::size_t count = tables_.size();
    token.groups.reserve(count);
    message_tables_.reserve(count);
    std::uint64_t message_id = 0;
    for (const auto & [key, table] : tables_) {
        if (key.name == reserved::table::as_tables.name) {
            // Its columns come from the entries themselves.
            auto read = retrieve_as_table(prepared_, client_);
            if (!read) return read.error();
            tables_.at(key).table_columns = as_table_columns(*read);
            prepared_.as_tables_data = std::move(*read);
            continue;
        }
        protocol::ts::get_columns message;
        if (!key.name.empty()) message.table = {key.name.data(), key.name.size() + 1};
        auto [error, request, owner] =
            client::make_carrier_request(key.id, message, chord::request_properties{}, message_id,
                                         token.transaction.uuid, chord::carrier_type::none);
        if (error) return client::map_error(error, yvo_e_origin_system_local);
        token.buffers.push_back(std::move(owner));
        if (const auto queued = client::queue_operation_grouped(key.name, request, token, count))
            return client::map_error(queued, yvo_e_origin_system_local);
        message_tables_.emplace(message_id, key);
        ++message_id;
    }
    return yvo_e_ok;
}

yvo_error_t list_columns::run_batch(client::batch_token & token)
{
    get_columns_batch_policy policy{&message_tables_, &tables_, {}, &prepared_, {}, missing_};
    if (const auto error = client::run_requests_grouped(client_, token, policy)) {
        if (!policy.said_why) prepared_.errors.append_error("Could not list table columns.");
        return client::map_error(error, yvo_e_origin_system_remote);
    }
    return yvo_e_ok;
}

} // namespace yvo::query
