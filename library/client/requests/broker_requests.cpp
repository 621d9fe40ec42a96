#include "client/requests/broker_requests.hpp"

#include "network/client_broker.hpp"

namespace yvo::client {

operation_result broker_requests::send_request(const chord::endpoint & endpoint, const char * label,
                                               const chord::chord_message & request,
                                               chord::chord_message & reply)
{
    chord::endpoint local;
    operation_result result = broker_.request(endpoint, label, request, reply, local);
    if (!result.error) set_local_endpoint(local);
    return result;
}

void broker_requests::send_requests(std::span<network::fanned_request> exchanges, const char * label)
{
    broker_.request_each(exchanges, label);
    for (const auto & exchange : exchanges)
        if (!exchange.result.error) set_local_endpoint(exchange.local_endpoint);
}

} // namespace yvo::client
