#pragma once

#include "client/errors/map_error.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"

#include <yvo/error.h>

namespace yvo::client {

// Queues a prepared batch grouped per owning node into `token`, then runs it:
// a batch that cannot be queued fails locally, a failed run remotely.
template <typename Handle, typename Policy>
yvo_error_t queue_and_run_grouped(Handle & handle, const aliased_batch & batch, batch_token & token,
                                  Policy & policy)
{
    if (const auto error = queue_operations_grouped(batch, token, on_error_behaviour::stop))
        return map_error(error, yvo_e_origin_system_local);
    if (const auto error = run_requests_grouped(handle, token, policy))
        return map_error(error, yvo_e_origin_system_remote);
    return yvo_e_ok;
}

} // namespace yvo::client
