#pragma once

// Someone on the path between a client and a node, for the tests of the
// secure session: a fake node on loopback that relays its first connection
// to the real node, request by request, and keeps the node's first replies
// as they were framed (the handshake reply, then the session's first
// replies). Every later connection is answered, without the node, with
// those recorded frames in turn, one per request, as anyone who recorded a
// session could; a request that comes once they are spent is counted and
// the connection closed, so that a client that took the replay shows itself
// by going on. One relayed reply may be damaged on its way instead.
//
// Frames are read by their own lengths, as written by hand here: version 48
// announces the length of its body after the prefix; version 49 carries a
// compression header (version, codec, compressed and uncompressed size as
// LEB128) before its compressed bytes.

#include "support/loopback_acceptor.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace yvo::test {

class recording_relay
{
  public:
    using bytes = std::vector<std::uint8_t>;

    // Relays to `node`; keeps the first `kept_replies` replies of the first
    // connection. With `damaged_reply`, that reply of the first connection
    // (0: the handshake reply) reaches the client with the lowest bit of its
    // last byte flipped (in an enciphered frame, a bit of the tag).
    recording_relay(const boost::asio::ip::tcp::endpoint & node, std::size_t kept_replies,
                    std::optional<std::size_t> damaged_reply = {})
        : node_{node}, kept_replies_{kept_replies},
          damaged_reply_{damaged_reply}, acceptor_{[this](int descriptor, std::size_t index) {
              if (index == 0)
                  relay(descriptor);
              else
                  replay(descriptor);
          }}
    {
    }

    recording_relay(const recording_relay &) = delete;
    recording_relay & operator=(const recording_relay &) = delete;

    // "127.0.0.1:port", as yvo_direct_connect takes it.
    std::string address() const { return "127.0.0.1:" + std::to_string(acceptor_.port()); }

    std::size_t connections() const { return acceptor_.accepted(); }
    // Replies kept from the first connection.
    std::size_t recorded() const
    {
        const std::lock_guard lock{lock_};
        return recorded_.size();
    }
    // Frames played to later connections.
    std::size_t replayed() const { return replayed_.load(); }
    // Requests that later connections sent once every recorded reply had
    // been played to them.
    std::size_t requests_after_replay() const { return requests_after_replay_.load(); }

  private:
    void relay(int client)
    {
        const int node = connect_to_node();
        if (node < 0) return;
        bytes request, reply;
        for (std::size_t index = 0; read_frame(client, request); ++index) {
            if (!send_all(node, request) || !read_frame(node, reply)) break;
            if (index < kept_replies_) {
                const std::lock_guard lock{lock_};
                recorded_.push_back(reply);
            }
            if (damaged_reply_ == index) reply.back() ^= 0x01;
            if (!send_all(client, reply)) break;
        }
        ::close(node);
    }

    void replay(int client)
    {
        bytes request;
        for (std::size_t index = 0; read_frame(client, request); ++index) {
            bytes recorded;
            {
                const std::lock_guard lock{lock_};
                if (index < recorded_.size()) recorded = recorded_[index];
            }
            if (recorded.empty()) {
                ++requests_after_replay_;
                return;
            }
            // Counted first: the client may act on the frame before the
            // send returns here.
            ++replayed_;
            if (!send_all(client, recorded)) return;
        }
    }

    int connect_to_node() const
    {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(node_.port());
        if (::connect(descriptor, reinterpret_cast<const ::sockaddr *>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    }

    // Exactly `count` more bytes onto `out`; false when the peer left or the
    // relay stops.
    bool read_exact(int descriptor, std::size_t count, bytes & out) const
    {
        const std::size_t start = out.size();
        out.resize(start + count);
        std::size_t got = 0;
        while (got < count) {
            if (acceptor_.stopping().load()) return false;
            ::pollfd entry{descriptor, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const ::ssize_t read = ::recv(descriptor, out.data() + start + got, count - got, MSG_DONTWAIT);
            if (read <= 0) return false;
            got += static_cast<std::size_t>(read);
        }
        return true;
    }

    // An unsigned LEB128 read byte by byte onto `out`.
    bool read_leb128(int descriptor, bytes & out, std::uint64_t & value) const
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (!read_exact(descriptor, 1, out)) return false;
            value |= static_cast<std::uint64_t>(out.back() & 0x7F) << shift;
            if ((out.back() & 0x80) == 0) return true;
        }
        return false;
    }

    bool read_frame(int descriptor, bytes & frame) const
    {
        frame.clear();
        if (!read_exact(descriptor, 4, frame)) return false;
        if (frame[0] != 0x27 || frame[1] != 0x5E) return false;
        const unsigned version = frame[2] | (frame[3] << 8);
        std::uint64_t length = 0;
        if (version == 48) {
            if (!read_exact(descriptor, 8, frame)) return false;
            for (int k = 0; k < 8; ++k)
                length |= static_cast<std::uint64_t>(frame[4 + k]) << (8 * k);
        } else if (version == 49) {
            std::uint64_t uncompressed = 0;
            if (!read_exact(descriptor, 2, frame) || !read_leb128(descriptor, frame, length) ||
                !read_leb128(descriptor, frame, uncompressed))
                return false;
        } else {
            return false;
        }
        return length <= (64u << 20) && read_exact(descriptor, static_cast<std::size_t>(length), frame);
    }

    static bool send_all(int descriptor, const bytes & data)
    {
        return ::send(descriptor, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<::ssize_t>(data.size());
    }

    boost::asio::ip::tcp::endpoint node_;
    std::size_t kept_replies_;
    std::optional<std::size_t> damaged_reply_;
    std::atomic<std::size_t> replayed_{0};
    std::atomic<std::size_t> requests_after_replay_{0};
    mutable std::mutex lock_;
    std::vector<bytes> recorded_;
    // Last: it goes first, and its threads with it.
    loopback_acceptor acceptor_;
};

} // namespace yvo::test
