#include "util/sys/thread.hpp"

#include <sched.h>
#include <sys/prctl.h>

namespace yvo::sys {

int scheduling_policy(thread_priority priority) noexcept
{
    switch (priority) {
    case thread_priority::idle:
        return SCHED_IDLE;
    case thread_priority::batch:
        return SCHED_BATCH;
    default:
        return SCHED_OTHER;
    }
}

boost::system::error_code set_thread_priority(pthread_t thread, thread_priority priority) noexcept
{
    if (thread == pthread_t{}) return make_error_code(boost::system::errc::invalid_argument);
    const ::sched_param parameters{.sched_priority = 0};
    const int error = ::pthread_setschedparam(thread, scheduling_policy(priority), &parameters);
    if (error != 0) return {error, boost::system::system_category()};
    return {};
}

void name_this_thread(const char * name) noexcept
{
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

} // namespace yvo::sys
