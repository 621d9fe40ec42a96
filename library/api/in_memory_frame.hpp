#pragma once

// The frame of a call that reads only what a reader already holds in the
// client's memory: a local table's cells, and its row step while the next
// row is among those it fetched. A walk makes such a call per row and per
// cell, millions of them, each a few nanoseconds of work, and the handle's
// whole frame (call_frame.hpp) cost it several times that. Most of what
// that frame keeps serves a call that exchanges with nodes: the requests
// they refused and the node that met the time-out, named in the last error,
// the replies its secured sessions refused, the caches handed back after a
// long call. A call that sends nothing has none of them to say.
//
// It is still a call of its handle: while a kept rollback or an
// asynchronous client push waits for the handle's next call (a load each),
// it runs in the whole frame, which sends the rollback again, waits for the
// pushes and reports a push's failure in place of running, as every call of
// the handle does. Otherwise this frame names the function in the trace,
// turns what the body throws into its code, makes the outcome the handle's
// last error (a success keeps no message) and drains the log when logging
// is synchronous: the outcome the whole frame gives a body that sends
// nothing.

#include "api/call_frame.hpp"
#include "client/handle/node_client_base.hpp"

#include <yvo/error.h>

#include <optional>
#include <string_view>

namespace yvo::api {

// Whether the handle's next call has work of the handle's own before its
// body: a kept rollback to send again, or an asynchronous client push in
// flight or with an outcome to report.
inline bool next_call_has_pending_work(client::node_client_base & handle) noexcept
{
    return !handle.rollbacks().empty() || handle.async_pushes().needs_attention();
}

// `in_memory` returns the call's code, or std::nullopt when the call must
// ask the nodes after all (a stream's next shard); `from_nodes` then does
// the rest in the whole frame, from where `in_memory` stopped.
template <typename InMemory, typename FromNodes>
yvo_error_t api_in_memory_wrapper(std::string_view name, client::node_client_base & handle,
                                  InMemory && in_memory, FromNodes && from_nodes) noexcept
{
    if (next_call_has_pending_work(handle))
        return api_wrapper(name, handle, [&]() -> yvo_error_t {
            if (const std::optional<yvo_error_t> done = in_memory()) return *done;
            return from_nodes();
        });
    bool needs_nodes = false;
    const yvo_error_t code = api_wrapper(
        name,
        [&]() -> yvo_error_t {
            const std::optional<yvo_error_t> done = in_memory();
            needs_nodes = !done.has_value();
            return done.value_or(yvo_e_ok);
        },
        [&handle, &needs_nodes](yvo_error_t outcome, const char * message) noexcept {
            if (needs_nodes) return;
            handle.set_last_error(outcome, outcome == yvo_e_ok ? std::string_view{} : message);
        });
    return needs_nodes ? api_wrapper(name, handle, from_nodes) : code;
}

// The same for a call that never asks the nodes: `body` returns its code.
template <typename Body>
yvo_error_t api_in_memory_wrapper(std::string_view name, client::node_client_base & handle,
                                  Body && body) noexcept
{
    return api_in_memory_wrapper(
        name, handle, [&]() -> std::optional<yvo_error_t> { return body(); },
        []() noexcept -> yvo_error_t { return yvo_e_ok; });
}

} // namespace yvo::api
