#include "client/admin/broadcast.hpp"

#include "client/requests/reply_analysis.hpp"
#include "client/ring/node_info_text.hpp"
#include "errors/error_string.hpp"
#include "errors/network_error.hpp"
#include "errors/protocol_error.hpp"
#include "log/emit.hpp"

#include "network/endpoint.hpp"

#include <mutex>

namespace yvo::client {

boost::system::error_code judge_broadcast_reply(node_request_broadcast_completion & completion,
                                                const operation_result & outcome)
{
    if (outcome.error.failed()) {
        completion.settle(outcome.error, yvo_e_origin_system_local);
        return outcome.error;
    }
    const chord::chord_message & reply = *completion.reply;
    if (const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply)) {
        if (carried->request_id != completion.id) {
            log::emit(log::level::error, "node in error: invalid client id expected {} got {}", completion.id,
                      carried->request_id);
            const auto error = make_error_code(protocol::error::invalid_header);
            completion.settle(error, yvo_e_origin_system_remote);
            return error;
        }
        if (completion.tracker != nullptr) record_profile(*completion.tracker, carried->result);
        const auto & status = carried->result.error;
        if (status.failed()) {
            completion.refused = true;
            const yvo_error_t code = map_error(status, yvo_e_origin_system_remote);
            if (code != yvo_e_ok)
                log::emit(log::level::error,
                          "node in error: processing returned error code {} for client id {}",
                          error_string(code), completion.id);
            completion.settle(error_detail{status, code});
            return status;
        }
        if (carried->result.content.size() != 0) {
            log::emit(log::level::error, "node in error: processing returned error code {} for client id {}",
                      error_string(yvo_e_invalid_reply), completion.id);
            const auto error = make_error_code(network::error::spurious_data);
            completion.settle(error_detail{error, yvo_e_invalid_reply});
            return error;
        }
        completion.settle(error_detail{});
        return {};
    }
    log::emit(log::level::error, "node in error: invalid reply");
    auto detail = analyze_unexpected_chord_reply(reply);
    const auto error = detail.code;
    completion.settle(std::move(detail));
    return error;
}

boost::system::error_code broadcast_sender::run_request(const chord::node_info & node, const char * label,
                                                        chord::chord_message request,
                                                        std::vector<shared_buffer> payloads,
                                                        std::uint64_t client_id)
{
    auto [error, connection] = handle_.async_client(node.endpoint, label);
    if (error.failed()) return error;
    auto completion = std::allocate_shared<node_request_broadcast_completion>(
        tbb::scalable_allocator<node_request_broadcast_completion>{}, std::move(connection), client_id,
        &handle_.perf());
    sender_.add(completion);
    completions_.push_back(completion);

    auto query = std::allocate_shared<async_query<chord::chord_message>>(
        tbb::scalable_allocator<async_query<chord::chord_message>>{});
    query->request = std::move(request);
    query->payload_buffers = std::move(payloads);
    query->reply = completion->reply;
    query->completion = make_completion_routine(
        [completion](operation_result outcome) { return judge_broadcast_reply(*completion, outcome); });
    // A request that cannot even start is that node's outcome.
    if (const auto started = handle_.async_request(completion->client, query))
        completion->settle(started, yvo_e_origin_system_local);
    return {};
}

std::vector<broadcast_answer> broadcast_sender::wait_for_each_node(std::int64_t timeout_ms)
{
    const auto outcomes = sender_.wait_for_each_result(timeout_ms);
    std::vector<broadcast_answer> answers;
    answers.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size() && i < nodes_.size(); ++i)
        answers.push_back(
            {nodes_[i], outcomes[i], outcomes[i].code.failed() && completions_[i]->refused.load()});
    return answers;
}

void broadcast_sender::log_creation_failure(const chord::node_info & node,
                                            const boost::system::error_code & error)
{
    log::emit(log::level::error, "could not create request for{}: {}",
              boost::asio::ip::to_string(node.endpoint), error.message());
}

void broadcast_sender::log_connection_failure(const chord::node_info & node,
                                              const boost::system::error_code & error)
{
    log::emit(log::level::error, "could not get client for {}: {}", boost::asio::ip::to_string(node.endpoint),
              error.message());
}

yvo_error_t validate_connection(node_client_base & handle)
{
    if (!handle.ring_empty()) return yvo_e_ok;
    if (!handle.has_seed_endpoints()) return yvo_e_not_connected;
    return handle.connect_to_seeds();
}

std::pair<yvo_error_t, chord::map> fetch_ring_map(node_client_base & handle, bool fresh)
{
    const std::unique_lock lock{handle.ring().mutex};
    return handle.fetch_map(fresh);
}

std::int64_t handle_timeout_ms(node_client_base & handle) noexcept
{
    return handle.get_timeout().second;
}

} // namespace yvo::client
