#pragma once

#include "support/loopback_acceptor.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace yvo::network::testing {

// A misbehaving node on loopback, run with plain system calls: it accepts
// connections and, once a request has arrived on one, plays `script` on
// it. The script writes with `send` and waits with `pause`, both of which
// give up when the peer is being stopped.
class scripted_peer
{
  public:
    class conversation
    {
      public:
        conversation(int descriptor, const std::atomic<bool> & stopping)
            : descriptor_{descriptor}, stopping_{stopping}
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

    explicit scripted_peer(script played)
        : script_{std::move(played)}, acceptor_{[this](int descriptor, std::size_t) {
              const conversation talk{descriptor, acceptor_.stopping()};
              if (talk.await_request()) script_(talk);
          }}
    {
    }

    boost::asio::ip::tcp::endpoint endpoint() const
    {
        return {boost::asio::ip::address_v4::loopback(), acceptor_.port()};
    }

    std::size_t accepted() const { return acceptor_.accepted(); }

  private:
    script script_;
    yvo::test::loopback_acceptor acceptor_;
};

// The first bytes of a version-48 frame announcing `length` bytes after them.
inline std::vector<std::uint8_t> plain_prefix(std::uint64_t length)
{
    std::vector<std::uint8_t> bytes{0x27, 0x5E, 0x30, 0x00};
    for (int k = 0; k < 8; ++k)
        bytes.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    return bytes;
}

} // namespace yvo::network::testing
