#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "api/validators.hpp"
#include "client/admin/maintenance.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/ring/cluster_topology.hpp"
#include "client/tables/table_checks.hpp"
#include "errors/result_code.hpp"
#include "records/entries/entry_type_mapping.hpp"
#include "util/any_unique_ptr.hpp"

#include <yvo/entry_info.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace {

using yvo::client::node_client_base;

yvo_timespec_t flat_time(const yvo::timespec & time) noexcept
{
    return {time.tv_sec, time.tv_nsec};
}

// Clears the caller's record before anything can fail.
yvo_entry_metadata_t * cleared_metadata(yvo_entry_metadata_t * record)
{
    if (record == nullptr)
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                 "Got NULL {} output parameter", "entry metadata");
    *record = yvo_entry_metadata_t{};
    return record;
}

// Fills the record from what the node sent; the alias text is tracked under
// the record's address.
void fill_metadata(node_client_base & client, const yvo::kernel::entry_metadata & metadata,
                   yvo_entry_metadata_t & record)
{
    std::size_t length = metadata.alias.size();
    const auto * bytes = reinterpret_cast<const char *>(metadata.alias.data());
    if (length != 0 && bytes[length - 1] == '\0') --length;
    auto text = std::make_unique<std::string>(bytes == nullptr ? "" : std::string{bytes, length});
    const char * address = text->c_str();
    client.objects().track(&record, yvo::any_unique_ptr{std::move(text)}, "entry alias");
    record.alias.data = address;
    record.alias.length = length;
    record.type = yvo::client::map_entry_type(metadata.type);
    record.size = metadata.size;
    record.modification_time = flat_time(metadata.last_modification.time);
    record.expiry_time = flat_time(metadata.expiry.time);
}

void set_reference(yvo_entry_metadata_t & record, const yvo::id & id) noexcept
{
    record.reference.data[0] = id.w0;
    record.reference.data[1] = id.w1;
    record.reference.data[2] = id.w2;
    record.reference.data[3] = id.w3;
}

} // namespace

extern "C" {

yvo_error_t yvo_get_metadata(yvo_handle_t handle, const char * alias, yvo_entry_metadata_t * entry_metadata)
{
    return yvo::api::with_handle(handle, "yvo_get_metadata", [&](node_client_base & client) {
        yvo_entry_metadata_t * record = cleared_metadata(entry_metadata);
        const std::string_view text = yvo::api::validate_string(alias, "alias", yvo::api::max_alias_length);
        const auto [resolved, storage] =
            yvo::client::compute_ts_full_alias(client, yvo::make_alias(std::string{text}));
        if (yvo::client::is_failure(resolved) && resolved != yvo_e_alias_not_found) return resolved;
        yvo::kernel::entry_metadata metadata;
        const yvo_error_t read = yvo::client::get_metadata(client, storage, metadata, nullptr);
        if (yvo::client::is_failure(read)) return read;
        fill_metadata(client, metadata, *record);
        set_reference(*record, storage.id);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_get_metadata_by_id(yvo_handle_t handle, const yvo_id_t * reference,
                                   yvo_entry_metadata_t * entry_metadata)
{
    return yvo::api::with_handle(handle, "yvo_get_metadata_by_id", [&](node_client_base & client) {
        yvo_entry_metadata_t * record = cleared_metadata(entry_metadata);
        const yvo_id_t * given = yvo::api::validate_in_param(reference, "reference");
        const yvo::id id{given->data[0], given->data[1], given->data[2], given->data[3]};
        yvo::kernel::entry_metadata metadata;
        const yvo_error_t read = yvo::client::get_metadata_by_id(client, id, metadata);
        if (yvo::client::is_failure(read)) return read;
        fill_metadata(client, metadata, *record);
        set_reference(*record, id);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_get_type(yvo_handle_t handle, const char * alias, yvo_entry_type_t * entry_type)
{
    return yvo::api::with_handle(handle, "yvo_get_type", [&](node_client_base & client) {
        const auto out = yvo::api::validate_out_param(entry_type, "entry type", yvo_entry_uninitialized);
        const auto entry = yvo::api::checked_alias(alias);
        yvo::kernel::entry_metadata metadata;
        const yvo_error_t read = yvo::client::get_metadata(client, entry, metadata);
        if (yvo::client::is_failure(read)) return read;
        out.set(yvo::client::map_entry_type(metadata.type));
        return yvo_e_ok;
    });
}

yvo_error_t yvo_get_expiry_time(yvo_handle_t handle, const char * alias, int64_t * expiry_time)
{
    return yvo::api::with_handle(handle, "yvo_get_expiry_time", [&](node_client_base & client) {
        const auto out = yvo::api::validate_out_param(expiry_time, "expiry time", 0);
        const auto entry = yvo::api::checked_alias(alias);
        yvo::kernel::entry_metadata metadata;
        const yvo_error_t read = yvo::client::get_metadata(client, entry, metadata);
        if (yvo::client::is_failure(read)) return read;
        const yvo::timespec & expiry = metadata.expiry.time;
        // In unsigned arithmetic: a node's extreme value wraps instead of trapping.
        out.set(static_cast<int64_t>(static_cast<std::uint64_t>(expiry.tv_sec) * 1000u +
                                     static_cast<std::uint64_t>(expiry.tv_nsec / 1'000'000)));
        return yvo_e_ok;
    });
}

yvo_error_t yvo_get_location(yvo_handle_t handle, const char * alias, yvo_remote_node_t * location)
{
    return yvo::api::with_handle(handle, "yvo_get_location", [&](node_client_base & client) {
        if (location == nullptr)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                     "Got NULL {} output parameter", "location");
        yvo_remote_node_t * record = location;
        record->address = nullptr;
        record->port = 0;
        const auto entry = yvo::api::checked_alias(alias);
        return yvo::client::get_location(client, entry.id, *record);
    });
}

yvo_error_t yvo_expires_at(yvo_handle_t handle, const char * alias, int64_t expiry_time)
{
    return yvo::api::with_handle(handle, "yvo_expires_at", [&](node_client_base & client) {
        const auto entry = yvo::api::checked_alias(alias);
        yvo::timespec instant;
        if (expiry_time == -1) {
            instant = {0, -1};
        } else {
            instant.tv_sec = expiry_time / 1000;
            instant.tv_nsec = (expiry_time - instant.tv_sec * 1000) * 1'000'000;
        }
        return yvo::client::code_of(yvo::client::expires_at(client, entry, instant));
    });
}

yvo_error_t yvo_expires_from_now(yvo_handle_t handle, const char * alias, int64_t expiry_delta)
{
    return yvo::api::with_handle(handle, "yvo_expires_from_now", [&](node_client_base & client) {
        const auto entry = yvo::api::checked_alias(alias);
        return yvo::client::code_of(
            yvo::client::expires_from_now(client, entry, std::chrono::milliseconds{expiry_delta}));
    });
}

yvo_error_t yvo_trim_entry(yvo_handle_t handle, const char * alias, uint64_t * bytes_trimmed)
{
    return yvo::api::with_handle(handle, "yvo_trim_entry", [&](node_client_base & client) {
        const auto entry = yvo::api::checked_alias(alias);
        const auto out = yvo::api::validate_out_param(bytes_trimmed, "bytes trimmed", 0);
        std::uint64_t trimmed = 0;
        const yvo_error_t code = yvo::client::trim_entry(client, entry, trimmed);
        out.set(trimmed);
        return code;
    });
}

} // extern "C"
