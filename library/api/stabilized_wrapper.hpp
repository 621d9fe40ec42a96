#pragma once

// The retrying layer of the functions that go through the cluster ring: a
// conflict or clock skew is retried within the handle's transaction wait (a
// read's, a bounded number of times within the handle's time-out too, each
// retry logged); then a connection failure, when the handle allows it,
// re-stabilises the ring and retries up to three times.
//
// A call whose effect or answer depends on how often it runs (an add, a
// read-and-change, a swap on a comparison) is not run again after a
// connection failure that may have come once its request reached the node:
// the node may have applied it. It keeps the retries of the failures that
// show nothing was applied (a conflict, a clock skew, no connection made, a
// ring that could not place the request).
//
// A time-out ends the call: the node that did not answer is still on the
// ring, so waiting for the ring (whose walk would ask it again, a time-out
// each time) and running again would multiply the handle's time-out that
// bounds the call. A reader that sends its read again after a time-out
// itself ends on the time-out it meets at the last attempt. Only the bulk
// reader's fetch and the reading statements (SELECT, COPY) run again after
// re-stabilising, as their headers say (reader.h, query.h).

#include "api/call_frame.hpp"
#include "client/ring/stabilization_waiter.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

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

// How often a call may run.
enum class call_runs : bool
{
    // Running it again leaves what running it once does.
    repeatable,
    // Its effect or answer depends on how often it runs.
    once,
};

// What a time-out that ends a pass means to the re-stabilisation stage.
enum class late_answer : bool
{
    // A connection failure as any other: the ring is re-stabilised and the
    // call runs again.
    restabilizes,
    // The end of the call: its node is still on the ring and holds it, and
    // the call keeps the bound of the handle's time-out instead of waiting
    // for the ring and running again (a reader that sent its read again
    // after each time-out itself, client/readers/late_read_retries.hpp,
    // keeps the bound its header states).
    ends_the_call,
};

// Whether the re-stabilisation stage runs the body again after `result`.
constexpr bool worth_another_pass(yvo_error_t result, call_runs runs,
                                  late_answer late = late_answer::restabilizes) noexcept
{
    if (client::error_origin(result) != yvo_e_origin_connection) return false;
    if (late == late_answer::ends_the_call && result == yvo_e_timeout) return false;
    return runs == call_runs::repeatable || client::request_never_applied(result);
}

// A read's conflicts are retried fewer times than a write's: while writers
// keep committing, a read refused by each commit would otherwise be sent
// again for the whole transaction wait, silently. A read retries at most
// `read_conflict_retries` times, with the same growing pauses, none of which
// may end past the handle's time-out counted from the first pause; each
// retry is logged at level warning.
inline constexpr int read_conflict_retries = 5;

struct read_conflict_bound
{
    // The read's name in the log lines.
    std::string_view what;
    // The handle's time-out.
    std::chrono::milliseconds within{0};
    // The retries made so far.
    int retried = 0;

    // What the last error adds to a read that ended on a conflict.
    std::string outcome() const
    {
        return fmt::format("the read met a conflict with a commit at each attempt and was retried {} times",
                           retried);
    }
};

// Whether the read bounded by `read` (none: not a read) may retry `result`
// once more after `waiter`'s pause; logs the retry when it may. A clock skew
// keeps the retries of any call.
template <typename Clock, typename Waiter>
bool another_read_retry(read_conflict_bound * read, yvo_error_t result, const Waiter & waiter)
{
    if (read == nullptr || result != yvo_e_conflict) return true;
    if (read->retried >= read_conflict_retries) return false;
    if (Clock::now() - waiter.start + waiter.delay > read->within) return false;
    ++read->retried;
    log::emit(log::level::warning,
              "{}: the read met a conflict with a commit; reading again in {} ms (retry {} of {})",
              read->what, waiter.delay.count(), read->retried, read_conflict_retries);
    return true;
}

// The retrying body. `Handle` gives the two waits, the generator and the
// re-stabilisation (the client handle, or a stand-in in tests). `read`
// bounds the conflict retries of a read; `late` says what a time-out that
// ends a pass (of the body, or of the re-stabilisation) leads to.
template <typename Time = real_time, typename Handle, typename Body>
yvo_error_t stabilized_retry(Handle & handle, Body & body, call_runs runs = call_runs::repeatable,
                             read_conflict_bound * read = nullptr,
                             late_answer late = late_answer::restabilizes)
{
    yvo_error_t result = body();

    if (is_transient(result)) {
        const auto [code, wait] = handle.get_transaction_max_wait();
        if (client::is_failure(code)) {
            result = code;
        } else if (wait != 0) {
            client::stabilization_waiter<typename Time::clock> waiter{wait, handle.random()};
            while (!waiter.expired() && is_transient(result) &&
                   another_read_retry<typename Time::clock>(read, result, waiter)) {
                Time::sleep(waiter.delay);
                waiter.delay += waiter.base_delay;
                result = body();
            }
        }
    }

    if (handle.stabilization_max_wait() == 0) return result;
    for (int pass = 0; pass < max_restabilization_passes; ++pass) {
        if (!worth_another_pass(result, runs, late)) break;
        result = handle.reset_and_wait_for_stabilization();
        if (!client::is_failure(result)) result = body();
    }
    return result;
}

// The frame with the retrying layer inside: one name, one reported outcome
// (a failure's detail, as the frame takes it, is read after the last pass).
// A time-out is the call's answer (late_answer::ends_the_call).
template <typename Body, typename Detail = std::remove_cvref_t<decltype(no_detail)>>
yvo_error_t api_stabilized_wrapper(std::string_view name, client::node_client_base & handle, Body && body,
                                   call_runs runs = call_runs::repeatable,
                                   const Detail & failure_detail = no_detail,
                                   push_order order = push_order::after) noexcept
{
    return api_wrapper(
        name, handle,
        [&] { return stabilized_retry(handle, body, runs, nullptr, late_answer::ends_the_call); },
        failure_detail, order);
}

} // namespace yvo::api::detail

namespace yvo::api {

// The handle check, then the frame with the retrying layer; `body` takes the handle.
template <typename Body>
yvo_error_t with_handle_stabilized(yvo_handle_t handle, std::string_view name, Body && body,
                                   detail::call_runs runs = detail::call_runs::repeatable,
                                   push_order order = push_order::after) noexcept
{
    auto * client = live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    auto bound = [&] { return body(*client); };
    return detail::api_stabilized_wrapper(name, *client, bound, runs, no_detail, order);
}

// The same for a call whose failure may carry a detail of its own, which
// `detail()` gives once the last pass has run.
template <typename Body, typename Detail>
yvo_error_t with_handle_stabilized_detailed(yvo_handle_t handle, std::string_view name, Body && body,
                                            const Detail & failure_detail) noexcept
{
    auto * client = live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    auto bound = [&] { return body(*client); };
    return detail::api_stabilized_wrapper(name, *client, bound, detail::call_runs::repeatable,
                                          failure_detail);
}

// The frame of a read: its conflicts are retried as `read_conflict_bound`
// says, never for the whole transaction wait, and one that ends on a
// conflict says how often it was retried after what `detail()` gives. `late`
// says what a time-out that ends a pass leads to.
template <typename Body, typename Detail>
yvo_error_t api_stabilized_read_wrapper(std::string_view name, client::node_client_base & handle,
                                        Body && body, detail::late_answer late,
                                        const Detail & failure_detail) noexcept
{
    detail::read_conflict_bound read{name, std::chrono::milliseconds{handle.get_timeout().second}};
    yvo_error_t last = yvo_e_ok;
    std::string joined;
    auto retried = [&] {
        return last = detail::stabilized_retry(handle, body, detail::call_runs::repeatable, &read, late);
    };
    const auto detail_with_retries = [&]() noexcept -> std::string_view {
        const std::string_view own{failure_detail()};
        if (last != yvo_e_conflict) return own;
        try {
            joined.assign(own);
            if (!joined.empty()) joined.push_back('\n');
            joined += read.outcome();
            return joined;
        } catch (...) {
            // Without memory for the count the detail stands alone.
            return own;
        }
    };
    return api_wrapper(name, handle, retried, detail_with_retries);
}

// The same for a read on a handle: its time-outs re-stabilise the ring as
// other connection failures do: it runs up to three times more (reader.h).
template <typename Body, typename Detail>
yvo_error_t with_handle_stabilized_read(yvo_handle_t handle, std::string_view name, Body && body,
                                        const Detail & failure_detail) noexcept
{
    auto * client = live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    auto bound = [&] { return body(*client); };
    return api_stabilized_read_wrapper(name, *client, bound, detail::late_answer::restabilizes,
                                       failure_detail);
}

// The same for a call whose effect or answer depends on how often it runs.
template <typename Body>
yvo_error_t with_handle_stabilized_once(yvo_handle_t handle, std::string_view name, Body && body) noexcept
{
    return with_handle_stabilized(handle, name, std::forward<Body>(body), detail::call_runs::once);
}

} // namespace yvo::api
