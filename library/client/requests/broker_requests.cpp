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

} // namespace yvo::client
