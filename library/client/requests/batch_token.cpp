#include "client/requests/batch_token.hpp"

namespace yvo::client {

void attach_user_properties(chord::chord_carrier_request & request,
                            const chord::request_properties & snapshot)
{
    request.carrier_type = request.carrier_type | chord::carrier_type::has_properties;
    request.properties = snapshot;
}

void batch_token::set_batch_user_properties(const chord::request_properties & snapshot)
{
    for (auto & [node, group] : groups)
        for (auto & request : group.requests)
            attach_user_properties(request, snapshot);
}

} // namespace yvo::client
