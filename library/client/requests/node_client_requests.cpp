#include "client/requests/node_client_requests.hpp"

#include "client/requests/carrier_request.hpp"
#include "errors/chord_error.hpp"
#include "log/emit.hpp"
#include "serialization/protocol/control/get_system_info.hpp"

namespace yvo::client {

void node_client_requests::send_requests(std::span<network::fanned_request> exchanges, const char * label)
{
    for (auto & exchange : exchanges)
        exchange.result = send_request(exchange.endpoint, label, *exchange.request, *exchange.reply);
}

std::pair<boost::system::error_code, async_connection_ptr>
node_client_requests::async_client(const chord::endpoint &, const char *)
{
    return {make_error_code(boost::system::errc::operation_not_supported), nullptr};
}

boost::system::error_code node_client_requests::async_request(const async_connection_ptr &,
                                                              const async_query_ptr &)
{
    return make_error_code(boost::system::errc::operation_not_supported);
}

chord::endpoint node_client_requests::local_endpoint() const
{
    const std::lock_guard lock{local_lock_};
    return local_endpoint_;
}

void node_client_requests::set_local_endpoint(const chord::endpoint & endpoint)
{
    const std::lock_guard lock{local_lock_};
    local_endpoint_ = endpoint;
}

boost::system::error_code node_client_requests::get_node_arc(const chord::endpoint & endpoint,
                                                             chord::arc & arc)
{
    chord::chord_message reply;
    const auto exchange = send_request(endpoint, "chord ping", chord::chord_request_ping{}, reply);
    if (exchange.error) return exchange.error;
    const auto * received = std::get_if<chord::arc>(&reply);
    if (received == nullptr) return make_error_code(chord::error::unexpected_reply);
    arc = *received;
    return {};
}

std::pair<std::uint64_t, boost::system::error_code>
node_client_requests::get_system_info(const chord::node_info & node, kernel::system_get_information kind)
{
    auto [error, request, owner] = make_carrier_request(
        node.reference, protocol::control::get_system_info{static_cast<std::uint8_t>(kind)}, {}, 0,
        yvo::uuid{}, chord::carrier_type::none);
    if (error) return {0, error};

    chord::chord_message reply;
    // One label for every kind: the transport's diagnostics have always read so.
    const auto exchange = send_request(node.endpoint, "get replication factor",
                                       chord::chord_message{std::move(request)}, reply);
    if (exchange.error) return {0, exchange.error};
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) return {0, make_error_code(chord::error::unexpected_reply)};
    if (carried->result.error.failed()) return {0, carried->result.error};
    return {carried->result.value, {}};
}

namespace {

template <typename Requests, typename Out, typename Convert>
boost::system::error_code query_into(Requests & requests, const chord::node_info & node,
                                     kernel::system_get_information kind, Out & out, Convert convert)
{
    const auto [value, error] = requests.get_system_info(node, kind);
    if (!error) out = convert(value);
    return error;
}

constexpr auto as_is = [](std::uint64_t value) { return value; };
constexpr auto not_zero = [](std::uint64_t value) { return value != 0; };

} // namespace

boost::system::error_code node_client_requests::get_replication_factor(const chord::node_info & node,
                                                                       std::uint32_t & factor)
{
    return query_into(
        *this, node, kernel::system_get_information::replication_factor, factor, [](std::uint64_t value) {
            const auto low = static_cast<std::uint32_t>(value);
            if (low - 1u <= 3u) return low;
            log::emit(log::level::error, "invalid replication factor received {}, setting to 1", low);
            return std::uint32_t{1};
        });
}

boost::system::error_code node_client_requests::get_server_max_in_buf_size(const chord::node_info & node,
                                                                           std::uint64_t & size)
{
    return query_into(*this, node, kernel::system_get_information::server_max_in_buf_size, size, as_is);
}

boost::system::error_code node_client_requests::is_profiling_enabled(const chord::node_info & node,
                                                                     bool & enabled)
{
    return query_into(*this, node, kernel::system_get_information::profiling_enabled, enabled, not_zero);
}

boost::system::error_code
node_client_requests::is_async_pipelines_flush_enabled(const chord::node_info & node, bool & enabled)
{
    return query_into(*this, node, kernel::system_get_information::async_pipelines_flush_enabled, enabled,
                      not_zero);
}

boost::system::error_code
node_client_requests::get_async_pipelines_queue_length(const chord::node_info & node, std::uint64_t & length)
{
    return query_into(*this, node, kernel::system_get_information::async_pipelines_queue_length, length,
                      as_is);
}

} // namespace yvo::client
