#pragma once

// How a client handle answers "what is the schema of this table": from its
// schema cache while the entry lives, otherwise by asking the node that owns
// the table and caching the answer. Written over the handle's interface, so
// any handle that offers it gets the lookups:
//   bool valid();
//   bool ring_empty();                 (read under the ring's shared lock)
//   bool has_seed_endpoints();
//   yvo_error_t connect_to_seeds();
//   void drop_connections();           (both pools and the cached ring)
//   table_cache_storage & table_cache();
// plus what request_builder needs (properties, ring, perf, send_request,
// find_successor).

#include "client/readers/owned_schema.hpp"
#include "client/readers/table_cache_storage.hpp"
#include "client/readers/table_schema_types.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::client {

// A schema as a node sent it: its names point into `reply`, so both travel
// together until the cache has copied them.
struct table_info_reply
{
    yvo_error_t error = yvo_e_ok;
    shared_buffer reply;
    kernel::ts_root schema;
};

namespace detail {

// The schema request names the table with its terminating zero; an empty
// name is sent as no bytes. `name` must outlive the request.
protocol::ts::get_columns schema_request(const std::string & name) noexcept;

// The carrier reply's verdict: the node's failure (remote origin), an empty
// content (invalid reply), or the decoded record (local origin on failure).
table_info_reply decode_schema_reply(const protocol::result & result, shared_buffer data);

} // namespace detail

// Asks the table's owner for its schema, reaching the ring first when the
// handle knows none.
template <typename Handle> table_info_reply ts_request_table_info(Handle & handle, const yvo::alias<> & table)
{
    if (!handle.valid()) return {yvo_e_invalid_handle, {}, {}};
    if (handle.ring_empty()) {
        if (!handle.has_seed_endpoints()) return {yvo_e_not_connected, {}, {}};
        if (const yvo_error_t connected = handle.connect_to_seeds(); is_failure(connected))
            return {connected, {}, {}};
    }
    chord::chord_message reply;
    request_builder<Handle> builder{handle};
    auto exchange = builder.get_result(&Handle::find_successor, table.id, yvo::uuid{},
                                       chord::carrier_type::none, detail::schema_request(table.name), reply);
    if (exchange.error) return {map_error(exchange.error, yvo_e_origin_system_local), {}, {}};
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        // The node speaks something else than expected: start afresh.
        handle.drop_connections();
        return {analyze_unexpected_chord_reply(reply).error, {}, {}};
    }
    record_profile(handle.perf(), carried->result);
    return detail::decode_schema_reply(carried->result, std::move(exchange.data));
}

// The table's schema: a live cached one when `cached` is yes, otherwise
// fetched and cached. The copy shares nothing with the cache. Any failure
// leaves the cache as it was.
template <typename Handle>
std::pair<owned_schema, yvo_error_t> ts_get_table_info(Handle & handle, const yvo::alias<> & table,
                                                       read_from_cache cached)
{
    auto & cache = handle.table_cache();
    if (cached == read_from_cache::yes) {
        if (const auto hit = cache.get_table(table.id, true)) return {owned_schema{hit->schema}, yvo_e_ok};
    }
    auto fetched = ts_request_table_info(handle, table);
    // Any status but success (an informational one included) brought no
    // schema: nothing is cached.
    if (fetched.error != yvo_e_ok) return {owned_schema{}, fetched.error};
    const auto stored = cache.add_table(table.id, std::move(fetched.schema));
    return {owned_schema{stored->schema}, yvo_e_ok};
}

// One column of the table by its exact name, from the cached schema when
// there is a live one. An unknown name is `yvo_e_column_not_found` and does
// not refetch: the schema stays cached.
template <typename Handle>
column_lookup_result ts_get_column_info(Handle & handle, const yvo::alias<> & table, std::string_view column)
{
    auto & cache = handle.table_cache();
    auto entry = cache.get_table(table.id, true);
    if (!entry) {
        auto fetched = ts_request_table_info(handle, table);
        if (fetched.error != yvo_e_ok) return column_lookup_result::failed(fetched.error);
        entry = cache.add_table(table.id, std::move(fetched.schema));
    }
    const auto found = entry->columns.find(column);
    if (found == entry->columns.end()) return column_lookup_result::failed(yvo_e_column_not_found);
    const auto & info = found->second;
    return {info.type, info.index, info.symtable, entry->schema.ttl, entry->schema.shard_size, yvo_e_ok};
}

// After an operation that changes or removes the table.
template <typename Handle> yvo_error_t ts_remove_table_from_cache(Handle & handle, const yvo::alias<> & table)
{
    handle.table_cache().remove_table(table.id);
    return yvo_e_ok;
}

} // namespace yvo::client
