#pragma once

#include <stop_token>

namespace yvo::log {

// The flush service's task: delivers what is queued, and stops between
// batches once the service stops.
struct flush_log_task
{
    void operator()(std::stop_token stop) const;
};

} // namespace yvo::log
