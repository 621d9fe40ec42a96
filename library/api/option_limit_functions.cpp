#include "api/option_frame.hpp"
#include "api/option_refusal.hpp"

#include <yvo/options.h>

using yvo::api::get_option;
using yvo::api::say_why_refused;
using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_client_max_in_buf_size(yvo_handle_t handle, size_t max_size)
{
    return set_option(handle, "yvo_option_set_client_max_in_buf_size", [&](node_client_base & c) {
        return say_why_refused(c.set_client_max_in_buf_size(max_size), yvo_e_invalid_argument,
                               "The client's input buffer must be at least 1500 bytes (got {}).", max_size);
    });
}

yvo_error_t yvo_option_get_client_max_in_buf_size(yvo_handle_t handle, size_t * max_size)
{
    return get_option(handle, "yvo_option_get_client_max_in_buf_size", max_size, "max size",
                      [](node_client_base & c) { return c.get_client_max_in_buf_size().second; });
}

yvo_error_t yvo_option_get_cluster_max_in_buf_size(yvo_handle_t handle, size_t * max_size)
{
    return get_option(handle, "yvo_option_get_cluster_max_in_buf_size", max_size, "max size",
                      [](node_client_base & c) { return c.cluster_max_in_buf_size(); });
}

yvo_error_t yvo_option_set_connection_per_address_soft_limit(yvo_handle_t handle, size_t max_count)
{
    return set_option(handle, "yvo_option_set_connection_per_address_soft_limit", [&](node_client_base & c) {
        return say_why_refused(c.set_connection_per_address_soft_limit(max_count), yvo_e_invalid_argument,
                               "The connections per address must be from 2 to 100000 (got {}).", max_count);
    });
}

yvo_error_t yvo_option_get_connection_per_address_soft_limit(yvo_handle_t handle, size_t * max_count)
{
    return get_option(handle, "yvo_option_get_connection_per_address_soft_limit", max_count, "max_count",
                      [](node_client_base & c) { return c.connection_per_address_soft_limit(); });
}

yvo_error_t yvo_option_set_client_max_parallelism(yvo_handle_t handle, size_t thread_count)
{
    return set_option(handle, "yvo_option_set_client_max_parallelism", [&](node_client_base & c) {
        // The code's own text ("not permitted in the current state") does not
        // say which state, nor what to do instead.
        return say_why_refused(c.set_client_max_parallelism(thread_count), yvo_e_operation_not_permitted,
                               "yvo_option_set_client_max_parallelism is taken only before yvo_connect: this "
                               "handle has connected, and its connections run on the threads the count sets; "
                               "set it on a handle before it connects");
    });
}

yvo_error_t yvo_option_get_client_max_parallelism(yvo_handle_t handle, size_t * thread_count)
{
    return get_option(handle, "yvo_option_get_client_max_parallelism", thread_count, "thread count",
                      [](node_client_base & c) { return c.client_max_parallelism(); });
}

yvo_error_t yvo_option_set_client_max_batch_load(yvo_handle_t handle, size_t shard_count)
{
    return set_option(handle, "yvo_option_set_client_max_batch_load",
                      [&](node_client_base & c) { c.set_client_max_batch_load(shard_count); });
}

yvo_error_t yvo_option_get_client_max_batch_load(yvo_handle_t handle, size_t * shard_count)
{
    return get_option(handle, "yvo_option_get_client_max_batch_load", shard_count, "shard count",
                      [](node_client_base & c) { return c.client_max_batch_load(); });
}

yvo_error_t yvo_option_enable_client_load_balancing(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_enable_client_load_balancing",
                      [](node_client_base & c) { c.set_client_load_balancing(true); });
}

yvo_error_t yvo_option_disable_client_load_balancing(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_disable_client_load_balancing",
                      [](node_client_base & c) { c.set_client_load_balancing(false); });
}

yvo_error_t yvo_option_get_client_load_balancing(yvo_handle_t handle, int * is_enabled)
{
    return get_option(handle, "yvo_option_get_client_load_balancing", is_enabled, "is_enabled",
                      [](node_client_base & c) { return c.client_load_balancing() ? 1 : 0; });
}

} // extern "C"
