#pragma once

#include "log/log_packet.hpp"

#include <span>

namespace yvo::log {

// The function a callback sink calls with each record and its user pointer.
using log_callback = void (*)(const log_packet *, void *);

// Hands each record to a function of the host.
class log_sink_callback
{
  public:
    log_sink_callback(log_callback function, void * user_data) noexcept
        : function_{function}, user_data_{user_data}
    {
    }

    // An exception thrown by the function is dropped and the next record
    // follows; the first one is recorded as a warning. Deliveries come one
    // at a time (the logger's lock).
    bool deliver(std::span<log_packet * const> batch) noexcept;

  private:
    log_callback function_;
    void * user_data_;
    bool failure_recorded_ = false;
};

} // namespace yvo::log
