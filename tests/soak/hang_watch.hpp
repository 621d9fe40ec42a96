#pragma once

// Ends the process when a call outlasts its limit: a call that never returns
// is a fault too, and the soaks print it, with what replays it, before the
// process ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace yvo::soak {

class hang_watch
{
  public:
    // Prints the fault of operation `number`, begun under `circumstances`
    // (the faults in force, the step): the watch ends the process after it.
    using report = std::function<void(std::uint64_t number, const std::string & circumstances)>;

    hang_watch(std::chrono::seconds limit, report on_hang);
    ~hang_watch();
    hang_watch(const hang_watch &) = delete;
    hang_watch & operator=(const hang_watch &) = delete;

    void started(std::uint64_t number, std::string circumstances);
    void ended();

  private:
    void watch();

    std::chrono::seconds limit_;
    report on_hang_;
    std::mutex mutex_;
    std::uint64_t number_ = 0;
    std::string circumstances_;
    std::chrono::steady_clock::time_point since_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace yvo::soak
