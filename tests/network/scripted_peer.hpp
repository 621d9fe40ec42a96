#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yvo::network::testing {

// A misbehaving node on loopback, run by its own thread with plain system
// calls: it accepts connections and, once a request has arrived on one,
// plays `script` on it. The script writes with `send` and waits with `pause`,
// both of which give up when the peer is being stopped.
class scripted_peer
{
public:
    class conversation
    {
    public:
        conversation(int descriptor, const std::atomic<bool> & stopping) : descriptor_{descriptor}, stopping_{stopping}
        {
        }
        bool send(const std::vector<std::uint8_t> & bytes) const
        {
            return ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                   static_cast<::ssize_t>(bytes.size());
        }
        // False once the peer is stopping.
        bool pause(std::chrono::milliseconds length) const
        {
            const auto until = std::chrono::steady_clock::now() + length;
            while (std::chrono::steady_clock::now() < until) {
                if (stopping_.load()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
            return !stopping_.load();
        }
        // Waits for the request's first bytes; false when the client left.
        bool await_request() const
        {
            std::uint8_t scratch[4096];
            for (;;) {
                if (stopping_.load()) return false;
                ::pollfd entry{descriptor_, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0) continue;
                const ::ssize_t got = ::recv(descriptor_, scratch, sizeof scratch, MSG_DONTWAIT);
                return got > 0;
            }
        }
        // Keeps the connection open, reading and dropping whatever comes,
        // until the client closes it or the peer stops.
        void hold() const
        {
            std::uint8_t scratch[4096];
            while (!stopping_.load()) {
                ::pollfd entry{descriptor_, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0) continue;
                if (::recv(descriptor_, scratch, sizeof scratch, MSG_DONTWAIT) == 0) return;
            }
        }

    private:
        int descriptor_;
        const std::atomic<bool> & stopping_;
    };

    using script = std::function<void(const conversation &)>;

    explicit scripted_peer(script played) : script_{std::move(played)}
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

    ~scripted_peer()
    {
        stopping_.store(true);
        acceptor_.join();
        for (auto & player : players_) player.join();
        ::close(listener_);
    }

    boost::asio::ip::tcp::endpoint endpoint() const
    {
        return {boost::asio::ip::address_v4::loopback(), port_};
    }

    std::size_t accepted() const { return accepted_.load(); }

private:
    void accept_loop()
    {
        while (!stopping_.load()) {
            ::pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (descriptor < 0) continue;
            ++accepted_;
            players_.emplace_back([this, descriptor] {
                const conversation talk{descriptor, stopping_};
                if (talk.await_request()) script_(talk);
                ::close(descriptor);
            });
        }
    }

    script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> players_;
};

// The first bytes of a version-48 frame announcing `length` bytes after them.
inline std::vector<std::uint8_t> plain_prefix(std::uint64_t length)
{
    std::vector<std::uint8_t> bytes{0x27, 0x5E, 0x30, 0x00};
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    return bytes;
}

} // namespace yvo::network::testing
