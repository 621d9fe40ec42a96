#include "client/handle/node_client_base.hpp"
#include "client/handle/thread_pool.hpp"
#include "client/requests/async_sender.hpp"
#include "client/requests/refused_requests.hpp"
#include "client/requests/transaction_token.hpp"
#include "log/emit_caught.hpp"

#include <exception>

namespace yvo::client {

std::pair<boost::system::error_code, async_connection_ptr>
node_client_base::async_client(const chord::endpoint & endpoint, const char * context)
{
    const auto sender = current_sender();
    if (sender == nullptr) return {make_error_code(boost::system::errc::operation_not_supported), nullptr};
    return sender->async_client(endpoint, context);
}

boost::system::error_code node_client_base::async_request(const async_connection_ptr & connection,
                                                          const async_query_ptr & query)
{
    const auto sender = current_sender();
    if (sender == nullptr) return make_error_code(boost::system::errc::operation_not_supported);
    if (const auto & refused = current_refused_requests(); refused && query->reply) {
        // The reply reaches the query's routine on the event loop, away from
        // the call: what it refuses is noted into the call's list first. The
        // exchange holds the query while it runs the routine.
        query->completion = make_completion_routine(
            [refused, routine = query->completion,
             asked = std::weak_ptr<async_query<chord::chord_message>>{query}](operation_result outcome) {
                if (const auto held = asked.lock(); held && !outcome.error.failed())
                    note_refused_requests(*refused, held->request, *held->reply);
                return invoke(routine, std::move(outcome));
            });
    }
    return sender->async_request(connection, query);
}

void node_client_base::dispatch(std::function<void()> task)
{
    // The task works for the call that gives it: its refusals are that call's.
    auto guarded = [task = std::move(task), refused = current_refused_requests()]() noexcept {
        const refused_requests_scope scope{refused};
        try {
            task();
        } catch (...) {
            log::emit_caught(log::level::error, "dispatch");
        }
    };
    if (thread_pool_ == nullptr) {
        guarded();
        return;
    }
    thread_pool_->post(std::move(guarded));
}

yvo_error_t node_client_base::initialize_token(transaction_token & token, const yvo::id & id,
                                               ring_mapping mapping, uuid_generation generation)
{
    return token.initialize(*this, id, mapping, generation);
}

} // namespace yvo::client
