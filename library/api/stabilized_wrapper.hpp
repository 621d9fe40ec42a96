#pragma once

// The retrying layer of the functions that go through the cluster ring: a
// conflict or clock skew is retried within the handle's transaction wait;
// then a connection failure, when the handle allows it, re-stabilises the
// ring and retries up to three times.

#include "api/call_frame.hpp"
#include "client/ring/stabilization_waiter.hpp"
#include "errors/result_code.hpp"

#include <chrono>
#include <thread>

namespace yvo::api::detail {

// Wall-clock time and real sleeps.
struct real_time
{
    using clock = std::chrono::system_clock;

    // Resumes after a signal for the time that remains.
    static void sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }
};

inline constexpr int max_restabilization_passes = 3;

constexpr bool is_transient(yvo_error_t code) noexcept
{
    return code == yvo_e_conflict || code == yvo_e_clock_skew;
}

// The retrying body. `Handle` gives the two waits, the generator and the
// re-stabilisation (the client handle, or a stand-in in tests).
template <typename Time = real_time, typename Handle, typename Body>
yvo_error_t stabilized_retry(Handle & handle, Body & body)
{
    yvo_error_t result = body();

    if (is_transient(result)) {
        const auto [code, wait] = handle.get_transaction_max_wait();
        if (client::is_failure(code)) {
            result = code;
        } else if (wait != 0) {
            client::stabilization_waiter<typename Time::clock> waiter{wait, handle.random()};
            while (!waiter.expired() && is_transient(result)) {
                Time::sleep(waiter.delay);
                waiter.delay += waiter.base_delay;
                result = body();
            }
        }
    }

    if (handle.stabilization_max_wait() == 0) return result;
    for (int pass = 0; pass < max_restabilization_passes; ++pass) {
        if (client::error_origin(result) != yvo_e_origin_connection) break;
        result = handle.reset_and_wait_for_stabilization();
        if (!client::is_failure(result)) result = body();
    }
    return result;
}

// The frame with the retrying layer inside: one name, one reported outcome.
template <typename Body>
yvo_error_t api_stabilized_wrapper(std::string_view name, client::node_client_base & handle,
                                   Body && body) noexcept
{
    return api_wrapper(name, handle, [&] { return stabilized_retry(handle, body); });
}

} // namespace yvo::api::detail

namespace yvo::api {

// The handle check, then the frame with the retrying layer; `body` takes the handle.
template <typename Body>
yvo_error_t with_handle_stabilized(yvo_handle_t handle, std::string_view name, Body && body) noexcept
{
    auto * client = live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    auto bound = [&] { return body(*client); };
    return detail::api_stabilized_wrapper(name, *client, bound);
}

} // namespace yvo::api
