#include "api/call_frame.hpp"
#include "api/validators.hpp"
#include "log/emit_caught.hpp"

#include <yvo/handle.h>

#include <span>

namespace {

using yvo::client::node_client_base;

} // namespace

extern "C" {

yvo_error_t yvo_alloc_buffer(yvo_handle_t handle, size_t buffer_size, const void ** dest_buffer)
{
    return yvo::api::with_handle(handle, "yvo_alloc_buffer", [&](node_client_base & client) {
        if (buffer_size == 0) return yvo_e_invalid_argument;
        const auto out = yvo::api::validate_out_param(dest_buffer, "destination buffer", nullptr);
        out.set(client.alloc_buffer(buffer_size));
        return yvo_e_ok;
    });
}

yvo_error_t yvo_copy_alloc_buffer(yvo_handle_t handle, const void * source_buffer, size_t source_buffer_size,
                                  const void ** dest_buffer)
{
    return yvo::api::with_handle(handle, "yvo_copy_alloc_buffer", [&](node_client_base & client) {
        if (source_buffer_size == 0) return yvo_e_invalid_argument;
        if (source_buffer == nullptr)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                     "Got NULL {} with size > 0", "source buffer");
        const auto out = yvo::api::validate_out_param(dest_buffer, "destination buffer", nullptr);
        out.set(
            client.copy_alloc_buffer({static_cast<const std::byte *>(source_buffer), source_buffer_size}));
        return yvo_e_ok;
    });
}

void yvo_release(yvo_handle_t handle, const void * buffer)
{
    auto * client = yvo::api::live_client(handle);
    if (buffer == nullptr || client == nullptr) return;
    try {
        client->objects().release(buffer);
    } catch (...) {
        // Nothing to report a failed release to; the object stays tracked.
        yvo::log::emit_caught(yvo::log::level::error, "yvo_release");
    }
}

} // extern "C"
