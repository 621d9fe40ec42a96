#include "client/tags/table_buckets.hpp"

#include "client/entries/alias_search.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tables/ring_walk.hpp"
#include "client/tags/entry_removal.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace yvo::client {

namespace {

using protocol::common::affix_kind;

// Every match of the prefix on every node.
constexpr std::int64_t every_match = std::numeric_limits<std::int64_t>::max();

// The entries of the cluster whose names begin with `prefix`; none is no
// failure.
yvo_error_t list_with_prefix(node_client_base & handle, const std::string & prefix, aliases_list & out)
{
    const yvo_error_t code =
        affix_get(handle, affix_kind::prefix, {prefix.data(), prefix.size()}, every_match, out, false);
    return code == yvo_e_alias_not_found ? yvo_e_ok : code;
}

} // namespace

yvo_error_t find_bucket_prefix_sharers(node_client_base & handle, const alias<> & table, bool & shared)
{
    shared = false;
    // "<table>.bkt" and every name that begins with it; the tables among
    // them whose buckets begin as the table's.
    aliases_list found;
    if (const yvo_error_t code = list_with_prefix(handle, table.name + ".bkt", found); is_failure(code))
        return code;
    for (const auto & entry : found.entries()) {
        if (entry.type != kernel::entry_type::ts) continue;
        if (shares_ts_bucket_prefix(name_text(entry.alias.view()), table.name)) shared = true;
    }
    return yvo_e_ok;
}

yvo_error_t remove_own_buckets_by_name(node_client_base & handle, const alias<> & table)
{
    aliases_list found;
    const std::string prefix = compute_ts_bucket_prefix(slice{table.name}).name + ".";
    if (const yvo_error_t code = list_with_prefix(handle, prefix, found); is_failure(code)) return code;
    const alias<> marker = compute_ts_move_marker_alias(slice{table.name});
    const alias<> generation = compute_ts_move_generation_alias(slice{table.name});
    for (const auto & entry : found.entries()) {
        const std::string_view name = name_text(entry.alias.view());
        // The marker of an unfinished move of the buckets, and the
        // generation of its moves, go with them.
        if (name == marker.name || name == generation.name) {
            const alias<> & own = name == marker.name ? marker : generation;
            const auto removed = remove_entry(handle, own, kernel::entry_type::blob);
            if (is_failure(removed.code) && removed.code != yvo_e_alias_not_found) return removed.code;
            continue;
        }
        if (!is_ts_bucket_of(name, table.name)) continue;
        const alias<> bucket = make_alias(std::string{name});
        const protocol::ts::nuke_bucket message{name_bytes(table.name), name_bytes(bucket.name)};
        const yvo_error_t code =
            send_request_process_reply(handle, bucket.id, message, treatment::status_only{handle.perf()});
        if (is_failure(code) && code != yvo_e_alias_not_found) return code;
    }
    return yvo_e_ok;
}

} // namespace yvo::client
