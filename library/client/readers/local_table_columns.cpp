// The local table reader's life and its column selection, checked against
// the schema that the table's node sends.

#include "client/readers/local_table.hpp"
#include "client/readers/schema_name_text.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/table_schema_lookup.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "records/tables/column_type.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace yvo::client {

namespace {

// The length of a caller's name counting its terminating zero, scanning at
// most the longest name allowed and one byte more; 0 for a null name.
std::size_t name_length(const char * name) noexcept
{
    return name == nullptr ? 0 : strnlen(name, max_alias_length + 1) + 1;
}

} // namespace

local_table::local_table(node_client_base & handle, yvo::alias<> table)
    : client_{&handle}, alias_{std::move(table)}, table_id_{alias_.id}
{
    interned_strings_.max_load_factor(1.0f);
}

local_table::~local_table()
{
    validity = dead_object;
}

yvo_error_t local_table::set_columns(std::span<const yvo_ts_column_info_t> infos, std::string * refusal)
{
    // The reason goes with the code when the caller wants it.
    const auto refuse = [refusal]<typename... Args>(yvo_error_t code, fmt::format_string<Args...> text,
                                                    Args &&... arguments) {
        if (refusal != nullptr) *refusal = fmt::format(text, std::forward<Args>(arguments)...);
        return code;
    };
    std::vector<kernel::column_mapping> selected;
    selected.reserve(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const auto & info = infos[i];
        const std::size_t length = name_length(info.name);
        if (length <= 1) return refuse(yvo_e_invalid_argument, "Got empty name in columns info[{}]", i);
        if (length > max_alias_length + 1)
            return refuse(yvo_e_alias_too_long, "Got too big name in columns info[{}] (max {} characters)", i,
                          max_alias_length);
        if (info.name[0] == '.' && info.name[1] == '.')
            return refuse(yvo_e_reserved_alias, "Got reserved name in columns info[{}] ('{}')", i, info.name);
        selected.push_back({{info.name, length}, static_cast<kernel::column_type>(info.type & 0xFF), 0, {}});
    }
    columns_ = std::move(selected);

    auto fetched = ts_request_table_info(*client_, alias_);
    if (fetched.error != yvo_e_ok) return fetched.error;
    const auto & schema = fetched.schema;
    shard_size_ = schema.shard_size.count();
    table_flags_ = schema.table_flags;
    ttl_ = schema.ttl.count();

    // Exact names in a strict weak order: "px" never answers for "pxy".
    std::vector<const kernel::column_mapping *> records;
    records.reserve(schema.columns.size());
    for (const auto & record : schema.columns)
        records.push_back(&record);
    auto before = [](const kernel::column_mapping * a, std::string_view b) {
        return schema_name_text(a->name) < b;
    };
    std::ranges::sort(records, {},
                      [](const kernel::column_mapping * r) { return schema_name_text(r->name); });

    for (std::size_t i = 0; i < columns_.size(); ++i) {
        auto & mapping = columns_[i];
        const std::string_view wanted = schema_name_text(mapping.name);
        const auto found = std::lower_bound(records.begin(), records.end(), wanted, before);
        if (found == records.end() || schema_name_text((*found)->name) != wanted)
            return refuse(yvo_e_column_not_found,
                          "Column not found in columns info[{}] ('{}'): table '{}' has no such column", i,
                          wanted, alias_.name);
        if ((*found)->type != mapping.type)
            return refuse(
                yvo_e_incompatible_type,
                "Column type mismatch in columns info[{}] ('{}') of table '{}': expected {}, but got {}", i,
                wanted, alias_.name, kernel::column_type_name((*found)->type),
                kernel::column_type_name(mapping.type));
        mapping.index = (*found)->index;
        // The reader keeps its own copies: the caller's names and the reply
        // go away after this call.
        const auto & name = *interned_strings_.emplace(wanted).first;
        mapping.name = {name.c_str(), name.size() + 1};
        const auto & symtable = *interned_strings_.emplace(schema_name_text((*found)->symtable)).first;
        mapping.symtable = symtable.empty() ? boost::asio::const_buffer{}
                                            : boost::asio::const_buffer{symtable.data(), symtable.size()};
    }
    bound_definition_ = owned_schema{schema};
    touched_columns_.resize(columns_.size());
    return yvo_e_ok;
}

std::optional<yvo_error_t> local_table::judge_read(yvo_error_t code)
{
    if (!read_may_owe_to_binding(code)) return code;
    auto [now, error] = definition_.definition(*client_, alias_);
    // The table gone is the answer; a definition that cannot be read
    // judges nothing, and the read's own answer stands.
    if (error == yvo_e_alias_not_found) return error;
    if (is_failure(error)) return code;
    std::vector<read_column> bound;
    bound.reserve(columns_.size());
    for (const auto & column : columns_)
        bound.push_back(
            {schema_name_text(column.name), column.index, column.type, schema_name_text(column.symtable)});
    const auto judged = judge_bound_columns(bound, bound_definition_.root(), now.root());
    if (judged.refusal) throw reader_definition_changed(alias_.name, *judged.refusal);
    if (!judged.moved) {
        // Renames and added columns leave every bound column where it was.
        bound_definition_ = std::move(now);
        return code;
    }
    // A stream that handed out rows of the columns as they were bound reads
    // no others under their names.
    if (stream_started_)
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (const auto change = fate_text(bound[i], judged.fates[i]))
                throw reader_definition_changed(alias_.name, *change);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const auto & moved = judged.fates[i].now;
        auto & column = columns_[i];
        column.index = moved.index;
        const auto & symtable = *interned_strings_.emplace(moved.symtable).first;
        column.symtable = symtable.empty() ? boost::asio::const_buffer{}
                                           : boost::asio::const_buffer{symtable.data(), symtable.size()};
    }
    bound_definition_ = std::move(now);
    log::emit(log::level::info,
              "read of table '{}': its columns were numbered anew since the reader was made; reading them "
              "again by name",
              alias_.name);
    return std::nullopt;
}

bool local_table::touch_column(std::size_t column)
{
    const bool was = touched_columns_.test(column);
    touched_columns_.set(column);
    return was;
}

bool local_table::is_column_touched(std::size_t column) const
{
    return touched_columns_.test(column);
}

void local_table::untouch_all_columns()
{
    touched_columns_.reset();
}

yvo_error_t local_table::copy(boost::asio::const_buffer & bytes)
{
    if (bytes.size() == 0) {
        bytes = {};
        return yvo_e_ok;
    }
    auto owned = std::make_shared<yvo::buffer>(bytes.size());
    std::memcpy(owned->data(), bytes.data(), bytes.size());
    bytes = {owned->data(), owned->size()};
    buffers_.push_back(std::move(owned));
    return yvo_e_ok;
}

yvo_error_t ts_local_table_init(node_client_base & handle, const yvo::alias<> & table,
                                std::span<const yvo_ts_column_info_t> columns,
                                yvo_local_table_internal *& out)
{
    auto created = std::make_unique<local_table>(handle, table);
    std::string refusal;
    if (const auto code = created->set_columns(columns, &refusal); is_failure(code)) {
        if (refusal.empty()) return code;
        throw api_exception(code, log::level::error, "{}", refusal);
    }
    local_table * address = created.get();
    handle.objects().track(address, any_unique_ptr{std::move(created)}, "local table");
    out = address;
    return yvo_e_ok;
}

} // namespace yvo::client
