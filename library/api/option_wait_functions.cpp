#include "api/option_frame.hpp"

#include <yvo/options.h>

using yvo::api::get_option;
using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_timeout(yvo_handle_t handle, int timeout)
{
    return set_option(handle, "yvo_option_set_timeout",
                      [&](node_client_base & c) { return c.set_timeout(timeout); });
}

yvo_error_t yvo_option_get_timeout(yvo_handle_t handle, int * timeout)
{
    return get_option(handle, "yvo_option_get_timeout", timeout, "timeout",
                      [](node_client_base & c) { return c.get_timeout().second; });
}

yvo_error_t yvo_option_set_stabilization_max_wait(yvo_handle_t handle, int wait)
{
    return set_option(handle, "yvo_option_set_stabilization_max_wait",
                      [&](node_client_base & c) { return c.set_stabilization_max_wait(wait); });
}

yvo_error_t yvo_option_get_stabilization_max_wait(yvo_handle_t handle, int * wait)
{
    return get_option(handle, "yvo_option_get_stabilization_max_wait", wait, "wait",
                      [](node_client_base & c) { return c.get_stabilization_max_wait().second; });
}

yvo_error_t yvo_option_set_transaction_max_wait(yvo_handle_t handle, int wait)
{
    return set_option(handle, "yvo_option_set_transaction_max_wait",
                      [&](node_client_base & c) { return c.set_transaction_max_wait(wait); });
}

yvo_error_t yvo_option_get_transaction_max_wait(yvo_handle_t handle, int * wait)
{
    return get_option(handle, "yvo_option_get_transaction_max_wait", wait, "wait",
                      [](node_client_base & c) { return c.get_transaction_max_wait().second; });
}

} // extern "C"
