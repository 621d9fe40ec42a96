#include "api/call_frame.hpp"
#include "api/validators.hpp"
#include "client/admin/maintenance.hpp"
#include "client/admin/progress.hpp"
#include "client/admin/users.hpp"
#include "client/ring/cluster_topology.hpp"
#include "errors/api_exception.hpp"

#include <yvo/admin.h>

#include <chrono>
#include <string_view>

namespace {

using yvo::client::node_client_base;

void require_strictly_positive(int value, std::string_view name)
{
    if (value < 1)
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                 "{} must be strictly positive", name);
}

// The three progress questions share their shape.
template <typename Operation>
yvo_error_t progress_call(yvo_handle_t handle, std::string_view name, uint64_t * run, Operation operation)
{
    return yvo::api::with_handle(handle, name, [&](node_client_base & client) {
        const auto out = yvo::api::validate_out_param(run, "run", 0);
        std::uint64_t total = 0;
        const yvo_error_t code = operation(client, total);
        // What the nodes that answered reported stays in the sum.
        out.set(total);
        return code;
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_purge_all(yvo_handle_t handle, int timeout)
{
    return yvo::api::with_handle(handle, "yvo_purge_all", [&](node_client_base & client) {
        require_strictly_positive(timeout, "timeout");
        return yvo::client::purge_all(client, std::chrono::milliseconds{timeout});
    });
}

yvo_error_t yvo_purge_cache(yvo_handle_t handle, int timeout)
{
    return yvo::api::with_handle(handle, "yvo_purge_cache", [&](node_client_base & client) {
        require_strictly_positive(timeout, "timeout");
        return yvo::client::purge_cache(client, std::chrono::milliseconds{timeout});
    });
}

yvo_error_t yvo_trim_all(yvo_handle_t handle, int pause, int timeout)
{
    return yvo::api::with_handle(handle, "yvo_trim_all", [&](node_client_base & client) {
        if (pause < 0)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "{} must be positive",
                                     "pause");
        require_strictly_positive(timeout, "timeout");
        return yvo::client::trim_all(client, std::chrono::milliseconds{pause},
                                     std::chrono::milliseconds{timeout});
    });
}

yvo_error_t yvo_abort_trim_all(yvo_handle_t handle)
{
    return yvo::api::with_handle(handle, "yvo_abort_trim_all", [](node_client_base & client) {
        return yvo::client::trim_all_abort(client);
    });
}

yvo_error_t yvo_cluster_compact(yvo_handle_t handle, const yvo_compact_params_t * options)
{
    return yvo::api::with_handle(handle, "yvo_cluster_compact", [&](node_client_base & client) {
        using yvo::client::compact_options;
        if (options == nullptr) return yvo::client::compact(client, compact_options::full, {}, {});
        const auto kind = static_cast<std::uint32_t>(options->option);
        if (kind > 3)
            throw yvo::api_exception(
                yvo_e_invalid_argument, yvo::log::level::error,
                "{} must be yvo_compact_full, yvo_compact_piecewise, yvo_compact_cf, or yvo_compact_prefix",
                "options");
        std::string_view column_family;
        std::string_view key_prefix;
        if (kind == yvo_compact_cf)
            column_family =
                yvo::api::validate_string(options->text, "column_family", yvo::api::max_alias_length);
        if (kind == yvo_compact_prefix)
            key_prefix = yvo::api::validate_string(options->text, "key_prefix", yvo::api::max_alias_length);
        return yvo::client::compact(client, static_cast<compact_options>(kind), column_family, key_prefix);
    });
}

yvo_error_t yvo_cluster_abort_compact(yvo_handle_t handle)
{
    return yvo::api::with_handle(handle, "yvo_cluster_abort_compact", [](node_client_base & client) {
        return yvo::client::compact_abort(client);
    });
}

yvo_error_t yvo_cluster_sync_with_master(yvo_handle_t handle)
{
    return yvo::api::with_handle(handle, "yvo_cluster_sync_with_master", [](node_client_base & client) {
        return yvo::client::sync_with_master(client);
    });
}

yvo_error_t yvo_cluster_reload_user_config(yvo_handle_t handle)
{
    return yvo::api::with_handle(handle, "yvo_cluster_reload_user_config", [](node_client_base & client) {
        return yvo::client::reload_user_config(client);
    });
}

yvo_error_t yvo_trim_all_progress(yvo_handle_t handle, uint64_t * run)
{
    return progress_call(handle, "yvo_trim_all_progress", run, yvo::client::trim_all_progress);
}

yvo_error_t yvo_cluster_get_compact_progress(yvo_handle_t handle, uint64_t * run)
{
    return progress_call(handle, "yvo_cluster_get_compact_progress", run, yvo::client::compact_progress);
}

yvo_error_t yvo_cluster_get_sync_with_master_progress(yvo_handle_t handle, uint64_t * run)
{
    return progress_call(handle, "yvo_cluster_get_sync_with_master_progress", run,
                         yvo::client::sync_with_master_progress);
}

yvo_error_t yvo_wait_for_stabilization(yvo_handle_t handle, int timeout)
{
    return yvo::api::with_handle(handle, "yvo_wait_for_stabilization", [&](node_client_base & client) {
        require_strictly_positive(timeout, "timeout");
        return yvo::client::wait_for_stabilization(client, timeout);
    });
}

} // extern "C"
