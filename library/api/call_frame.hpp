#pragma once

// The frame every function of the flat interface runs in: it names the
// function in the thread's stack trace, turns whatever the body throws into a
// yvo_error_t, reports code and message (the handle's last error), and
// drains the log when logging is synchronous. No exception leaves it.

#include "api/async_push_order.hpp"
#include "api/live_handle.hpp"
#include "api/sync_logs.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/kept_rollback_delivery.hpp"
#include "client/requests/late_exchange_note.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/refused_requests.hpp"
#include "client/requests/refused_rights_text.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "util/memory/long_call_memory.hpp"
#include "util/stack_trace.hpp"

#include <yvo/error.h>
#include <yvo/handle.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace yvo::api {

namespace detail {

// Receives the code and message of one call; must not throw.
using report_function = void (*)(void * context, yvo_error_t code, const char * message) noexcept;

// Translates the exception being handled into its code, reporting it.
yvo_error_t translate_current_exception(report_function report, void * context) noexcept;

template <typename Reporter> void report_to(void * context, yvo_error_t code, const char * message) noexcept
{
    (*static_cast<Reporter *>(context))(code, message);
}

} // namespace detail

// The general frame: `body` returns a yvo_error_t and may throw; `reporter`
// receives the outcome once, while the function is still in the trace.
template <typename Body, typename Reporter>
yvo_error_t api_wrapper(std::string_view name, Body && body, Reporter && reporter) noexcept
{
    using reporter_type = std::remove_reference_t<Reporter>;
    void * const context = const_cast<void *>(static_cast<const void *>(&reporter));
    const detail::report_function report = &detail::report_to<reporter_type>;
    yvo_error_t code = yvo_e_ok;
    try {
        const auto scope = stack_trace().set_current_function(name);
        try {
            code = body();
        } catch (...) {
            code = detail::translate_current_exception(report, context);
            flush_logs_if_sync();
            return code;
        }
        report(context, code, client::error_string(code));
        flush_logs_if_sync();
        return code;
    } catch (...) {
        // Only naming the function can get here (no memory for the trace).
        return detail::translate_current_exception(report, context);
    }
}

// A failure with no detail beyond its code and message.
inline constexpr auto no_detail = []() noexcept { return std::string_view{}; };

// The last error of a call that failed as a login because a reply of a
// secured session failed authentication: its code is the failed login's,
// but the credentials are not in question.
inline constexpr const char * refused_reply_message =
    "A reply failed authentication on the secured session (forged, replayed or changed on the way) and was "
    "refused.";

// The line that names what the call's nodes refused (refused_requests.hpp)
// after a failure as "access denied"; empty for any other code, when nothing
// was noted or when `shown` (the message and its detail) holds it already,
// as a statement's messages do. Never throws.
std::string refusal_naming(client::node_client_base & handle, yvo_error_t code,
                           std::string_view shown) noexcept;

// The line that names the node whose exchange met the handle's time-out
// (late_exchange_note.hpp) after a time-out or a partial failure; empty for
// any other code, when
// none was noted or when `shown` names it already. Never throws.
std::string late_naming(client::node_client_base & handle, yvo_error_t code,
                        const client::late_exchange & late, std::string_view shown) noexcept;

// The frame of a function with a live handle: the outcome becomes the
// handle's last error. A failure's message is followed, on the lines after
// it, by what `detail()` gives then (the messages of a query's result
// table), so that a caller who reads the last error alone sees the reason;
// a refusal as "access denied" then names the user, the right it lacks and
// the entries, from what the call's refused requests asked.
// A failed login during which the handle's sessions refused a reply says
// so instead of the code's text (so does, rarely, a call on another thread
// whose handshake is refused at that very moment).
// The body runs once the rollbacks the handle keeps for nodes that missed
// them were sent again (kept_rollback_delivery.hpp) and its asynchronous
// client pushes have been answered (`order`); the failure one of them left
// is the call's outcome instead.
template <typename Body, typename Detail>
yvo_error_t api_wrapper(std::string_view name, client::node_client_base & handle, Body && body,
                        const Detail & failure_detail, push_order order = push_order::after) noexcept
{
    const std::uint64_t refused_before = handle.security_material_store().refused_replies();
    client::refused_requests_ptr refusals;
    try {
        refusals = client::refusals_for_call(handle);
    } catch (...) {
        // Without memory for the list the refusals go unnamed.
    }
    const client::refused_requests_scope refusals_scope{refusals};
    client::late_exchange late;
    const client::late_exchange_scope late_scope{late};
    const client::reply_refusals_scope reply_refusals{handle.security_material_store()};
    // A success keeps no message: its text is not measured.
    auto reporter = [&handle, &failure_detail, &late, refused_before](yvo_error_t code,
                                                                      const char * message) noexcept {
        if (code == yvo_e_ok) return handle.set_last_error(code, {});
        // Only the code's own text gives way: a message of its own (an
        // asynchronous push's failure, reported by this call) says more.
        if (code == yvo_e_login_failed &&
            handle.security_material_store().refused_replies() != refused_before &&
            std::string_view{message} == client::error_string(code))
            message = refused_reply_message;
        const std::string_view extra =
            client::is_failure(code) ? std::string_view{failure_detail()} : std::string_view{};
        const std::string naming = refusal_naming(handle, code, extra);
        const std::string lateness = late_naming(handle, code, late, extra);
        if (extra.empty() && naming.empty() && lateness.empty()) return handle.set_last_error(code, message);
        try {
            std::string joined{message};
            for (const std::string_view line : {extra, std::string_view{naming}, std::string_view{lateness}})
                if (!line.empty()) joined.append(1, '\n').append(line);
            handle.set_last_error(code, joined);
        } catch (...) {
            // Without memory for the joined text the code's own text stands.
            handle.set_last_error(code, message);
        }
    };
    const memory::thread_caches_after_long_call caches;
    return api_wrapper(
        name,
        [&] {
            // A rollback some node missed reaches it before this call reads
            // or changes what the node holds.
            client::deliver_kept_rollbacks(handle);
            settle_async_pushes(handle, order);
            return body();
        },
        reporter);
}

template <typename Body>
yvo_error_t api_wrapper(std::string_view name, client::node_client_base & handle, Body && body) noexcept
{
    return api_wrapper(name, handle, std::forward<Body>(body), no_detail);
}

// For the functions without a handle to report to (open, close, log calls).
inline constexpr auto ignore_report = [](yvo_error_t, const char *) noexcept {};

// The handle check, then the frame; `body` takes the handle. A handle that
// fails the check gives yvo_e_invalid_handle with nothing recorded.
template <typename Body>
yvo_error_t with_handle(yvo_handle_t handle, std::string_view name, Body && body) noexcept
{
    auto * client = live_client(handle);
    if (client == nullptr) return yvo_e_invalid_handle;
    return api_wrapper(name, *client, [&] { return body(*client); });
}

} // namespace yvo::api
