#pragma once

namespace yvo::log {

// The flush service's task: delivers everything queued.
struct flush_log_task
{
    void operator()() const;
};

} // namespace yvo::log
