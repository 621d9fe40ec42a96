#pragma once

#include "crypto/session_key.hpp"
#include "network/completion.hpp"
#include "network/framing.hpp"
#include "network/low_level_io.hpp"
#include "network/receive_tracker.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
//
// The descriptor is in the event loop's interest set only while asynchronous
// operations use it: blocking exchanges take it out (`blocking_descriptor`),
// so that their replies do not wake a loop thread for nothing, and the first
// asynchronous operation after them puts it back.
class base_socket
{
  public:
    base_socket(const boost::asio::any_io_executor & strand, std::uint64_t max_input_size,
                std::uint64_t second_size);
    ~base_socket();

    base_socket(const base_socket &) = delete;
    base_socket & operator=(const base_socket &) = delete;

    const boost::asio::any_io_executor & executor() noexcept { return strand_; }

    // The loop's socket object: closed while blocking calls hold the descriptor.
    boost::asio::ip::tcp::socket & socket() noexcept { return socket_; }
    int native_handle() noexcept;
    bool is_open() noexcept { return native_handle() >= 0; }
    scratch_buffers & scratch() noexcept { return scratch_; }

    // Opens a fresh socket of `protocol` in the event loop's interest set.
    boost::system::error_code open(const boost::asio::ip::tcp & protocol);

    // Reserves the socket for blocking calls: false, with nothing changed,
    // while an asynchronous operation is pending or other blocking calls hold
    // it. Every true is followed by one `release_blocking`.
    bool claim_blocking() noexcept;
    void release_blocking() noexcept;
    // Under a blocking claim: the descriptor, taken out of the event loop's
    // interest set (it stays out until an asynchronous operation starts);
    // -1 when closed.
    int blocking_descriptor() noexcept;
    // Under a blocking claim: one receive into `data`, waiting at most until
    // `deadline` for bytes to arrive.
    boost::system::error_code receive_some(void * data, std::size_t size, std::size_t & received,
                                           io_deadline deadline);

    std::uint64_t max_input_size() const noexcept { return max_input_size_; }
    void set_buffer_sizes(std::uint64_t max_input_size, std::uint64_t second_size) noexcept;
    // Where a refused reply's announced size goes (none when null).
    void set_refused_size_note(std::shared_ptr<std::atomic<std::uint64_t>> note) noexcept
    {
        refused_size_ = std::move(note);
    }
    std::atomic<std::uint64_t> * refused_size_note() const noexcept { return refused_size_.get(); }

    // Held by every pending asynchronous operation (its handler owns one)
    // and by a connection's asynchronous exchange from its start to its
    // outcome: blocking calls are refused while any is alive, and none is
    // granted while blocking calls hold the socket.
    class async_use
    {
      public:
        explicit async_use(base_socket & socket) noexcept;
        async_use(async_use && other) noexcept : users_{std::exchange(other.users_, nullptr)} {}
        async_use(const async_use &) = delete;
        async_use & operator=(const async_use &) = delete;
        async_use & operator=(async_use &&) = delete;
        ~async_use() { drop(); }
        // False when blocking calls held the socket (the use then counts for nothing).
        explicit operator bool() const noexcept { return users_ != nullptr; }
        void drop() noexcept;

      private:
        std::atomic<std::uint32_t> * users_;
    };

    // Puts a descriptor that blocking calls took out back into the event
    // loop's interest set; device_or_resource_busy for a refused use.
    boost::system::error_code start_async(async_use & use);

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
    void message_sent(const completion_routine & routine, const boost::system::error_code & error,
                      std::uint64_t sent, std::uint64_t requested);

    // The peer as text: "socket closed", or "unknown" when it cannot be read.
    std::string remote_endpoint();
    boost::system::error_code remote_endpoint(boost::asio::ip::tcp::endpoint & endpoint);
    // The socket's own address, asked of the system once a connection: a
    // connected socket keeps it until it closes.
    boost::asio::ip::tcp::endpoint local_endpoint(boost::system::error_code & error);

    // Shuts down both directions and closes, ignoring errors.
    void shutdown_and_close() noexcept;

  private:
    static constexpr std::uint32_t blocking_user = 1U << 31;

    template <typename Message>
    boost::system::error_code frame(serialization::message_buffer_list & list, crypto::session_key * key,
                                    protocol::compression_codec codec, const Message & message);
    void gather(serialization::message_buffer_list & list);
    void connection_opened(const completion_routine & routine, const boost::system::error_code & error);
    void send_buffers(const completion_routine & routine, serialization::message_buffer_list list,
                      async_use use);
    void continue_receive(const completion_routine & routine, std::shared_ptr<receive_tracker> tracker,
                          const boost::system::error_code & error, std::uint64_t count, async_use use);
    void read_more(const completion_routine & routine, std::shared_ptr<receive_tracker> tracker,
                   async_use use);

    boost::asio::any_io_executor strand_;
    boost::asio::ip::tcp::socket socket_;
    // The descriptor while blocking calls keep it out of the event loop
    // (then `socket_` is closed), -1 otherwise.
    int detached_ = -1;
    boost::asio::ip::tcp protocol_ = boost::asio::ip::tcp::v4();
    // The time-outs the descriptor carries for blocking calls.
    blocking_waits waits_;
    // Pending asynchronous operations, plus `blocking_user` while blocking
    // calls hold the socket.
    std::atomic<std::uint32_t> users_{0};
    scratch_buffers scratch_;
    std::uint64_t max_input_size_;
    std::shared_ptr<std::atomic<std::uint64_t>> refused_size_;
    // The address the system gave the connected socket; none until asked,
    // and again once the socket closes or opens.
    std::optional<boost::asio::ip::tcp::endpoint> local_;
    // Kept for the handle's settings; nothing reads it yet.
    std::uint64_t second_size_;
};

template <typename Message>
boost::system::error_code base_socket::frame(serialization::message_buffer_list & list,
                                             crypto::session_key * key, protocol::compression_codec codec,
                                             const Message & message)
{
    if (key != nullptr && key->valid)
        return protocol::inplace_marshal_cipher(scratch_, list, *key, codec, message);
    if (auto error = protocol::detail::marshal_to_buffers_list(scratch_, list, codec, message)) return error;
    if (list.size() > max_gathered_ranges) gather(list);
    return {};
}

template <typename Message>
boost::system::error_code
base_socket::send_message(const completion_routine & routine, crypto::session_key * key,
                          protocol::compression_codec codec, const Message & message)
{
    async_use use{*this};
    if (auto error = start_async(use)) return error;
    serialization::message_buffer_list list;
    if (auto error = frame(list, key, codec, message)) return error;
    send_buffers(routine, std::move(list), std::move(use));
    return {};
}

template <typename Message>
boost::system::error_code base_socket::sync_send(crypto::session_key * key, protocol::compression_codec codec,
                                                 const Message & message, io_deadline deadline)
{
    serialization::message_buffer_list list;
    if (auto error = frame(list, key, codec, message)) return error;
    // Taken out of the event loop, the descriptor blocks: sends wait in the kernel.
    if (detached_ >= 0) return send_all_waiting(detached_, list, deadline, waits_);
    return send_all(native_handle(), list, deadline);
}

} // namespace yvo::network
