#pragma once

// The listening side of a fake node on loopback, run with plain system
// calls: a socket on an ephemeral port of 127.0.0.1 whose own thread
// accepts connections and serves each on a thread of its own, closing it
// when served. Stopping (explicitly, or when it goes) ends the accepting,
// tells the serving threads through `stopping()` and joins them all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yvo::test {

class loopback_acceptor
{
  public:
    // Given the connection's descriptor and its number (0 for the first).
    using serve_function = std::function<void(int descriptor, std::size_t index)>;

    explicit loopback_acceptor(serve_function serve) : serve_{std::move(serve)}
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<const ::sockaddr *>(&address), sizeof address);
        ::listen(listener_, 16);
        ::socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<::sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread{[this] { accept_loop(); }};
    }

    ~loopback_acceptor() { stop(); }

    loopback_acceptor(const loopback_acceptor &) = delete;
    loopback_acceptor & operator=(const loopback_acceptor &) = delete;

    // Its owner stops it before anything the serving threads use goes.
    void stop()
    {
        if (stopping_.exchange(true)) return;
        acceptor_.join();
        for (auto & server : servers_)
            server.join();
        ::close(listener_);
    }

    std::uint16_t port() const noexcept { return port_; }
    std::size_t accepted() const noexcept { return accepted_.load(); }
    // Set once stopping: serving threads give up their waits.
    const std::atomic<bool> & stopping() const noexcept { return stopping_; }

  private:
    void accept_loop()
    {
        while (!stopping_.load()) {
            ::pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (descriptor < 0) continue;
            const std::size_t index = accepted_.fetch_add(1);
            servers_.emplace_back([this, descriptor, index] {
                serve_(descriptor, index);
                ::close(descriptor);
            });
        }
    }

    serve_function serve_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> servers_;
};

} // namespace yvo::test
