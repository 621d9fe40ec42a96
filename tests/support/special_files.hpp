#pragma once

// Files that are not regular files, for the tests of what refuses them: a
// FIFO nobody writes to, a UNIX socket that listens, a character device and
// a folder, the first two in a folder of their own removed afterwards. And
// a watch for a call that would wait for ever on the FIFO: it is released
// (a writer opens the FIFO) so that a failing test ends instead of hanging.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temporary_folder.hpp"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace yvo::test {

class special_files
{
  public:
    special_files()
    {
        folder_ = make_temporary_folder("yvo-special");
        fifo_ = (folder_ / "pipe").string();
        if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        socket_ = (folder_ / "sock").string();
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listening_ < 0 || socket_.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket failed");
        std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
        if (::bind(listening_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listening_, 1) != 0)
            throw std::runtime_error("bind failed");
    }
    ~special_files()
    {
        if (listening_ >= 0) ::close(listening_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    special_files(const special_files &) = delete;
    special_files & operator=(const special_files &) = delete;

    const std::string & fifo() const { return fifo_; }
    const std::string & socket() const { return socket_; }
    std::string folder() const { return folder_.string(); }
    static std::string device() { return "/dev/null"; }

    // Every one of them, each for a test of its own.
    std::vector<std::string> all() const { return {fifo_, socket_, device(), "/dev/full", folder()}; }

    // Runs `call`; true when it returned within the time a blocked open
    // would never give. Otherwise a writer opens the FIFO, which lets a call
    // that waits in opening it go on, and the answer is false.
    bool returns_without_a_writer(const std::function<void()> & call,
                                  std::chrono::seconds patience = std::chrono::seconds{30}) const
    {
        auto running = std::async(std::launch::async, call);
        if (running.wait_for(patience) == std::future_status::ready) {
            running.get();
            return true;
        }
        while (running.wait_for(std::chrono::milliseconds{100}) != std::future_status::ready) {
            const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        running.get();
        return false;
    }

  private:
    std::filesystem::path folder_;
    std::string fifo_;
    std::string socket_;
    int listening_ = -1;
};

} // namespace yvo::test
