#pragma once

// A test cluster in a process of its own (the load soak's, a benchmark's): the
// client's RSS, threads and CPU time read from /proc/self are then the
// library's (and the program's) alone.

#include <string>

#include <sys/types.h>

namespace yvo::test {

class node_process
{
  public:
    // Starts `program --nodes count` and waits for its "ready URI" line;
    // throws std::runtime_error with the reason when it does not come.
    node_process(const std::string & program, int count);
    ~node_process();
    node_process(const node_process &) = delete;
    node_process & operator=(const node_process &) = delete;

    const std::string & uri() const { return uri_; }
    // The node's process id, as /proc names it.
    std::string id() const { return std::to_string(pid_); }

    // Closes the node's standard input (it stops then) and waits for it;
    // true when it ended with status 0.
    bool stop();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string uri_;
};

} // namespace yvo::test
