#pragma once

#include "crypto/session_key.hpp"
#include "network/completion.hpp"
#include "network/compression_header.hpp"
#include "serialization/chord/chord_message.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace yvo::network {
class base_socket;
class session_security;
} // namespace yvo::network

namespace yvo::network::client {

// Whether a reply that fails to decode may turn out to be enciphered and
// switch the connection to full-stream encryption.
enum class auto_detect_encryption : std::uint8_t
{
    off = 0,
    on = 1,
};

// The largest single read of a blocking receive.
inline constexpr std::size_t blocking_read_size = 1048576;

struct client_settings
{
    protocol::compression_codec codec = protocol::compression_codec::none;
    bool full_stream_encryption = false;
    std::shared_ptr<session_security> security;
    std::uint64_t max_input_size = 256ULL << 20;
    std::uint64_t second_size = 0;
    std::chrono::milliseconds timeout{60000};
    // Takes the size that the last reply refused as too large announced.
    std::shared_ptr<std::atomic<std::uint64_t>> refused_size;
};

// One TCP connection to one node, lent by a pool to one request at a time.
// Connects blocking or on the event loop, sends one request and receives its
// reply, and closes itself. Must be owned by a shared pointer: asynchronous
// steps keep it alive.
//
// Every exchange (a connect with its handshake, a request with its reply) has
// one deadline, its start plus the time-out: blocking calls wait at most until
// then, and an asynchronous exchange has a timer that closes the socket at
// the deadline. The asynchronous steps, the timer and any close asked for by
// another thread run on the connection's strand.
//
// Blocking and asynchronous exchanges may follow each other on one
// connection, never overlap: one that starts while the other kind is under
// way fails with EBUSY (device_or_resource_busy) and leaves it alone.
class client : public std::enable_shared_from_this<client>
{
  public:
    client(boost::asio::io_context & context, const boost::asio::ip::tcp::endpoint & endpoint,
           const client_settings & settings, const char * context_text);
    ~client();

    client(const client &) = delete;
    client & operator=(const client &) = delete;

    // Blocking connect, bounded by the time-out, then the handshake when
    // security is configured. Full-stream encryption without security
    // material is crypto "security disabled", before anything is sent.
    boost::system::error_code connect();
    // Does nothing (and does not call `routine`) when already connected.
    void async_connect(const completion_routine & routine);
    // Closes the socket and wipes the session key. Runs on the thread that
    // owns the exchange (the blocking caller, or a step on the strand); the
    // disconnection is claimed atomically, so a second close does nothing.
    void close() noexcept;

    // From any thread: ends the exchange this connection is lent for, now or
    // as soon as it starts (it then fails with ECANCELED, or ETIMEDOUT when
    // its deadline closed it first). The close runs on the strand, and only
    // while that exchange lasts: a connection that already went back to its
    // pool is left alone. Reaches the connection a replay moved to. A
    // blocking exchange is bounded by its deadline alone: a cancel leaves it
    // (and its socket) to finish.
    void cancel() noexcept;
    // Called by the pool each time it lends the connection: a new lease
    // forgets the previous one's cancellation and replay.
    void lend() noexcept;
    // A replay continues this connection's exchange on `successor`; false
    // (nothing published) when the exchange was cancelled meanwhile.
    bool hand_over(std::shared_ptr<client> successor);

    void force_enable_full_stream_encryption() noexcept;
    boost::system::error_code reconnect_with_encryption();

    template <typename Message>
    operation_result send_and_receive_request(const Message & request, Message & reply,
                                              auto_detect_encryption detect);

    // The two halves of send_and_receive_request, for a caller that sends to
    // several nodes before it reads the first reply. A send that succeeds
    // holds the socket for blocking calls until the receive, which must
    // follow it on the same thread, lets it go. A reply that has begun to
    // arrive when the receive starts is read even past the send's deadline.
    boost::system::error_code send_request_blocking(const chord::chord_message & request);
    operation_result receive_reply_blocking(const chord::chord_message & request,
                                            chord::chord_message & reply, auto_detect_encryption detect);

    // Starts the send; the outcome reaches the query's routine. The returned
    // error is only the immediate failure to start.
    template <typename Message>
    boost::system::error_code
    async_send_and_receive_result(std::shared_ptr<client> self, std::chrono::milliseconds timeout,
                                  std::shared_ptr<async_query<Message>> query, auto_detect_encryption detect);

    template <typename Message>
    operation_result decode_message(const shared_buffer & received, Message & reply);

    // Starts an exchange on this connection, connecting first when needed. An
    // error means nothing was sent and the routine will not be told.
    boost::system::error_code async_request(std::shared_ptr<async_query<chord::chord_message>> query);

    boost::system::error_code secure_connection();

    const boost::asio::ip::tcp::endpoint & endpoint() const noexcept { return endpoint_; }
    bool connected() const noexcept { return connected_.load(std::memory_order_acquire); }
    void set_connected() noexcept { connected_.store(true, std::memory_order_release); }
    protocol::compression_codec codec() const noexcept { return codec_; }
    bool full_stream_encryption() const noexcept { return full_stream_encryption_; }
    std::chrono::milliseconds timeout() const noexcept { return timeout_; }
    // Bounds the exchanges started from now on.
    void set_timeout(std::chrono::milliseconds timeout) noexcept { timeout_ = timeout; }
    const char * context() const noexcept { return context_; }
    void set_context(const char * context) noexcept { context_ = context; }
    base_socket & socket() noexcept { return *socket_; }
    // Filled by the handshake; wiped and invalid while not connected.
    crypto::session_key & session_key() noexcept { return session_key_; }
    void set_buffer_sizes(std::uint64_t max_input_size, std::uint64_t second_size) noexcept;

    // Between exchanges only (lent to nobody, or by its holder): gives back
    // the framing buffers and the kept reply buffer whose blocks hold more
    // than `kept` bytes. A reply a caller still reads stays with the caller.
    void release_buffers_above(std::size_t kept) noexcept;
    // The bytes those buffers hold now.
    std::size_t held_buffer_bytes() const noexcept;

  private:
    bool security_configured() const noexcept;
    // A reply of the secured session failed authentication.
    void note_refused_reply() noexcept;
    bool encryption_impossible() const noexcept;
    // The key sends use: the session key under full-stream encryption, none
    // otherwise (the socket enciphers only with a valid key).
    crypto::session_key * sending_key() noexcept;
    // A reply that did not decode but deciphers with the session key: the
    // node enciphers, so this connection must too.
    bool answered_enciphered(auto_detect_encryption detect, const shared_buffer & received);
    boost::system::error_code blocking_connect();
    operation_result receive_blocking();
    template <typename Message>
    operation_result exchange_blocking(const Message & request, Message & reply,
                                       auto_detect_encryption detect);
    // The send of a blocking exchange (the connection closed on failure),
    // and the receive of its reply.
    template <typename Message> boost::system::error_code send_blocking(const Message & request);
    template <typename Message>
    operation_result receive_and_decode(const Message & request, Message & reply,
                                        auto_detect_encryption detect);

    struct async_exchange;
    // On the strand: starts an exchange of the asynchronous path.
    void start_exchange(std::shared_ptr<async_query<chord::chord_message>> query, std::uint64_t lease);
    // On the strand: the exchange's one outcome; later ones are dropped.
    boost::system::error_code finish_exchange(std::uint64_t exchange, const completion_routine & routine,
                                              operation_result result);
    void arm_timer(std::uint64_t exchange);
    void continue_exchange(std::shared_ptr<async_query<chord::chord_message>> query);

    boost::asio::ip::tcp::endpoint endpoint_;
    std::atomic<bool> connected_{false};
    protocol::compression_codec codec_;
    bool full_stream_encryption_;
    std::shared_ptr<session_security> security_;
    std::unique_ptr<base_socket> socket_;
    std::chrono::milliseconds timeout_;
    crypto::session_key session_key_;
    const char * context_;

    // The deadline of the blocking exchange under way.
    std::chrono::steady_clock::time_point deadline_{};
    // Set while a connect's handshake runs inside the connect's deadline.
    bool deadline_held_ = false;
    // The buffer of the last large blocking reply: once nothing views it any
    // more, it takes the next reply that fits it.
    std::shared_ptr<buffer> last_received_;

    // Strand-only state of the asynchronous exchanges (the timer included).
    std::unique_ptr<async_exchange> async_;
    std::atomic<std::uint64_t> lease_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex successor_lock_;
    std::shared_ptr<client> successor_;
};

// A refused handshake reply (undecodable, spurious or corrupted) is reported
// as "authentication failed"; anything else passes unchanged.
boost::system::error_code
adjust_error_code_after_security_requested(const boost::system::error_code & error) noexcept;

} // namespace yvo::network::client
