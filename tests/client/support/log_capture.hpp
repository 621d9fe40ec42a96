#pragma once

#include "log/logger.hpp"
#include "log/record_collector.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace yvo::client::test_support {

// Starts the library logger with a collecting callback sink for the life of
// the object; `records()` delivers what is queued and returns it. By default
// keeps the warning and error records only, leaving out the logger's own
// start-up news.
class log_capture
{
  public:
    explicit log_capture(yvo::log::level lowest = yvo::log::level::warning)
    {
        yvo::log::init_logger(lowest, std::chrono::hours{1});
        yvo::log::add_log_callback(yvo::log::test_support::record_collector::collect, &collector_);
    }

    ~log_capture() { yvo::log::release_logger(); }

    log_capture(const log_capture &) = delete;
    log_capture & operator=(const log_capture &) = delete;

    std::vector<yvo::log::test_support::record_collector::record> records()
    {
        yvo::log::flush();
        const std::lock_guard lock{collector_.mutex};
        return collector_.records;
    }

    std::vector<std::string> messages()
    {
        yvo::log::flush();
        return collector_.messages();
    }

  private:
    yvo::log::test_support::record_collector collector_;
};

} // namespace yvo::client::test_support
