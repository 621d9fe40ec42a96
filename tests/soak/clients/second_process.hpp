#pragma once

// The client of a round that runs in a process of its own: the same
// program started again (`soak_faults --client-process ...`), which logs in
// as the road's handles do, runs its steps once told to go and writes their
// answers to a file. A process has its own handle cache, ring and
// connections, as another program beside the first has.

#include "soak/clients/client_steps.hpp"
#include "soak/clients/step_run.hpp"
#include "soak/handle_security.hpp"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yvo::soak {

// The road's login, readable by its owner alone, for the second process.
std::filesystem::path write_login_file(const std::filesystem::path & folder, const handle_security & login);

class second_process
{
  public:
    second_process(std::filesystem::path folder, std::uint64_t round);
    // Ends a process still running (this one's own child).
    ~second_process();
    second_process(const second_process &) = delete;
    second_process & operator=(const second_process &) = delete;

    // Starts it and waits until it is connected; false when it did not
    // start or connect (failure() says why).
    bool start(const std::string & uri, const std::filesystem::path & login, int call_timeout_ms,
               const step_place & place, const std::vector<client_step> & steps);
    // Tells it to run its steps.
    void go();
    // Counts into `answered` the steps it answered so far, until it ends.
    void follow(std::atomic<std::size_t> & answered) const;
    // Waits for its end and reads its answers; false when it did not end
    // well or its answers do not read.
    bool finish(std::vector<step_answer> & answers);
    const std::string & failure() const noexcept { return failure_; }

  private:
    std::filesystem::path steps_;
    std::filesystem::path answers_;
    pid_t pid_ = -1;
    std::atomic<bool> ended_{false};
    std::string failure_;
};

} // namespace yvo::soak
