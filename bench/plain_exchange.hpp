#pragma once

// The plain-socket baseline of the exchange benchmarks: blocking loopback
// sockets, a thread that reads each length-prefixed message whole into one
// buffer of its size (kept from one message to the next) and answers it with
// 8 bytes. Reads are as large as the transport's (1 MiB at most) and each
// message goes out in one gathering send, so that a comparison measures the
// library, not buffer sizes.

#include "network/client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

namespace yvo::bench {

// A connection to the answering thread.
struct plain_session
{
    using tcp = boost::asio::ip::tcp;

    plain_session()
    {
        acceptor.open(tcp::v4());
        acceptor.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor.listen();
        server = std::thread{[this] { serve(); }};
        client.connect(acceptor.local_endpoint());
        client.set_option(tcp::no_delay{true});
    }
    ~plain_session()
    {
        boost::system::error_code ignored;
        client.shutdown(tcp::socket::shutdown_both, ignored);
        client.close(ignored);
        server.join();
    }

    // Reads exactly `size` bytes, at most the transport's largest read at a time.
    static bool read_exactly(int descriptor, char * data, std::size_t size)
    {
        while (size > 0) {
            const auto chunk = std::min<std::size_t>(size, yvo::network::client::blocking_read_size);
            const ::ssize_t got = ::recv(descriptor, data, chunk, 0);
            if (got <= 0) return false;
            data += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Writes every byte of the ranges with gathering sends, as the transport does.
    static bool write_all(int descriptor, ::iovec * ranges, std::size_t count)
    {
        while (count > 0) {
            ::msghdr message{};
            message.msg_iov = ranges;
            message.msg_iovlen = count;
            const ::ssize_t sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
            if (sent < 0) return false;
            auto left = static_cast<std::size_t>(sent);
            while (count > 0 && left >= ranges->iov_len) {
                left -= ranges->iov_len;
                ++ranges;
                --count;
            }
            if (count > 0) {
                ranges->iov_base = static_cast<char *>(ranges->iov_base) + left;
                ranges->iov_len -= left;
            }
        }
        return true;
    }

    void serve()
    {
        tcp::socket peer{context};
        acceptor.accept(peer);
        peer.set_option(tcp::no_delay{true});
        const int descriptor = peer.native_handle();
        std::vector<char> received;
        for (;;) {
            std::uint64_t length = 0;
            if (!read_exactly(descriptor, reinterpret_cast<char *>(&length), sizeof length)) return;
            received.resize(length);
            if (!read_exactly(descriptor, received.data(), received.size())) return;
            ::iovec answer{&length, sizeof length};
            if (!write_all(descriptor, &answer, 1)) return;
        }
    }

    bool exchange(const std::string & bytes) { return exchange(bytes.data(), bytes.size()); }

    bool exchange(const void * bytes, std::size_t size)
    {
        std::uint64_t length = size;
        std::array<::iovec, 2> message{::iovec{&length, sizeof length},
                                       ::iovec{const_cast<void *>(bytes), size}};
        if (!write_all(client.native_handle(), message.data(), message.size())) return false;
        std::uint64_t answer = 0;
        return read_exactly(client.native_handle(), reinterpret_cast<char *>(&answer), sizeof answer);
    }

    boost::asio::io_context context;
    tcp::acceptor acceptor{context};
    tcp::socket client{context};
    std::thread server;
};

} // namespace yvo::bench
