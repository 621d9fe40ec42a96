#include "api/call_frame.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/handle/uri.hpp"
#include "client/node_admin/node_calls.hpp"
#include "errors/map_error.hpp"

#include <yvo/node.h>

#include <cstddef>
#include <string_view>

namespace {

using yvo::client::node_client_base;

constexpr std::size_t max_node_uri_length = 1000;
constexpr std::size_t max_stop_reason_length = 2000;

// The node named by `uri`: checked, then parsed. A text that names no node
// gives its code with the input origin and the node is not contacted.
template <typename Call> yvo_error_t with_node_endpoint(const char * uri, Call && call)
{
    const std::string_view text = yvo::api::validate_string(uri, "uri", max_node_uri_length);
    const auto [endpoint, error] = yvo::client::parse_single_uri(text);
    if (error.failed()) return yvo::client::map_error(error, yvo_e_origin_input);
    return call(endpoint);
}

// The three document calls: outputs reset first, then the node.
template <typename Operation>
yvo_error_t document_call(yvo_handle_t handle, std::string_view name, const char * uri, const char ** content,
                          size_t * content_length, Operation operation)
{
    return yvo::api::with_handle_stabilized(handle, name, [&](node_client_base & client) {
        yvo::api::validate_out_param(content, "content", nullptr);
        yvo::api::validate_out_param(content_length, "content length", 0);
        return with_node_endpoint(
            uri, [&](const auto & endpoint) { return operation(client, endpoint, content, content_length); });
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_node_status(yvo_handle_t handle, const char * uri, const char ** content,
                            size_t * content_length)
{
    return document_call(handle, "yvo_node_status", uri, content, content_length, yvo::client::node_status);
}

yvo_error_t yvo_node_config(yvo_handle_t handle, const char * uri, const char ** content,
                            size_t * content_length)
{
    return document_call(handle, "yvo_node_config", uri, content, content_length, yvo::client::node_config);
}

yvo_error_t yvo_node_topology(yvo_handle_t handle, const char * uri, const char ** content,
                              size_t * content_length)
{
    return document_call(handle, "yvo_node_topology", uri, content, content_length,
                         yvo::client::node_topology);
}

yvo_error_t yvo_node_stop(yvo_handle_t handle, const char * uri, const char * reason)
{
    // A stop or an interrupt whose answer was lost may have been carried
    // out: neither runs again on its own.
    return yvo::api::with_handle_stabilized(
        handle, "yvo_node_stop",
        [&](node_client_base & client) {
            yvo::api::validate_string(uri, "uri", max_node_uri_length);
            const std::string_view text = yvo::api::validate_string(reason, "reason", max_stop_reason_length);
            return with_node_endpoint(uri, [&](const auto & endpoint) {
                // The reason may be shorter than the caller's buffer: pass
                // the checked text alone.
                return yvo::client::code_of(
                    yvo::client::stop_node(client, endpoint, std::string{text}.c_str()));
            });
        },
        yvo::api::detail::call_runs::once);
}

yvo_error_t yvo_node_interrupt_partition(yvo_handle_t handle, const char * uri, int16_t partition,
                                         uint64_t argument)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_node_interrupt_partition",
        [&](node_client_base & client) {
            return with_node_endpoint(uri, [&](const auto & endpoint) {
                return yvo::client::code_of(
                    yvo::client::interrupt_partition(client, endpoint, partition, argument));
            });
        },
        yvo::api::detail::call_runs::once);
}

} // extern "C"
