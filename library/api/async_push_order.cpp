#include "api/async_push_order.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/pushes_beside_moves.hpp"
#include "errors/api_exception.hpp"

#include <algorithm>
#include <chrono>

namespace yvo::api {

void settle_async_pushes(client::node_client_base & handle, push_order order)
{
    auto & pushes = handle.async_pushes();
    if (order == push_order::by_body || !pushes.needs_attention()) return;
    if (order == push_order::after) {
        // Every exchange of a push ends within the handle's time-out of its
        // start; the pushes queued behind others on the pool start later.
        const std::chrono::milliseconds limit{2 * std::max<std::int64_t>(handle.get_timeout().second, 1000)};
        if (!pushes.wait_idle(limit))
            throw api_exception(
                yvo_e_timeout, log::level::error,
                "{} asynchronous client pushes of this handle are still unanswered after {} ms; "
                "this call was not run. Call again to wait for them further.",
                pushes.in_flight(), limit.count());
    }
    if (auto failed = pushes.take_failure(); failed.code != yvo_e_ok) {
        // A refusal that a change of a table's time to live explains says
        // so: the push is written in part.
        if (const auto note = client::async_refusal_note(handle, failed.code, failed.refused); !note.empty())
            throw api_exception(yvo_e_partial_failure, log::level::error,
                                "An asynchronous client push of this handle failed after its call had "
                                "returned: {}. This call was not run.",
                                note);
        throw api_exception(failed.code, log::level::error, "{}", failed.text);
    }
    // The deduplicating pushes that ended: a change of a table's time to
    // live that started since they read its moves is said, never hidden.
    std::string met;
    for (const auto & check : pushes.take_checks())
        if (auto said = (*check)(handle); met.empty()) met = std::move(said);
    if (!met.empty())
        throw api_exception(
            yvo_e_partial_failure, log::level::error,
            "An asynchronous client push of this handle answered after its call had returned: "
            "{}. This call was not run.",
            met);
}

} // namespace yvo::api
