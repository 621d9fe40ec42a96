#include "log/flush_log_task.hpp"

#include "log/logger.hpp"

#include <utility>

namespace yvo::log {

void flush_log_task::operator()(std::stop_token stop) const
{
    flush(std::move(stop));
}

} // namespace yvo::log
