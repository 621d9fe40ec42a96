#pragma once

#include "log/logger.hpp"
#include "log/record_collector.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace yvo::network::testing {

// The library logger, from the given level up, collected for the life of the
// object.
class captured_log
{
  public:
    explicit captured_log(log::level lowest)
    {
        log::init_logger(lowest, std::chrono::hours{1});
        log::add_log_callback(log::test_support::record_collector::collect, &collector_);
    }
    ~captured_log() { log::release_logger(); }

    captured_log(const captured_log &) = delete;
    captured_log & operator=(const captured_log &) = delete;

    std::vector<std::string> messages()
    {
        log::flush();
        return collector_.messages();
    }

  private:
    log::test_support::record_collector collector_;
};

} // namespace yvo::network::testing
