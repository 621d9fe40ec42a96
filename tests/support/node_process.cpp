#include "support/node_process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace yvo::test {

namespace {

std::runtime_error system_failure(const std::string & what)
{
    return std::runtime_error{what + ": " + std::strerror(errno)};
}

// Reads the node's output until a whole "ready URI" line, for at most
// `seconds`; the URI, or empty when the node ended or stayed silent.
std::string read_ready_line(int output, int seconds)
{
    std::string text;
    char chunk[512];
    for (int waited_ms = 0; waited_ms < seconds * 1000;) {
        pollfd wanted{output, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, 100);
        if (ready == 0) {
            waited_ms += 100;
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        const ssize_t got = ::read(output, chunk, sizeof chunk);
        if (got <= 0) return {};
        text.append(chunk, static_cast<std::size_t>(got));
        const auto start = text.find("ready ");
        if (start == std::string::npos) continue;
        const auto end = text.find('\n', start);
        if (end != std::string::npos) return text.substr(start + 6, end - start - 6);
    }
    return {};
}

} // namespace

node_process::node_process(const std::string & program, int count)
{
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) throw system_failure("pipe");
    const std::string nodes = std::to_string(count);
    pid_ = ::fork();
    if (pid_ < 0) throw system_failure("fork");
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        ::close(output[0]);
        ::close(output[1]);
        ::execl(program.c_str(), program.c_str(), "--nodes", nodes.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    // The node's own start is slow in the sanitizer tree.
    uri_ = read_ready_line(output[0], 120);
    ::close(output[0]);
    if (uri_.empty()) {
        stop();
        throw std::runtime_error{"the test node " + program + " did not print its ready line"};
    }
}

node_process::~node_process()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        stop();
    }
}

bool node_process::stop()
{
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) return true;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace yvo::test
