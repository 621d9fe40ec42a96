#include "api/call_frame.hpp"
#include "api/validators.hpp"
#include "client/requests/kept_rollback_delivery.hpp"
#include "log/emit.hpp"
#include "util/memory/allocator_maintenance.hpp"

#include <yvo/handle.h>

#include <fmt/format.h>
#include <sodium.h>

#include <memory>

namespace {

using yvo::client::node_client_base;

// The settings every new handle starts with.
constexpr std::int64_t default_timeout_ms = 300000;
constexpr std::int32_t default_compression = 0;
constexpr std::uint64_t default_client_max_in_buf_size = 268435456;
constexpr std::uint64_t default_second_buffer_size = 268435456;
constexpr std::int64_t default_stabilization_max_wait_ms = 0;
constexpr std::int64_t default_transaction_max_wait_ms = 360000;

yvo_error_t open_handle(yvo_handle_t * handle, yvo_protocol_t protocol)
{
    const auto out = yvo::api::validate_out_param(handle, "handle", nullptr);
    if (protocol != yvo_p_tcp) return yvo_e_invalid_protocol;
    // Keys and nonces must never come from an unseeded source: no handle
    // without the cryptography library.
    if (const int result = ::sodium_init(); result < 0) {
        yvo::log::emit(yvo::log::level::error, "could not initialize sodium API: got return value {}",
                       result);
        return yvo_e_system_local;
    }
    auto client = std::make_unique<node_client_base>(
        default_timeout_ms, default_compression, default_client_max_in_buf_size, default_second_buffer_size,
        default_stabilization_max_wait_ms, default_transaction_max_wait_ms);
    // The caller receives the handle's token, never its address.
    const void * token = yvo::client::handle_registry::add(client.get());
    yvo::log::emit(yvo::log::level::debug, "created new handle: {}", token);
    static_cast<void>(client.release());
    out.set(static_cast<yvo_handle_t>(const_cast<void *>(token)));
    return yvo_e_ok;
}

} // namespace

extern "C" {

yvo_error_t yvo_open(yvo_handle_t * handle, yvo_protocol_t protocol)
{
    // No handle exists yet to keep the failure's message.
    return yvo::api::api_wrapper(
        "yvo_open", [&] { return open_handle(handle, protocol); }, yvo::api::ignore_report);
}

yvo_handle_t yvo_open_tcp(void)
{
    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return nullptr;
    return handle;
}

yvo_error_t yvo_connect(yvo_handle_t handle, const char * uri)
{
    return yvo::api::with_handle(handle, "yvo_connect", [&](node_client_base & client) {
        if (uri == nullptr)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {}", "uri");
        return client.connect(uri);
    });
}

yvo_error_t yvo_close(yvo_handle_t handle)
{
    if (yvo::api::live_client(handle) == nullptr) return yvo_e_invalid_handle;
    // Taken out of the live handles at once: a second close of the same
    // token, even a concurrent one, finds nothing.
    auto * client = yvo::client::handle_registry::remove(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    // The handle is gone when the frame reports: nothing to record.
    return yvo::api::api_wrapper(
        "yvo_close",
        [&] {
            yvo::log::emit(yvo::log::level::debug, "destroyed handle {}", static_cast<const void *>(handle));
            // The rollbacks some node has not confirmed go out a last time.
            yvo::client::deliver_kept_rollbacks(*client);
            delete client;
            // What the closed handle's work left in the allocators (the large
            // blocks the scalable allocator keeps for the next read or import
            // of their size, allocation_policy.cpp; the free pages of its
            // threads' C heaps) serves no open handle's work: it goes back to
            // the system now, not once a handle still open idles after calls
            // of its own: one that stays idle would keep it all along.
            yvo::memory::give_back_kept_memory();
            yvo::api::flush_logs();
            return yvo_e_ok;
        },
        yvo::api::ignore_report);
}

} // extern "C"
