#include "api/option_frame.hpp"
#include "client/handle/cluster_options.hpp"

#include <yvo/options.h>

using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_cluster_async_flush(yvo_handle_t handle, int enabled)
{
    return set_option(handle, "yvo_option_set_cluster_async_flush", [&](node_client_base & c) {
        return yvo::client::cluster_set_async_flush(c, enabled != 0);
    });
}

yvo_error_t yvo_option_get_cluster_async_flush(yvo_handle_t handle, int * enabled)
{
    return yvo::api::with_handle(handle, "yvo_option_get_cluster_async_flush", [&](node_client_base & c) {
        const auto out = yvo::api::validate_out_param(enabled, "enabled", 0);
        int on = 0;
        const yvo_error_t code = yvo::client::cluster_get_async_flush(c, on);
        if (code == yvo_e_ok) out.set(on != 0 ? 1 : 0);
        return code;
    });
}

yvo_error_t yvo_option_get_cluster_async_queue_length(yvo_handle_t handle, size_t * length)
{
    return yvo::api::with_handle(
        handle, "yvo_option_get_cluster_async_queue_length", [&](node_client_base & c) {
            const auto out = yvo::api::validate_out_param(length, "queue length", 0);
            std::size_t total = 0;
            const yvo_error_t code = yvo::client::cluster_get_async_queue_length(c, total);
            if (code == yvo_e_ok) out.set(total);
            return code;
        });
}

yvo_error_t yvo_option_cluster_enable_auto_compaction(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_cluster_enable_auto_compaction", [](node_client_base & c) {
        return yvo::client::cluster_set_auto_compactions(c, true);
    });
}

yvo_error_t yvo_option_cluster_disable_auto_compaction(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_cluster_disable_auto_compaction", [](node_client_base & c) {
        return yvo::client::cluster_set_auto_compactions(c, false);
    });
}

yvo_error_t yvo_option_cluster_tidy_memory(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_cluster_tidy_memory",
                      [](node_client_base & c) { return yvo::client::cluster_tidy_memory(c); });
}

} // extern "C"
