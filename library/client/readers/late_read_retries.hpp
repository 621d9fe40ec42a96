#pragma once

// A read that a node answers after the handle's time-out is sent again, a
// bounded number of times with a pause that doubles, then fails with the
// time-out. A read changes nothing, so sending it again is safe; each
// attempt starts afresh, so nothing of a failed one reaches the caller.
// The waiting thread sleeps between attempts. A read whose steps retry
// their own parts (a bulk reader's first pass inside its fetch) is sent
// again whole, its steps once each attempt (read_attempt_scope.hpp): the
// read then ends within 1 + late_read_retries time-outs and the pauses.

#include "client/handle/read_attempt_scope.hpp"
#include "log/emit.hpp"

#include <yvo/error.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace yvo::client {

inline constexpr int late_read_retries = 2;
inline constexpr std::chrono::milliseconds late_read_first_pause{100};

// Runs `attempt` (() -> yvo_error_t) until it answers anything but the
// time-out, at most 1 + late_read_retries times; each retry is logged at
// level warning with `what`, the read's name. Inside an attempt of another
// retried read, `attempt` runs once: that read is sent again whole.
template <typename Attempt> yvo_error_t retry_late_read(std::string_view what, Attempt && attempt)
{
    if (read_attempt_scope::active()) return attempt();
    const read_attempt_scope running;
    yvo_error_t code = attempt();
    auto pause = late_read_first_pause;
    for (int retry = 1; code == yvo_e_timeout && retry <= late_read_retries; ++retry) {
        log::emit(
            log::level::warning,
            "{}: a node did not answer within the time-out; sending the read again in {} ms (retry {} of {})",
            what, pause.count(), retry, late_read_retries);
        std::this_thread::sleep_for(pause);
        pause *= 2;
        code = attempt();
    }
    return code;
}

} // namespace yvo::client
