#pragma once

// A peer for the transport's exchange benchmarks that answers every frame
// with the same prepared reply, from one thread reading with blocking calls,
// as the plain baseline's peer does. Beside that baseline, the transport's
// figure is then the library's own and not the test node's event loop,
// which wakes several times for each small request.

#include "plain_exchange.hpp"

#include "network/framing.hpp"
#include "network/scratch_buffers.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/chord/chord_message.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/uio.h>

namespace yvo::bench {

// The bytes of `message` framed without compression, as the transport sends it.
inline std::string framed_bytes(const chord::chord_message & message)
{
    network::scratch_buffers scratch;
    serialization::message_buffer_list pieces;
    if (protocol::detail::marshal_to_buffers_list(scratch, pieces, protocol::compression_codec::none,
                                                  message))
        throw std::runtime_error{"framing a benchmark request"};
    std::string out;
    for (const auto & piece : pieces)
        out.append(static_cast<const char *>(piece.data()), piece.size());
    return out;
}

// The body length a version-48 frame header gives.
inline std::uint64_t frame_body_length(const char * header)
{
    std::uint64_t length = 0;
    std::memcpy(&length, header + protocol::prefix_bytes, sizeof length);
    return length;
}

// The whole reply frame `node` sends to the framed `request`, read off a raw socket.
inline std::string recorded_reply(const boost::asio::ip::tcp::endpoint & node, const std::string & request)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket{context};
    socket.connect(node);
    std::vector<::iovec> range{{const_cast<char *>(request.data()), request.size()}};
    std::string reply(protocol::plain_header_bytes, '\0');
    if (!plain_session::write_all(socket.native_handle(), range.data(), range.size()) ||
        !plain_session::read_exactly(socket.native_handle(), reply.data(), reply.size()))
        throw std::runtime_error{"recording a benchmark reply"};
    const std::uint64_t length = frame_body_length(reply.data());
    reply.resize(reply.size() + length);
    if (!plain_session::read_exactly(socket.native_handle(), reply.data() + protocol::plain_header_bytes,
                                     length))
        throw std::runtime_error{"recording a benchmark reply"};
    return reply;
}

// Answers each version-48 frame on one accepted connection with `reply`.
class framed_replay_peer
{
  public:
    using tcp = boost::asio::ip::tcp;

    explicit framed_replay_peer(std::string reply) : reply_{std::move(reply)}
    {
        acceptor_.open(tcp::v4());
        acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        server_ = std::thread{[this] { serve(); }};
    }
    // The thread ends when its connection closes; a peer that was never
    // connected is woken by a connection of its own.
    ~framed_replay_peer()
    {
        boost::system::error_code ignored;
        {
            tcp::socket wake{context_};
            wake.connect(endpoint(), ignored);
        }
        acceptor_.close(ignored);
        server_.join();
    }
    framed_replay_peer(const framed_replay_peer &) = delete;
    framed_replay_peer & operator=(const framed_replay_peer &) = delete;

    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

  private:
    void serve()
    {
        tcp::socket peer{context_};
        boost::system::error_code error;
        acceptor_.accept(peer, error);
        if (error) return;
        peer.set_option(tcp::no_delay{true});
        const int descriptor = peer.native_handle();
        std::vector<char> received;
        for (;;) {
            char header[protocol::plain_header_bytes];
            if (!plain_session::read_exactly(descriptor, header, sizeof header)) return;
            received.resize(frame_body_length(header));
            if (!plain_session::read_exactly(descriptor, received.data(), received.size())) return;
            ::iovec answer{reply_.data(), reply_.size()};
            if (!plain_session::write_all(descriptor, &answer, 1)) return;
        }
    }

    std::string reply_;
    boost::asio::io_context context_;
    tcp::acceptor acceptor_{context_};
    std::thread server_;
};

} // namespace yvo::bench
