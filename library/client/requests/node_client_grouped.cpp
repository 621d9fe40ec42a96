#include "client/handle/node_client_base.hpp"
#include "client/handle/thread_pool.hpp"
#include "client/requests/async_sender.hpp"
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
    return sender->async_request(connection, query);
}

void node_client_base::dispatch(std::function<void()> task)
{
    auto guarded = [task = std::move(task)]() noexcept {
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
