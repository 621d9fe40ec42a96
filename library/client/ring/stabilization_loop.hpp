#pragma once

#include "errors/result_code.hpp"

#include <yvo/error.h>

#include <chrono>
#include <cstdint>

namespace yvo::client {

// Repeats `attempt` until it gives a code that is not of the connection
// origin or `max_wait` has passed on `Clock`, calling `sleep` with d, 2d,
// 3d... between attempts. The wait is measured on a steady clock in
// production: a wall clock set back would stretch it, one set forward would
// cut it short. yvo_e_timeout when no attempt was made.
template <typename Clock, typename Attempt, typename Sleep>
yvo_error_t wait_until_stable(Attempt && attempt, std::chrono::milliseconds step,
                              std::chrono::milliseconds max_wait, Sleep && sleep)
{
    const auto start = Clock::now();
    yvo_error_t result = yvo_e_timeout;
    auto pause = step;
    while (Clock::now() - start < max_wait) {
        result = attempt();
        if (error_origin(result) != yvo_e_origin_connection) return result;
        sleep(pause);
        pause += step;
    }
    return result;
}

} // namespace yvo::client
