#include "api/option_frame.hpp"
#include "errors/api_exception.hpp"

#include <yvo/options.h>

#include <string_view>

using yvo::api::get_option;
using yvo::api::set_option;
using yvo::client::node_client_base;

namespace {

// The bounds options.h states, said in the last error of a refused value.
constexpr int least_timeout_ms = 1000;

yvo_error_t refuse_timeout(yvo_error_t code, int timeout)
{
    if (code != yvo_e_invalid_argument) return code;
    throw yvo::api_exception(code, yvo::log::level::error, "The time-out must be at least {} ms (got {}).",
                             least_timeout_ms, timeout);
}

yvo_error_t refuse_wait(yvo_error_t code, std::string_view what, int wait, node_client_base & c)
{
    if (code != yvo_e_invalid_argument) return code;
    throw yvo::api_exception(code, yvo::log::level::error,
                             "The {} must be 0 or at least both {} ms and the time-out, {} ms (got {}).",
                             what, least_timeout_ms, c.get_timeout().second, wait);
}

} // namespace

extern "C" {

yvo_error_t yvo_option_set_timeout(yvo_handle_t handle, int timeout)
{
    return set_option(handle, "yvo_option_set_timeout",
                      [&](node_client_base & c) { return refuse_timeout(c.set_timeout(timeout), timeout); });
}

yvo_error_t yvo_option_get_timeout(yvo_handle_t handle, int * timeout)
{
    return get_option(handle, "yvo_option_get_timeout", timeout, "timeout",
                      [](node_client_base & c) { return c.get_timeout().second; });
}

yvo_error_t yvo_option_set_stabilization_max_wait(yvo_handle_t handle, int wait)
{
    return set_option(handle, "yvo_option_set_stabilization_max_wait", [&](node_client_base & c) {
        return refuse_wait(c.set_stabilization_max_wait(wait), "stabilization wait", wait, c);
    });
}

yvo_error_t yvo_option_get_stabilization_max_wait(yvo_handle_t handle, int * wait)
{
    return get_option(handle, "yvo_option_get_stabilization_max_wait", wait, "wait",
                      [](node_client_base & c) { return c.get_stabilization_max_wait().second; });
}

yvo_error_t yvo_option_set_transaction_max_wait(yvo_handle_t handle, int wait)
{
    return set_option(handle, "yvo_option_set_transaction_max_wait", [&](node_client_base & c) {
        return refuse_wait(c.set_transaction_max_wait(wait), "transaction wait", wait, c);
    });
}

yvo_error_t yvo_option_get_transaction_max_wait(yvo_handle_t handle, int * wait)
{
    return get_option(handle, "yvo_option_get_transaction_max_wait", wait, "wait",
                      [](node_client_base & c) { return c.get_transaction_max_wait().second; });
}

} // extern "C"
