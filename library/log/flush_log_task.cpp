#include "log/flush_log_task.hpp"

#include "log/logger.hpp"

namespace yvo::log {

void flush_log_task::operator()() const
{
    flush();
}

} // namespace yvo::log
