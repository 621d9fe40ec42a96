#pragma once

#include "crypto/session_key.hpp"
#include "network/completion.hpp"
#include "network/framing.hpp"
#include "network/low_level_io.hpp"
#include "network/receive_tracker.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace yvo::network {

// A buffer list longer than this is copied into one range before a send.
inline constexpr std::size_t max_gathered_ranges = 64;
// Failed sends above this size hint at a node's input buffer being too small.
inline constexpr std::uint64_t large_request_size = 134217728;

// The TCP socket of one pooled connection, with the scratch buffers its
// messages are framed in. Used by one request at a time. Every completion of
// its asynchronous operations runs on the connection's strand (the executor
// it is built with), so that they never run beside each other nor beside a
// close posted there.
class base_socket
{
public:
    base_socket(const boost::asio::any_io_executor & strand, std::uint64_t max_input_size, std::uint64_t second_size);

    const boost::asio::any_io_executor & executor() noexcept { return strand_; }

    boost::asio::ip::tcp::socket & socket() noexcept { return socket_; }
    int native_handle() noexcept { return socket_.is_open() ? socket_.native_handle() : -1; }
    scratch_buffers & scratch() noexcept { return scratch_; }

    std::uint64_t max_input_size() const noexcept { return max_input_size_; }
    void set_buffer_sizes(std::uint64_t max_input_size, std::uint64_t second_size) noexcept;

    // Asynchronous connect; the routine learns the outcome on the event loop,
    // never inside this call. A connect not done within `timeout` fails with
    // timeout_termination: a node that never answers the SYN must not hold
    // the exchange (and whoever waits for it) for the kernel's retries.
    void connect(const completion_routine & routine, const boost::asio::ip::tcp::endpoint & endpoint,
                 std::chrono::milliseconds timeout);

    // Frames (enciphered when `key` is valid) and starts writing the message;
    // a framing error comes back at once and the routine is then not called.
    template <typename Message>
    boost::system::error_code send_message(const completion_routine & routine, crypto::session_key * key,
                                           protocol::compression_codec codec, const Message & message);

    // Frames and writes the message with blocking calls, waiting at most
    // until `deadline` for the peer to take it.
    template <typename Message>
    boost::system::error_code sync_send(crypto::session_key * key, protocol::compression_codec codec,
                                        const Message & message, io_deadline deadline = io_deadline::max());

    // Starts receiving one framed reply; ENOTCONN when the socket is closed.
    boost::system::error_code receive(const completion_routine & routine);

    // Judges the end of a write and tells the routine.
    void message_sent(const completion_routine & routine, const boost::system::error_code & error, std::uint64_t sent,
                      std::uint64_t requested);

    // The peer as text: "socket closed", or "unknown" when it cannot be read.
    std::string remote_endpoint();
    boost::system::error_code remote_endpoint(boost::asio::ip::tcp::endpoint & endpoint);

    // Shuts down both directions and closes, ignoring errors.
    void shutdown_and_close() noexcept;

private:
    template <typename Message>
    boost::system::error_code frame(serialization::message_buffer_list & list, crypto::session_key * key,
                                    protocol::compression_codec codec, const Message & message);
    void gather(serialization::message_buffer_list & list);
    void connection_opened(const completion_routine & routine, const boost::system::error_code & error);
    void send_buffers(const completion_routine & routine, serialization::message_buffer_list list);
    void continue_receive(const completion_routine & routine, std::shared_ptr<receive_tracker> tracker,
                          const boost::system::error_code & error, std::uint64_t count);
    void read_more(const completion_routine & routine, std::shared_ptr<receive_tracker> tracker);

    boost::asio::any_io_executor strand_;
    boost::asio::ip::tcp::socket socket_;
    scratch_buffers scratch_;
    std::uint64_t max_input_size_;
    // Kept for the handle's settings; nothing reads it yet.
    std::uint64_t second_size_;
};

template <typename Message>
boost::system::error_code base_socket::frame(serialization::message_buffer_list & list, crypto::session_key * key,
                                             protocol::compression_codec codec, const Message & message)
{
    if (key != nullptr && key->valid) return protocol::inplace_marshal_cipher(scratch_, list, *key, codec, message);
    if (auto error = protocol::detail::marshal_to_buffers_list(scratch_, list, codec, message)) return error;
    if (list.size() > max_gathered_ranges) gather(list);
    return {};
}

template <typename Message>
boost::system::error_code base_socket::send_message(const completion_routine & routine, crypto::session_key * key,
                                                    protocol::compression_codec codec, const Message & message)
{
    serialization::message_buffer_list list;
    if (auto error = frame(list, key, codec, message)) return error;
    send_buffers(routine, std::move(list));
    return {};
}

template <typename Message>
boost::system::error_code base_socket::sync_send(crypto::session_key * key, protocol::compression_codec codec,
                                                 const Message & message, io_deadline deadline)
{
    serialization::message_buffer_list list;
    if (auto error = frame(list, key, codec, message)) return error;
    return send_all(socket_, list, deadline);
}

} // namespace yvo::network
