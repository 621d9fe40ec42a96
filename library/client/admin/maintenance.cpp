#include "client/admin/maintenance.hpp"

#include "client/admin/broadcast.hpp"
#include "client/admin/purge_outcome.hpp"
#include "client/readers/symbol_table_map.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/single_request.hpp"
#include "errors/error_string.hpp"
#include "log/emit.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include <mutex>

namespace yvo::client {

yvo_error_t purge_all(node_client_base & handle, std::chrono::milliseconds timeout)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    // A purge must reach every node there is: the ring is walked afresh.
    const auto [fetched, ring] = fetch_ring_map(handle, true);
    if (fetched != yvo_e_ok) return fetched;

    const auto budget = timeout.count();
    const auto stop = update_ranges_on_every_node(handle, ring, true, budget);
    const yvo_error_t stopped = first_failure(stop);
    std::vector<node_purge> purged;
    if (stopped != yvo_e_ok) {
        log::emit(log::level::error, "could not stop migration/replication: {}", error_string(stopped));
    } else {
        purged = purge_every_node(handle, ring, budget);
        // Whatever the nodes answered, what the handle remembers of stored
        // data may be gone.
        sym::symbol_tables(handle).clear_all();
        handle.table_cache().remove_all_tables();
    }
    const auto restart = update_ranges_on_every_node(handle, ring, false, budget);
    const yvo_error_t restarted = first_failure(restart);
    if (restarted != yvo_e_ok)
        log::emit(log::level::error, "could not restart migration/replication: {}", error_string(restarted));
    // A failed stop purged nothing, but the nodes that carried it out (or
    // may yet: a stop on its way comes after the restart) and did not
    // restart are named: a plain failure would tell that nothing changed.
    if (stopped != yvo_e_ok) return code_of(judge_failed_stop(stop, restart));
    // Once any node may have purged, the answer says so, the restart's
    // failure too: a plain failure would tell that nothing was erased.
    return code_of(judge_purge(purged, restart));
}

yvo_error_t purge_cache(node_client_base & handle, std::chrono::milliseconds timeout)
{
    return broadcast_to_cluster(handle, protocol::control::purge_cache{}, timeout.count());
}

yvo_error_t trim_all(node_client_base & handle, std::chrono::milliseconds pause,
                     std::chrono::milliseconds timeout)
{
    return broadcast_to_cluster(
        handle, protocol::control::trim_all{static_cast<std::uint64_t>(pause.count())}, timeout.count());
}

yvo_error_t trim_all_abort(node_client_base & handle)
{
    return broadcast_to_cluster(handle, protocol::control::background_trim_abort{},
                                handle_timeout_ms(handle));
}

yvo_error_t compact(node_client_base & handle, compact_options options, std::string_view column_family,
                    std::string_view key_prefix)
{
    protocol::control::compact message;
    message.options = static_cast<std::uint8_t>(options);
    message.column_family.assign(column_family);
    message.key_prefix.assign(key_prefix);
    return broadcast_to_cluster(handle, message, handle_timeout_ms(handle));
}

yvo_error_t compact_abort(node_client_base & handle)
{
    return broadcast_to_cluster(handle, protocol::control::compact_abort{}, handle_timeout_ms(handle));
}

yvo_error_t sync_with_master(node_client_base & handle)
{
    return broadcast_to_cluster(handle, protocol::control::sync_with_master{}, handle_timeout_ms(handle));
}

yvo_error_t trim_entry(node_client_base & handle, const alias<const char *> & entry,
                       std::uint64_t & bytes_trimmed)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    bytes_trimmed = 0;
    // The alias text without its terminating zero.
    protocol::common::trim_entry message;
    if (entry.name != nullptr) message.name = boost::asio::buffer(std::string_view{entry.name});
    const auto take_count = [&](const chord::chord_carrier_reply & carried, const auto &) -> yvo_error_t {
        record_profile(handle.perf(), carried.result);
        if (carried.result.error.failed()) return map_error(carried.result.error, yvo_e_origin_system_remote);
        bytes_trimmed = carried.result.value;
        return yvo_e_ok;
    };
    return send_request_process_reply(handle, entry.id, message, take_count,
                                      chord::carrier_type::operation_batch);
}

} // namespace yvo::client
